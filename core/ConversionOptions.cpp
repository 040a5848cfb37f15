/*
 * Writes a transcription's options as state text and reads them back, matching both ways on the
 * same fixed words. Each key is judged alone and a bad value leaves the default standing; only
 * then are mode and instrument checked as a pair. The free flag and the YouTube address are not
 * written, so they come back as defaults.
 */
#include "core/ConversionOptions.h"

#include "core/Instruments.h"
#include "core/SafeJson.h"

namespace qv
{
juce::String modeStateName (Mode mode)
{
    switch (mode)
    {
        case Mode::extraction: return "extraction";
        case Mode::arrangement: return "arrangement";
        // Solo shares the return after the switch, so a value cast from outside the enum still
        // gets a name.
        case Mode::solo: break;
    }

    return "solo";
}

juce::String inputModeStateName (InputMode mode)
{
    switch (mode)
    {
        case InputMode::capture: return "capture";
        case InputMode::youtube: return "youtube";
        case InputMode::drop: break;
    }

    return "drop";
}

juce::String toMultiLineJson (const juce::var& object)
{
    // JUCE's writer ends lines with the platform's newline; stored files always use CR LF.
    return juce::JSON::toString (object, false)
        .replace ("\r\n", "\n")
        .replace ("\n", "\r\n");
}

juce::String optionsToStateText (const ConversionOptions& options)
{
    // The var made at the end counts references to this object and frees it, so no delete is
    // needed.
    auto* object = new juce::DynamicObject();
    object->setProperty ("appName", options.appName);
    object->setProperty ("mode", modeStateName (options.mode));
    object->setProperty ("arrangedDifficulty", options.arrangedDifficulty);
    object->setProperty ("guitarType", options.guitarType);
    object->setProperty ("inputMode", inputModeStateName (options.inputMode));
    return toMultiLineJson (juce::var (object));
}

ConversionOptions optionsFromStateText (const juce::String& text)
{
    ConversionOptions options;

    const auto parsed = parseJson (text);
    const auto* object = parsed.getDynamicObject();

    if (object == nullptr)
        return options;

    // A non-string value compares by its text form and so never matches an accepted word,
    // except by accident of a number's text: compare only real strings.
    const auto word = [object] (const char* key) -> juce::String
    {
        const auto& value = object->getProperty (key);
        return value.isString() ? value.toString() : juce::String();
    };

    if (const auto appName = word ("appName"); findInstrument (appName) != nullptr)
        options.appName = appName;

    if (const auto mode = word ("mode"); mode == "extraction")
        options.mode = Mode::extraction;
    else if (mode == "arrangement")
        options.mode = Mode::arrangement;

    if (const auto difficulty = word ("arrangedDifficulty"); difficulty == "simplified" || difficulty == "complete")
        options.arrangedDifficulty = difficulty;

    if (const auto guitar = word ("guitarType"); guitar == "acoustic" || guitar == "electric")
        options.guitarType = guitar;

    if (const auto input = word ("inputMode"); input == "capture")
        options.inputMode = InputMode::capture;
    else if (input == "youtube")
        options.inputMode = InputMode::youtube;

    // Runs after both keys are read, since it judges the pair. A state with only "mode":
    // "extraction" keeps the default "bandzeph" and so falls back to solo, while "drumzeph" loses
    // arrangement but may keep extraction.
    const auto isBand = options.appName == "bandzeph";

    if ((options.mode == Mode::extraction && isBand)
        || (options.mode == Mode::arrangement && (isBand || options.appName == "drumzeph")))
        options.mode = Mode::solo;

    return options;
}
} // namespace qv

#pragma once

#include <juce_core/juce_core.h>

namespace qv
{
/** Transcription mode: the instrument alone, inside a mix, or arranged for it. */
enum class Mode : int
{
    solo = 0,
    extraction = 1,
    arrangement = 2
};

/** The input tab in use. */
enum class InputMode : int
{
    drop = 0,
    capture = 1,
    youtube = 2
};

/** What a transcription asks of the service; copied by value into the session and the requests. */
struct ConversionOptions
{
    juce::String appName { "bandzeph" };
    Mode mode = Mode::solo;
    juce::String arrangedDifficulty { "complete" };
    juce::String guitarType { "acoustic" };
    bool isFree = false;
    juce::String youtubeUrl;
    InputMode inputMode = InputMode::drop;
};

juce::String modeStateName (Mode mode);
juce::String inputModeStateName (InputMode mode);

/** The saved plug-in state: a JSON object with "appName", "mode", "arrangedDifficulty",
    "guitarType" and "inputMode", in that order, as the framework's multi-line JSON with CR LF. */
juce::String optionsToStateText (const ConversionOptions& options);

/** Reads a saved state back with per-key validation; anything malformed gives defaults. */
ConversionOptions optionsFromStateText (const juce::String& text);

/** JSON text of an object in the framework's default multi-line layout with CR LF line ends. */
juce::String toMultiLineJson (const juce::var& object);
} // namespace qv

/*
 * Builds file names that stay within the file system's limit in bytes, counting UTF-8 sizes one
 * character at a time so that no character is split. A title is cleaned, cut and given its suffix,
 * with room held back for the longer temporary name made from it later.
 */
#include "core/FileNames.h"

#include "core/Utf8Text.h"

namespace qv
{
namespace
{
bool isDroppedCharacter (juce::juce_wchar c)
{
    return c < 0x20 || (c >= 0x7f && c < 0xa0) || juce::String ("\"#@,;:<>*^|?\\/").containsChar (c);
}

juce::String stripDotsAndBlanks (const juce::String& text)
{
    auto isEdge = [] (juce::juce_wchar c) { return c == '.' || juce::CharacterFunctions::isWhitespace (c); };

    auto start = text.getCharPointer();

    while (! start.isEmpty() && isEdge (*start))
        ++start;

    auto stripped = juce::String (start);

    while (stripped.isNotEmpty() && isEdge (stripped.getLastCharacter()))
        stripped = stripped.dropLastCharacters (1);

    return stripped;
}
} // namespace

juce::String safeFileStem (const juce::String& title, int maxBytes)
{
    constexpr int maxCharacters = 128; // as juce::File::createLegalFileName

    juce::String kept;
    int characters = 0, bytes = 0;

    const auto source = stripDotsAndBlanks (validatedText (title));

    for (auto p = source.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        if (isDroppedCharacter (c))
            continue;

        // Counted in bytes as well as characters: "é" is one character but two bytes.
        const auto size = (int) juce::CharPointer_UTF8::getBytesRequiredFor (c);

        // Stops at the first character that does not fit, so the result has no gap.
        if (characters + 1 > maxCharacters || bytes + size > maxBytes)
            break;

        kept += c;
        ++characters;
        bytes += size;
    }

    // Dropping characters or cutting may have left dots or blanks at an end.
    return stripDotsAndBlanks (kept);
}

juce::String fileNameFromTitle (const juce::String& title, const juce::String& suffix)
{
    // With a four-byte suffix the stem gets 255 - 8 - 4 = 243 bytes; the name is then at most 247
    // and its temporary name 255.
    const auto room = maxFileNameBytes - temporaryNameExtraBytes - (int) suffix.getNumBytesAsUTF8();
    return safeFileStem (title, room) + suffix;
}

juce::String temporaryNameFor (const juce::String& fileName, const juce::String& sixCharacters)
{
    // The 2 stands for the two dots; six ASCII characters leave 247 bytes for the name.
    const auto room = maxFileNameBytes - 2 - (int) sixCharacters.getNumBytesAsUTF8();
    juce::String kept;
    int bytes = 0;

    for (auto p = fileName.getCharPointer(); !p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        bytes += (int) juce::CharPointer_UTF8::getBytesRequiredFor (c);

        if (bytes > room)
            break;

        kept += c;
    }

    return "." + kept + "." + sixCharacters;
}
} // namespace qv

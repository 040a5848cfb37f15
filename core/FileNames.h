#pragma once

#include <juce_core/juce_core.h>

namespace qv
{
/** The longest file name, in bytes, that Linux file systems take. */
constexpr int maxFileNameBytes = 255;

/** What a temporary name made beside a file adds to the file's name: "." before it, "." and six
    characters after it. */
constexpr int temporaryNameExtraBytes = 8;

/** The name of a temporary file beside a file of the given name: "." + the name + "." + the six
    characters (mkstemp's "XXXXXX", or random ones). A name too long to leave room for that is
    cut at a character boundary, so the result always fits maxFileNameBytes. */
juce::String temporaryNameFor (const juce::String& fileName, const juce::String& sixCharacters);

/** A title made safe as the start of a file name: control characters and the characters that
    juce::File::createLegalFileName removes are dropped, leading and trailing dots and blanks
    are stripped, and the text is cut at a character boundary to at most 128 characters and
    maxBytes bytes of UTF-8. May be empty. */
juce::String safeFileStem (const juce::String& title, int maxBytes);

/** safeFileStem of the title followed by the suffix, the whole name short enough that its
    temporary name (temporaryNameFor) fits maxFileNameBytes too. */
juce::String fileNameFromTitle (const juce::String& title, const juce::String& suffix);
} // namespace qv

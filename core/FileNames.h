#pragma once

#include <juce_core/juce_core.h>

namespace qv
{
/** The longest file name, in bytes, that Linux file systems take. */
constexpr int maxFileNameBytes = 255;

/** A title made safe as the start of a file name: control characters and the characters that
    juce::File::createLegalFileName removes are dropped, leading and trailing dots and blanks
    are stripped, and the text is cut at a character boundary to at most 128 characters and
    maxBytes bytes of UTF-8. May be empty. */
juce::String safeFileStem (const juce::String& title, int maxBytes);

/** safeFileStem of the title followed by the suffix, the whole name within maxFileNameBytes. */
juce::String fileNameFromTitle (const juce::String& title, const juce::String& suffix);
} // namespace qv

#pragma once

#include <juce_core/juce_core.h>

namespace qv
{

/** The eleven-character video id of a YouTube video link, or an empty text. */
juce::String youtubeVideoId (const juce::String& text);

/** Exactly 11 characters, each an ASCII letter, digit, "_" or "-". */
bool isValidYoutubeId (const juce::String& id);

} // namespace qv

#pragma once

#include <juce_graphics/juce_graphics.h>

namespace qv
{
/** Text broken into lines of whole words that fit a width, at most maxLines of them. When the
    text needs more room, the last line ends with "…" and cut is set, so that the caller can offer
    the whole text elsewhere (a tooltip). A word wider than the line is cut the same way. */
struct FittedLines
{
    juce::StringArray lines;
    bool cut = false;
};

FittedLines fitLines (const juce::Font& font, const juce::String& text, float width, int maxLines);
} // namespace qv

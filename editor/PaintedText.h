#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace qv
{
/** One text as a component's own paint draws it: the characters that reach the screen (an
    ellipsis included when it was shortened) and the box they cover, in the component's
    coordinates. The lines of one paragraph, drawn one under the other, come as one text. */
struct PaintedText
{
    juce::String text;
    juce::Rectangle<int> bounds;
};

/** The texts that the component's paint and paintOverChildren draw (not its children's), for
    the diagnostics snapshot: many screens paint their words without a label. Nothing is drawn;
    scratch must be at least as large as the component and is left untouched. */
std::vector<PaintedText> paintedTextsOf (juce::Component& component, const juce::Image& scratch);
} // namespace qv

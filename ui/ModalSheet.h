#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace qv
{
/** The card of a modal sheet over a width x height area: 24 px narrower and lower than the area,
    at most (maxWidth - 24) x (maxHeight - 24), centred on whole pixels, never of negative size. */
juce::Rectangle<int> modalCardBounds (int width, int height, int maxWidth, int maxHeight);

/** The scrim over the whole clip area and the card on it. */
void paintModalSheet (juce::Graphics& g, juce::Rectangle<int> card);
} // namespace qv

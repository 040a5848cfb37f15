#pragma once

#include <juce_graphics/juce_graphics.h>

namespace qv
{
/** An instrument's rounded gradient badge with its short mark ("P", "Vn", "∞" for the band).
    The same drawing as the instrument picker's badge, for the history list and its player. */
void paintInstrumentBadge (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& appName,
                           float cornerRadius, float fontHeight);
} // namespace qv

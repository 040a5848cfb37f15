#pragma once

#include <juce_graphics/juce_graphics.h>

namespace qv
{
/** The badge's mark: "∞" for the full band, two letters for a few, else the label's first letter. */
juce::String instrumentBadgeMark (const juce::String& appName);

/** An instrument's rounded gradient badge with its mark. The one painter of the badge: the
    instrument picker and its list, the drag-out card, the history list and its player. */
void paintInstrumentBadge (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& appName,
                           float cornerRadius, float fontHeight);
} // namespace qv

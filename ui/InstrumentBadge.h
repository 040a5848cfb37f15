#pragma once

#include <juce_graphics/juce_graphics.h>

namespace qv
{
/** An instrument's short mark: "P", "Vn", "∞" for the band; an unknown identifier's first letter. */
juce::String instrumentBadgeMark (const juce::String& appName);

/** An instrument's rounded gradient badge with its short mark, as every list, card and player
    shows it. The band's "∞" is drawn as a shape: the interface face's glyph is a speck. */
void paintInstrumentBadge (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& appName,
                           float cornerRadius, float fontHeight);
} // namespace qv

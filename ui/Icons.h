#pragma once

#include <juce_graphics/juce_graphics.h>

namespace qv
{
/** Draws an SVG body written for a 24 by 24 box as a stroked line icon: "currentColor" in the
    body takes the colour, the stroke is the colour at strokeWidth, caps and joins are round.
    The 24-unit box is centred in the area at the size of its shorter side. The colour's alpha
    is the drawing's opacity. A body that does not parse draws nothing. */
void drawIcon (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& body,
               juce::Colour colour, float strokeWidth);

/** As drawIcon, but the drawing's own bounds are fitted into the area, centred, keeping their
    proportions (a wide glyph fills a wide area). */
void drawGlyph (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& body,
                juce::Colour colour, float strokeWidth);

namespace detail
{
    /** The SVG document drawIcon parses (width and height 24 after xmlns). */
    juce::String iconDocument (const juce::String& body, juce::Colour colour, float strokeWidth);

    /** The SVG document drawGlyph parses (no width and height). */
    juce::String glyphDocument (const juce::String& body, juce::Colour colour, float strokeWidth);

    /** Parsing every paint is costly, so parsed drawables are kept; this switches the cache off
        (for comparing cached and uncached output). */
    void setIconCacheEnabled (bool enabled);
} // namespace detail
} // namespace qv

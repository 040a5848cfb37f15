/*
 * Builds two member paths per bar, the body and then its stroke, and fills both under a
 * temporarily reduced clip. Calls overwrite these paths, so one painter must not be used from two
 * threads at once.
 */
#include "ui/NoteBodyPainter.h"

#include <algorithm>

namespace qv
{
float NoteBodyPainter::cornerRadiusFor (juce::Rectangle<float> bar)
{
    // A bar 4 px high gets a radius of 2, fully rounded ends.
    return std::min ({3.0f, bar.getHeight() / 2.0f, bar.getWidth() / 2.0f});
}

void NoteBodyPainter::paint (juce::Graphics& g, juce::Rectangle<float> bar, juce::Colour colour)
{
    // The outline reaches half a pixel past the bar, anti-aliasing one pixel more.
    const auto box = bar.expanded (2.0f).getSmallestIntegerContainer();

    if (!g.clipRegionIntersects (box))
        return;

    const juce::Graphics::ScopedSaveState saved (g);
    g.reduceClipRegion (box);

    const auto radius = cornerRadiusFor (bar);
    body.clear();
    body.addRoundedRectangle (bar, radius);

    g.setGradientFill (juce::ColourGradient::vertical (colour.brighter (0.12f), bar.getY(), colour, bar.getBottom()));
    g.fillPath (body);

    // The scale factor keeps the stroke's curves smooth on high-density displays.
    juce::PathStrokeType (1.0f).createStrokedPath (outline, body, {},
                                                   g.getInternalContext().getPhysicalPixelScaleFactor());
    g.setColour (colour.brighter (0.25f).withAlpha ((juce::uint8) 0x59));
    g.fillPath (outline);
}
} // namespace qv

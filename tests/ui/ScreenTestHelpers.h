#pragma once

#include "tests/support/UiTestKit.h"

/** Pixel helpers for screens whose texts share a hue: the anti-aliased edges of a light text pass
    close to the colours of dimmer texts, so the texts are told apart by their brightest pixel. */
namespace screentest
{
/** The brightest pixel inside the box: for a line of text, its own colour. */
inline juce::Colour brightestIn (const juce::Image& image, juce::Rectangle<int> box)
{
    box = box.getIntersection (image.getBounds());
    auto brightest = image.getPixelAt (box.getX(), box.getY());

    for (int y = box.getY(); y < box.getBottom(); ++y)
        for (int x = box.getX(); x < box.getRight(); ++x)
            if (image.getPixelAt (x, y).getPerceivedBrightness() > brightest.getPerceivedBrightness())
                brightest = image.getPixelAt (x, y);

    return brightest;
}

/** Where anything differs from the background inside the band, in image coordinates. */
inline juce::Rectangle<int> inkIn (const juce::Image& image, juce::Rectangle<int> band, juce::Colour background,
                                   int tolerance = 24)
{
    return qvtest::inkBounds (image.getClippedImage (band), background, tolerance).translated (band.getX(), band.getY());
}
} // namespace screentest

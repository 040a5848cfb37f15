#pragma once

#include <juce_graphics/juce_graphics.h>

namespace qv
{
/** Fills a rectangle with a left-to-right gradient, as setGradientFill followed by fillRect does,
    but keeps the result as an image: blending a ready image costs a fraction of filling a large
    area through the gradient every paint. Every row of such a fill is the same when the
    rectangle's top and bottom sit on whole pixels, so one row is drawn by the renderer itself and
    copied down; anything else (a gradient with a vertical part, scaled drawing, fractional rows)
    is filled directly. */
class CachedHorizontalGradient
{
public:
    CachedHorizontalGradient() = default;

    void fill (juce::Graphics& g, juce::Rectangle<float> area, const juce::ColourGradient& gradient);

    /** Whether fill would draw from the kept image (false: it fills directly). */
    static bool canCache (const juce::Graphics& g, juce::Rectangle<float> area, const juce::ColourGradient& gradient);

private:
    juce::Rectangle<float> keptArea;
    juce::ColourGradient keptGradient;
    juce::Image image; // the pixels of keptArea's whole-pixel columns, to be drawn at keptLeft
    int keptLeft = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CachedHorizontalGradient)
};

/** Fills a whole-pixel rectangle with any gradient (a window's radial backdrop, say), as
    setGradientFill followed by fillRect does, but renders it into an image once and afterwards
    only copies the part the clip shows: a small repaint then no longer evaluates the gradient at
    every pixel beneath it. Scaled drawing is filled directly. */
class CachedAreaGradient
{
public:
    CachedAreaGradient() = default;

    void fill (juce::Graphics& g, juce::Rectangle<int> area, const juce::ColourGradient& gradient);

private:
    juce::Rectangle<int> keptArea;
    juce::ColourGradient keptGradient;
    juce::Image image;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CachedAreaGradient)
};
} // namespace qv

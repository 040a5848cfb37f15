#include "ui/CachedGradient.h"

#include <cmath>
#include <cstring>

namespace qv
{
namespace
{
bool isWhole (float v) { return std::floor (v) == v; }

/** Draws the part of a kept image placed at `placed` that the clip shows: the renderer scans the
    whole of any image it is given. */
void drawShownPart (juce::Graphics& g, const juce::Image& image, juce::Rectangle<int> placed)
{
    const auto shown = placed.getIntersection (g.getClipBounds());

    if (shown.isEmpty())
        return;

    // An image is drawn at the opacity of the current colour.
    g.setColour (juce::Colours::black);
    g.drawImageAt (shown == placed ? image : image.getClippedImage (shown - placed.getPosition()), shown.getX(),
                   shown.getY());
}
} // namespace

bool CachedHorizontalGradient::canCache (const juce::Graphics& g, juce::Rectangle<float> area,
                                         const juce::ColourGradient& gradient)
{
    return !gradient.isRadial && gradient.point1.y == gradient.point2.y && gradient.point1.x != gradient.point2.x &&
           isWhole (area.getY()) && isWhole (area.getBottom()) && area.getX() >= 0.0f && !area.isEmpty() &&
           area.getRight() <= 32768.0f && area.getHeight() <= 32768.0f &&
           g.getInternalContext().getPhysicalPixelScaleFactor() == 1.0f;
}

void CachedHorizontalGradient::fill (juce::Graphics& g, juce::Rectangle<float> area,
                                     const juce::ColourGradient& gradient)
{
    if (!canCache (g, area, gradient))
    {
        g.setGradientFill (gradient);
        g.fillRect (area);
        return;
    }

    if (!image.isValid() || area != keptArea || !(gradient == keptGradient))
    {
        const auto left = (int) std::floor (area.getX());
        const auto right = (int) std::ceil (area.getRight());
        const auto height = (int) area.getHeight();

        // The row keeps the caller's x coordinates: the renderer's gradient lookup depends on them.
        juce::Image row (juce::Image::ARGB, right, 1, true);
        {
            juce::Graphics rg (row);
            rg.setGradientFill (gradient);
            rg.fillRect (area.withY (0.0f).withHeight (1.0f));
        }

        image = juce::Image (juce::Image::ARGB, right - left, height, false);
        const juce::Image::BitmapData src (row, left, 0, right - left, 1, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData dst (image, juce::Image::BitmapData::writeOnly);

        for (int y = 0; y < height; ++y)
            std::memcpy (dst.getLinePointer (y), src.getLinePointer (0),
                         (size_t) (right - left) * (size_t) src.pixelStride);

        keptArea = area;
        keptGradient = gradient;
        keptLeft = left;
    }

    drawShownPart (g, image, {keptLeft, (int) area.getY(), image.getWidth(), image.getHeight()});
}

void CachedAreaGradient::fill (juce::Graphics& g, juce::Rectangle<int> area, const juce::ColourGradient& gradient)
{
    if (area.isEmpty() || g.getInternalContext().getPhysicalPixelScaleFactor() != 1.0f)
    {
        g.setGradientFill (gradient);
        g.fillRect (area);
        return;
    }

    if (!image.isValid() || area != keptArea || !(gradient == keptGradient))
    {
        // Rendered in the caller's coordinates, so every pixel is the one a direct fill gives. An
        // opaque gradient is kept without alpha, which the renderer copies instead of blending.
        image = juce::Image (gradient.isOpaque() ? juce::Image::RGB : juce::Image::ARGB, area.getWidth(),
                             area.getHeight(), true);
        juce::Graphics ig (image);
        ig.setOrigin (-area.getPosition());
        ig.setGradientFill (gradient);
        ig.fillRect (area);
        keptArea = area;
        keptGradient = gradient;
    }

    drawShownPart (g, image, keptArea);
}
} // namespace qv

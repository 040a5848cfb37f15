/*
 * Draws a path's drop shadow from a blurred single-channel mask and keeps recent masks, so that
 * repeated painting of the same shape skips the blur. drawForPath looks up the path and area,
 * calls makeMask on a miss, and tints the mask with the shadow's colour. The masks are ordered
 * from least to most recently used.
 */
#include "ui/CachedDropShadow.h"

#include <algorithm>

namespace qv
{
namespace
{
/** One pass of a three-tap box filter over count values step apart, in place; beyond either end
    counts as zero. The rounding is the one the shadow has always had. */
void averageTriplets (juce::uint8* d, int count, int step) noexcept
{
    // Holds the value from before the overwrite, since the next sum needs the unblurred neighbour.
    // Inside a solid area 255 stays (765 + 1) / 3 = 255, while at an end it drops to 511 / 3 =
    // 170.
    juce::uint32 previous = d[0];
    d[0] = (juce::uint8) ((d[0] + d[step] + 1) / 3);
    d += step;

    for (int i = 1; i < count - 1; ++i, d += step)
    {
        const juce::uint32 current = d[0];
        d[0] = (juce::uint8) ((previous + current + d[step] + 1) / 3);
        previous = current;
    }

    d[0] = (juce::uint8) ((previous + d[0] + 1) / 3);
}

/** Rows first, then columns, each repeated; the image is more than two pixels each way. */
void blur (juce::Image& mask, int repetitions)
{
    const juce::Image::BitmapData data (mask, juce::Image::BitmapData::readWrite);

    for (int y = 0; y < data.height; ++y)
        for (int i = 0; i < repetitions; ++i)
            averageTriplets (data.getLinePointer (y), data.width, data.pixelStride);

    for (int x = 0; x < data.width; ++x)
        for (int i = 0; i < repetitions; ++i)
            averageTriplets (data.getPixelPointer (x, 0), data.height, data.lineStride);
}
} // namespace

CachedDropShadow::CachedDropShadow (const juce::DropShadow& shadowToDraw, size_t masksToKeep)
    : shadow (shadowToDraw), capacity (std::max<size_t> (masksToKeep, 1))
{
}

juce::Image CachedDropShadow::makeMask (const juce::Path& path, juce::Rectangle<int> area) const
{
    juce::Image mask (juce::Image::SingleChannel, area.getWidth(), area.getHeight(), true);

    {
        juce::Graphics g (mask);
        g.setColour (juce::Colours::white);
        g.fillPath (path, juce::AffineTransform::translation ((float) (shadow.offset.x - area.getX()),
                                                              (float) (shadow.offset.y - area.getY())));
    }

    blur (mask, 2 * shadow.radius);
    return mask;
}

void CachedDropShadow::drawForPath (juce::Graphics& g, const juce::Path& path)
{
    // The clip is widened too, so that parts of the shape just outside it still blur into view. A
    // different clip can therefore give a different area and need its own mask.
    const auto area = (path.getBounds().getSmallestIntegerContainer() + shadow.offset)
                          .expanded (shadow.radius + 1)
                          .getIntersection (g.getClipBounds().expanded (shadow.radius + 1));

    if (area.getWidth() <= 2 || area.getHeight() <= 2)
        return;

    auto found =
        std::find_if (masks.begin(), masks.end(), [&] (const Mask& m) { return m.area == area && m.path == path; });

    if (found == masks.end())
    {
        if (masks.size() >= capacity)
            masks.erase (masks.begin());

        masks.push_back ({path, area, makeMask (path, area)});
    }
    else
    {
        // Moves the hit to the end, so the front stays the one to drop and back() is the right
        // mask on both branches.
        std::rotate (found, found + 1, masks.end());
    }

    g.setColour (shadow.colour);
    g.drawImageAt (masks.back().image, area.getX(), area.getY(), true);
}
} // namespace qv

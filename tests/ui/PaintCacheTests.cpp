// The cheaper ways of painting must leave exactly the pixels of the plain JUCE calls they stand
// for; each case draws both over the same busy background and compares every pixel.

#include "tests/support/UiTestKit.h"
#include "ui/CachedDropShadow.h"
#include "ui/CachedGradient.h"
#include "ui/CardLook.h"
#include "ui/NoteBodyPainter.h"
#include "ui/Palette.h"

#include <gtest/gtest.h>

namespace
{
/** Stripes and lines of several colours, so that any blend difference shows. */
void paintBackground (juce::Graphics& g, int width, int height)
{
    g.fillAll (cvn::rollBg);

    // Stripes 7.5 px wide start at x + 0.3, every 23 px, so their edges are antialiased; the alpha
    // of 0x90 mixes each palette colour with the fill beneath. x / 23 counts the stripes and wraps
    // round the palette.
    for (int x = 0; x < width; x += 23)
    {
        g.setColour (cvn::notePalette[(size_t) (x / 23) % cvn::notePalette.size()].withAlpha ((juce::uint8) 0x90));
        g.fillRect ((float) x + 0.3f, 0.0f, 7.5f, (float) height);
    }

    g.setColour (cvn::rollGridH);

    // An offset of 0.4 spreads each 1 px line over two rows, 60 % and 40 %, which gives thin tonal
    // steps from row to row.
    for (int y = 3; y < height; y += 11)
        g.fillRect (0.0f, (float) y + 0.4f, (float) width, 1.0f);
}

/** How the case restricts drawing before it paints. */
enum class Clip
{
    none,
    excludedCorners, // a rectangle list, as the piano roll's card has
    smallRectangle,
    roundedCorner, // an edge table
};

void applyClip (juce::Graphics& g, Clip clip, int width, int height)
{
    switch (clip)
    {
        case Clip::none:
            break;
        case Clip::excludedCorners:
            g.excludeClipRegion ({0, 0, 16, 16});
            g.excludeClipRegion ({width - 16, 0, 16, 16});
            break;
        case Clip::smallRectangle:
            g.reduceClipRegion (width / 2 + 5, 9, 37, 21);
            break;
        case Clip::roundedCorner:
        {
            // Cut to the 16 px square at the top right before the path is applied, so what remains
            // is that square minus the part outside the arc. The four flags round the two top
            // corners and leave the bottom ones square.
            g.reduceClipRegion (width - 16, 0, 16, 16);
            juce::Path card;
            card.addRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, 16.0f, 16.0f, true, true, false,
                                      false);
            g.reduceClipRegion (card);
            break;
        }
    }
}

// Paints one image from scratch: background, clip, scale, then the caller's painting. Expected and
// actual images both go through here, so whatever differs between them comes from paint alone.
juce::Image paintWith (int width, int height, Clip clip, float scale,
                       const std::function<void (juce::Graphics&)>& paint)
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    paintBackground (g, width, height);
    applyClip (g, clip, width, height);
    // Comes after the clip, so the clip stays in image pixels while paint's coordinates are
    // scaled: at scale 2 an area 200 wide covers the image's 400.
    g.addTransform (juce::AffineTransform::scale (scale));
    paint (g);
    return image;
}

::testing::AssertionResult samePixels (const juce::Image& actual, const juce::Image& expected)
{
    int differing = 0;
    juce::Point<int> first;

    // The count goes up for each differing pixel, but the place is stored just for the first,
    // because the increment is evaluated only when the colours differ. The comparison has no
    // tolerance: a cached result that is off by one level in one channel fails.
    for (int y = 0; y < expected.getHeight(); ++y)
        for (int x = 0; x < expected.getWidth(); ++x)
            if (actual.getPixelAt (x, y) != expected.getPixelAt (x, y) && differing++ == 0)
                first = {x, y};

    if (differing == 0)
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << differing << " pixels differ, the first at " << first.toString() << ": "
                                         << actual.getPixelAt (first.x, first.y).toDisplayString (true)
                                         << " instead of "
                                         << expected.getPixelAt (first.x, first.y).toDisplayString (true);
}

juce::ColourGradient veilGradient (float left, float right)
{
    // Both points have y 0, so the colour depends on x alone. Alpha rises from 0x61 through 0xB8
    // at 40 % of the width to 0xED, and the middle stop makes it two slopes.
    juce::ColourGradient veil (cvn::rollLockDark.withAlpha ((juce::uint8) 0x61), left, 0.0f,
                               cvn::rollLockDark.withAlpha ((juce::uint8) 0xED), right, 0.0f, false);
    veil.addColour (0.4, cvn::rollLockDark.withAlpha ((juce::uint8) 0xB8));
    return veil;
}
} // namespace

TEST (PaintCache, HorizontalGradientFromItsImageMatchesTheDirectFill)
{
    // cached tells what canCache must answer. Fractional columns are allowed, fractional rows and
    // scaled drawing are not; those cases still go through fill and must match as well, so it has
    // to paint correctly when canCache says no. The one-column area, 250.6 to 250.9, covers 30 %
    // of a single pixel column.
    const struct
    {
        const char* name;
        juce::Rectangle<float> area;
        Clip clip;
        float scale;
        bool cached;
    } cases[] = {
        {"fractional left edge", {180.37f, 14.0f, 219.63f, 186.0f}, Clip::none, 1.0f, true},
        {"whole edges", {120.0f, 14.0f, 280.0f, 186.0f}, Clip::excludedCorners, 1.0f, true},
        {"clip inside the area", {180.37f, 14.0f, 219.63f, 186.0f}, Clip::smallRectangle, 1.0f, true},
        {"clip through a rounded corner", {300.5f, 14.0f, 100.0f, 186.0f}, Clip::roundedCorner, 1.0f, true},
        {"one column", {250.6f, 0.0f, 0.3f, 200.0f}, Clip::none, 1.0f, true},
        {"fractional rows", {180.37f, 14.5f, 219.63f, 180.0f}, Clip::none, 1.0f, false},
        {"scaled drawing", {90.37f, 7.0f, 109.63f, 93.0f}, Clip::excludedCorners, 2.0f, false},
    };

    // One cache through every case: each new area must replace what it kept.
    qv::CachedHorizontalGradient cache;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto gradient = veilGradient (c.area.getX(), c.area.getRight());
        const auto expected = paintWith (400, 200, c.clip, c.scale,
                                         [&] (juce::Graphics& g)
                                         {
                                             g.setGradientFill (gradient);
                                             g.fillRect (c.area);
                                         });

        for (int paint = 0; paint < 2; ++paint) // made, then drawn from what was kept
        {
            const auto actual =
                paintWith (400, 200, c.clip, c.scale,
                           [&] (juce::Graphics& g)
                           {
                               // Asked inside the painting because the answer depends on the
                               // transform of g, as the scaled case shows.
                               EXPECT_EQ (qv::CachedHorizontalGradient::canCache (g, c.area, gradient), c.cached);
                               cache.fill (g, c.area, gradient);
                           });
            EXPECT_TRUE (samePixels (actual, expected)) << "paint " << paint;
        }
    }

    // A gradient with a vertical part is never taken for a horizontal one.
    juce::ColourGradient slanted (juce::Colours::red, 10.0f, 0.0f, juce::Colours::blue, 300.0f, 40.0f, false);
    // The area has whole edges and the context no scale, so the 40 px rise of the gradient is what
    // must make the answer no.
    juce::Graphics probe (juce::Image (juce::Image::ARGB, 4, 4, true));
    EXPECT_FALSE (qv::CachedHorizontalGradient::canCache (probe, {10.0f, 0.0f, 290.0f, 100.0f}, slanted));
}

TEST (PaintCache, AreaGradientFromItsImageMatchesTheDirectFill)
{
    // The window's radial backdrop (opaque, kept without alpha) and a translucent slanted one.
    juce::ColourGradient backdrop (cvn::radialCentre, 200.0f, -20.0f, cvn::radialEdge, 400.0f, 200.0f, true);
    // The circle's centre is at (200, -20), above the image, and its edge passes through (400,
    // 200), so the radius is sqrt (200 * 200 + 220 * 220), about 297 px. This middle stop falls
    // about 178 px out.
    backdrop.addColour (0.6, cvn::radialMid);
    const juce::ColourGradient slanted (cvn::accent.withAlpha ((juce::uint8) 0x80), 10.0f, 0.0f,
                                        cvn::mint.withAlpha ((juce::uint8) 0x20), 300.0f, 150.0f, false);

    // The gradients are held by reference, and both outlive the table. The slanted case sits
    // between two backdrop cases, so the kept image has to give way to another gradient and then
    // to the first one again at a different size.
    const struct
    {
        const char* name;
        const juce::ColourGradient& gradient;
        juce::Rectangle<int> area;
        Clip clip;
        float scale;
    } cases[] = {
        {"whole image", backdrop, {0, 0, 400, 200}, Clip::none, 1.0f},
        {"small repaint", backdrop, {0, 0, 400, 200}, Clip::smallRectangle, 1.0f},
        {"rectangle list", backdrop, {0, 0, 400, 200}, Clip::excludedCorners, 1.0f},
        {"translucent, offset, through a rounded corner", slanted, {37, 12, 350, 170}, Clip::roundedCorner, 1.0f},
        {"scaled drawing", backdrop, {0, 0, 200, 100}, Clip::excludedCorners, 2.0f},
    };

    // One cache through every case: each new area or gradient must replace what it kept.
    qv::CachedAreaGradient cache;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto expected = paintWith (400, 200, c.clip, c.scale,
                                         [&] (juce::Graphics& g)
                                         {
                                             g.setGradientFill (c.gradient);
                                             g.fillRect (c.area);
                                         });

        for (int paint = 0; paint < 2; ++paint) // made, then drawn from what was kept
        {
            const auto actual =
                paintWith (400, 200, c.clip, c.scale, [&] (juce::Graphics& g) { cache.fill (g, c.area, c.gradient); });
            EXPECT_TRUE (samePixels (actual, expected)) << "paint " << paint;
        }
    }
}

TEST (PaintCache, NoteBodiesMatchRoundedRectangleFillAndOutline)
{
    // Bars as the roll makes them: fractional places, the 2 px minimum, long and clipped bars.
    const juce::Rectangle<float> bars[] = {
        {31.37f, 20.41f, 54.6f, 9.5f},   {90.0f, 40.0f, 2.0f, 9.5f},     {95.81f, 40.0f, 1.2f, 1.5f},
        {120.5f, 60.77f, 300.0f, 22.0f}, {-6.3f, 90.2f, 40.0f, 9.5f},    {380.2f, 120.9f, 60.0f, 13.3f},
        {200.1f, 3.0f, 35.0f, 9.5f},     {150.0f, 150.0f, 49.99f, 4.0f},
    };
    // Handed out in turn, so bars 0, 3 and 6 share the first colour; the second is translucent,
    // which shows whether body and background are blended as JUCE does it.
    const juce::Colour colours[] = {cvn::notePalette[0], cvn::notePalette[3].withAlpha ((juce::uint8) 0x80),
                                    juce::Colour (0xFF4AA8FF)};

    for (const auto clip : {Clip::none, Clip::excludedCorners, Clip::smallRectangle, Clip::roundedCorner})
    {
        // A scale of 1.5 moves edges onto other fractions: a bottom at 49.5 lands on 74.25.
        for (const auto scale : {1.0f, 1.5f})
        {
            SCOPED_TRACE ("clip " + juce::String ((int) clip) + ", scale " + juce::String (scale));
            const auto colourOf = [&] (size_t i) { return colours[i % std::size (colours)]; };

            const auto expected =
                paintWith (400, 200, clip, scale,
                           [&] (juce::Graphics& g)
                           {
                               for (size_t i = 0; i < std::size (bars); ++i)
                               {
                                   const auto r = bars[i];
                                   const auto c = colourOf (i);
                                   // The radius is capped so that opposite corners do not overlap:
                                   // the 2 x 9.5 bar gets min (3, 4.75, 1) = 1 and the 1.2 x 1.5
                                   // bar 0.6.
                                   const auto radius = std::min ({3.0f, r.getHeight() / 2.0f, r.getWidth() / 2.0f});
                                   g.setGradientFill (
                                       juce::ColourGradient::vertical (c.brighter (0.12f), r.getY(), c, r.getBottom()));
                                   g.fillRoundedRectangle (r, radius);
                                   // withAlpha replaces the alpha, so the outline has 0x59, about
                                   // 35 %, even where the bar's own colour is at 0x80.
                                   g.setColour (c.brighter (0.25f).withAlpha ((juce::uint8) 0x59));
                                   g.drawRoundedRectangle (r, radius, 1.0f);
                               }
                           });

            // One painter serves all eight bars of a pass, so anything it keeps from one bar has
            // to be right for the next size and colour.
            qv::NoteBodyPainter painter;
            const auto actual = paintWith (400, 200, clip, scale,
                                           [&] (juce::Graphics& g)
                                           {
                                               for (size_t i = 0; i < std::size (bars); ++i)
                                                   painter.paint (g, bars[i], colourOf (i));
                                           });

            EXPECT_TRUE (samePixels (actual, expected));
        }
    }
}

TEST (PaintCache, DropShadowFromKeptMasksMatchesJuceDropShadow)
{
    // Blur radius 10, moved 3 px down. The cache is given this same shadow, so both images share
    // colour, blur and offset.
    const juce::DropShadow shadow (cvn::brandShadowColour, 10, {0, 3});

    const auto roundedRect = [] (float x, float y, float w, float h, float r)
    {
        juce::Path p;
        p.addRoundedRectangle (x, y, w, h, r);
        return p;
    };

    juce::Path ellipse;
    ellipse.addEllipse (250.3f, 120.6f, 61.0f, 37.0f);

    // A button as the look-and-feel draws it, a pill, a shape at the image's edge, and one too
    // small to leave a mask.
    const juce::Path paths[] = {roundedRect (135.5f, 81.5f, 129.0f, 37.0f, 12.0f),
                                roundedRect (20.5f, 20.5f, 99.0f, 27.0f, 13.5f), ellipse,
                                roundedRect (-10.0f, 170.0f, 60.0f, 40.0f, 8.0f)};

    // Two masks kept for four paths: every path is made again and evicts another.
    qv::CachedDropShadow cached (shadow, 2);

    // The cache lives through all clips and scales, so a mask made at scale 1 must not be taken
    // for one at scale 2.
    for (const auto clip : {Clip::none, Clip::smallRectangle, Clip::roundedCorner})
    {
        for (const auto scale : {1.0f, 2.0f})
        {
            for (size_t i = 0; i < std::size (paths); ++i)
            {
                SCOPED_TRACE ("clip " + juce::String ((int) clip) + ", scale " + juce::String (scale) + ", path " +
                              juce::String ((int) i));
                const auto expected =
                    paintWith (400, 200, clip, scale, [&] (juce::Graphics& g) { shadow.drawForPath (g, paths[i]); });

                for (int paint = 0; paint < 2; ++paint)
                {
                    const auto actual = paintWith (400, 200, clip, scale,
                                                   [&] (juce::Graphics& g) { cached.drawForPath (g, paths[i]); });
                    EXPECT_TRUE (samePixels (actual, expected)) << "paint " << paint;
                }

                EXPECT_LE (cached.keptMasks(), 2u);
            }
        }
    }
}

TEST (PaintCache, KeptDashedOutlinesMatchAFreshDashedStroke)
{
    // Outlines differing only in size, radius or thickness, drawn in turn so each comes back from
    // what was kept.
    const struct
    {
        // An area inset by 1 lets a 2 px stroke centred on the outline reach exactly to the
        // image's edge, from 0 to 2.
        juce::Rectangle<float> area;
        float radius, thickness;
    } outlines[] = {{{1.0f, 1.0f, 398.0f, 198.0f}, 18.0f, 2.0f},
                    {{1.0f, 1.0f, 398.0f, 198.0f}, 18.0f, 1.0f},
                    {{1.0f, 1.0f, 398.0f, 198.0f}, 16.0f, 2.0f},
                    {{20.5f, 30.5f, 300.0f, 120.0f}, 16.0f, 1.0f}};

    // The first round can make each outline and the second can find it kept, provided the four are
    // told apart: the first two differ in thickness alone, the first and third in radius alone.
    for (int round = 0; round < 2; ++round)
    {
        for (const auto& o : outlines)
        {
            SCOPED_TRACE (o.area.toString() + " radius " + juce::String (o.radius) + " thickness " +
                          juce::String (o.thickness) + " round " + juce::String (round));
            const auto expected = paintWith (400, 200, Clip::none, 1.0f,
                                             [&] (juce::Graphics& g)
                                             {
                                                 juce::Path outline;
                                                 outline.addRoundedRectangle (o.area, o.radius);
                                                 // 6 px drawn, 4 px left out, so the pattern repeats
                                                 // every 10 px along the outline; the 2 passed below
                                                 // is the number of entries here.
                                                 const float dashes[] = {6.0f, 4.0f};
                                                 juce::Path dashed;
                                                 juce::PathStrokeType (o.thickness, juce::PathStrokeType::mitered,
                                                                       juce::PathStrokeType::butt)
                                                     .createDashedStroke (dashed, outline, dashes, 2);
                                                 g.setColour (cvn::dashedBorder);
                                                 g.fillPath (dashed);
                                             });
            // No cache is passed in: what is kept stays behind the function and carries over from
            // image to image, so the comparison also covers state left by earlier calls.
            const auto actual =
                paintWith (400, 200, Clip::none, 1.0f,
                           [&] (juce::Graphics& g)
                           { qv::drawDashedRoundedRect (g, o.area, o.radius, o.thickness, cvn::dashedBorder); });
            EXPECT_TRUE (samePixels (actual, expected));
        }
    }
}

/*
 * Checks the SVG icon drawing by rendering small bodies into images and reading back pixels and
 * ink bounds. Two drawing functions share one signature, so the draw helper and the drawers table
 * let the same test run over both. The document builders are compared as exact strings, and the
 * pixel tests then cover fitting, colour, opacity and bodies that do not parse. The last test
 * switches the shared drawable cache off and on again to compare both paths, and leaves it on.
 */
#include "tests/support/UiTestKit.h"
#include "ui/Icons.h"
#include "ui/Palette.h"

#include <gtest/gtest.h>

namespace
{
const juce::String wideLine ("<line x1=\"2\" y1=\"12\" x2=\"22\" y2=\"12\"/>");
const auto red = juce::Colour (0xFFFF0000);

using DrawFunction = void (*) (juce::Graphics&, juce::Rectangle<float>, const juce::String&, juce::Colour, float);

// The drawing area is the whole image. The default of 48 by 24 is deliberately not square, so
// fitting the 24-unit box and fitting the drawing's own bounds give different results.
juce::Image draw (DrawFunction function, const juce::String& body, juce::Colour colour, int width = 48, int height = 24,
                  float strokeWidth = 2.0f)
{
    return qvtest::renderWith (width, height, [&] (juce::Graphics& g) {
        function (g, { 0.0f, 0.0f, (float) width, (float) height }, body, colour, strokeWidth);
    });
}

struct Drawer
{
    const char* name;
    DrawFunction function;
};

// The name is streamed into each failure message, since a loop over both functions would otherwise
// not tell which one failed.
const Drawer drawers[] = { { "drawIcon", qv::drawIcon }, { "drawGlyph", qv::drawGlyph } };
} // namespace

TEST (Icons, DocumentsWrapTheBodyInOneSvgElement)
{
    // The two spellings differ only in case: the exact currentColor is replaced by the hex colour,
    // while currentcolor passes through untouched and relies on the color attribute of the root
    // element.
    const juce::String body ("<path d=\"M1 1\" stroke=\"currentColor\" fill=\"currentcolor\"/>");

    EXPECT_EQ (qv::detail::glyphDocument (body, cvn::indigo, 1.6f),
               "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\" fill=\"none\" color=\"#8187C4\" "
               "stroke=\"#8187C4\" stroke-width=\"1.60\" stroke-linecap=\"round\" stroke-linejoin=\"round\">"
               "<path d=\"M1 1\" stroke=\"#8187C4\" fill=\"currentcolor\"/></svg>");

    // An empty body still gives a complete document. The alpha 0x80 leaves no trace in the hex
    // colour, which is #010203, and unlike the glyph document this one also states a width and
    // height of 24.
    EXPECT_EQ (qv::detail::iconDocument ("", juce::Colour (0x80010203), 2.0f),
               "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"24\" height=\"24\" viewBox=\"0 0 24 24\" "
               "fill=\"none\" color=\"#010203\" stroke=\"#010203\" stroke-width=\"2.00\" stroke-linecap=\"round\" "
               "stroke-linejoin=\"round\"></svg>");

    // The alpha is the drawing's opacity, never part of the document.
    EXPECT_EQ (qv::detail::iconDocument (wideLine, cvn::indigo.withAlpha ((juce::uint8) 0x80), 1.5f),
               qv::detail::iconDocument (wideLine, cvn::indigo, 1.5f));
}

// A 48 by 24 area: the icon's 24-unit box is 24 px wide and centred (x 12..36, the line from
// 14 to 34); the glyph's own bounds are fitted, so its line spans almost the whole width.
TEST (Icons, IconKeepsItsBoxWhileAGlyphFitsItsOwnBounds)
{
    // The line runs from 14 to 34, and its round caps add half the stroke width of 2 at each end,
    // which gives 13 to 35.
    const auto icon = qvtest::inkBounds (draw (qv::drawIcon, wideLine, red));
    EXPECT_NEAR (icon.getX(), 13, 1);
    EXPECT_NEAR (icon.getRight(), 35, 1);
    EXPECT_NEAR (icon.getCentreY(), 12, 1);

    // With its caps the line is 22 units wide and 2 high, so the width limits the scale: 48 / 22
    // is about 2.2, and the ink reaches both sides.
    const auto glyph = qvtest::inkBounds (draw (qv::drawGlyph, wideLine, red));
    EXPECT_LE (glyph.getX(), 1);
    EXPECT_GE (glyph.getRight(), 47);
    EXPECT_NEAR (glyph.getCentreY(), 12, 1);

    // A square glyph in a wide area keeps its proportions and sits in the middle.
    const auto square = qvtest::inkBounds (draw (qv::drawGlyph, "<rect x=\"4\" y=\"4\" width=\"16\" height=\"16\"/>", red));
    EXPECT_NEAR (square.getWidth(), square.getHeight(), 1);
    EXPECT_NEAR (square.getCentreX(), 24, 1);
}

TEST (Icons, ColourAppliesToStrokesAndCurrentColorButNotToFixedColours)
{
    // Two bars side by side, x 2..11 and 13..22. They turn off the stroke inherited from the root
    // element, so the sampled pixels show the fill alone.
    const juce::String body ("<rect x=\"2\" y=\"2\" width=\"9\" height=\"20\" fill=\"currentColor\" stroke=\"none\"/>"
                             "<rect x=\"13\" y=\"2\" width=\"9\" height=\"20\" fill=\"#00FF00\" stroke=\"none\"/>");

    for (const auto& drawer : drawers)
    {
        const auto image = draw (drawer.function, body, red, 24, 24);
        // Pixels 6 and 18 lie inside the left and the right bar in both fittings. Scaling the
        // 20-unit drawing to 24 px puts them at about x 7 and 17 of the body.
        EXPECT_TRUE (qvtest::isNear (qvtest::pixel (image, 6, 12), red)) << drawer.name;
        EXPECT_TRUE (qvtest::isNear (qvtest::pixel (image, 18, 12), juce::Colour (0xFF00FF00))) << drawer.name;

        // A stroke 4 wide around x 12 covers 10 to 14, so the sampled pixel lies clear of the
        // antialiased edges.
        const auto stroked = draw (drawer.function, "<line x1=\"12\" y1=\"2\" x2=\"12\" y2=\"22\"/>", cvn::mint, 24, 24, 4.0f);
        EXPECT_TRUE (qvtest::isNear (qvtest::pixel (stroked, 12, 12), cvn::mint)) << drawer.name;
    }
}

TEST (Icons, AlphaBecomesTheDrawingsOpacity)
{
    const auto halfRed = red.withAlpha ((juce::uint8) 0x80);

    for (const auto& drawer : drawers)
    {
        const auto image = draw (drawer.function, "<line x1=\"12\" y1=\"2\" x2=\"12\" y2=\"22\"/>", halfRed, 24, 24, 4.0f);
        // The expected colour is the half-transparent red blended over the window background; the
        // tolerance of 3 leaves room for rounding in the blend.
        EXPECT_TRUE (qvtest::isNear (qvtest::pixel (image, 12, 12), qvtest::over (cvn::windowBg, halfRed), 3)) << drawer.name;
    }
}

TEST (Icons, BodiesThatDoNotParseDrawNothing)
{
    for (const auto& drawer : drawers)
        for (const auto* body : { "", "<path d=\"M2 2 L22 22\"", "<g><path d=\"M2 2 L22 22\"/>", "not markup </svg><x" })
            EXPECT_TRUE (qvtest::inkBounds (draw (drawer.function, body, red)).isEmpty()) << drawer.name << ": " << body;
}

// Parsed drawables are kept between calls; what they draw must not change because of it.
TEST (Icons, CachedDrawingsMatchFreshlyParsedOnes)
{
    const juce::String body ("<path d=\"M10 13a5 5 0 0 0 7.5.5l3-3a5 5 0 0 0-7-7l-1.5 1.5\"/>"
                             "<circle cx=\"12\" cy=\"12\" r=\"3\" fill=\"currentColor\"/>");
    // The first colour returns after a translucent one, so a kept drawable that held on to the
    // previous colour or opacity would show up in the third image.
    const juce::Colour colours[] = { cvn::indigo, cvn::mint.withAlpha ((juce::uint8) 0x80), cvn::indigo };

    for (const auto& drawer : drawers)
    {
        std::vector<juce::Image> fresh;
        // The reference images have to be drawn with the cache off, or they could come from the
        // very drawables under test.
        qv::detail::setIconCacheEnabled (false);

        for (const auto colour : colours)
            fresh.push_back (draw (drawer.function, body, colour, 40, 30, 1.6f));

        qv::detail::setIconCacheEnabled (true);

        for (int round = 0; round < 2; ++round) // the first round fills the cache, the second reads it
            for (size_t i = 0; i < fresh.size(); ++i)
            {
                const auto cached = draw (drawer.function, body, colours[i], 40, 30, 1.6f);

                for (int y = 0; y < cached.getHeight(); ++y)
                    for (int x = 0; x < cached.getWidth(); ++x)
                        ASSERT_EQ (cached.getPixelAt (x, y), fresh[i].getPixelAt (x, y))
                            << drawer.name << " colour " << i << " round " << round << " at " << x << "," << y;
            }
    }
}

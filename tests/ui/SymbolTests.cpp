/*
 * Checks that the interface's characters can be drawn and that the vector symbols look right. One
 * half works on characters: each one needs either a vector symbol or a glyph in the UI and mono
 * faces, which missingGlyphs reports on. The other half renders to an off-screen image and
 * measures the ink by colour and bounds, first for single symbols and then for a symbol with words
 * in one line. The constants and everyFace() in the unnamed namespace feed the loops, so a new
 * symbol is covered only once it is listed there.
 */
#include "tests/support/UiTestKit.h"
#include "ui/Fonts.h"
#include "ui/Palette.h"
#include "ui/Symbols.h"

#include <gtest/gtest.h>

namespace
{
// Every symbol and typographic character the interface's texts use.
const auto interfaceCharacters = juce::String::fromUTF8 (u8"🔒💳🔊⚠✓∞⠿◐•·—…’×");

// The order matters below: the image at index i is named in failure messages through
// allSymbols[i].
const qv::Symbol allSymbols[] = { qv::Symbol::lock,     qv::Symbol::card, qv::Symbol::speaker,
                                  qv::Symbol::warning,  qv::Symbol::check, qv::Symbol::infinity,
                                  qv::Symbol::grip,     qv::Symbol::halfCircle, qv::Symbol::bullet };

// Pairs each of the three weights with both the UI and the mono family, which gives six fonts.
juce::Array<juce::Font> everyFace()
{
    juce::Array<juce::Font> fonts;

    for (const auto weight : { cvn::FontWeight::regular, cvn::FontWeight::medium, cvn::FontWeight::bold })
    {
        fonts.add (cvn::uiFont (14.0f, weight));
        fonts.add (cvn::monoFont (14.0f, weight));
    }

    return fonts;
}
} // namespace

// The detector itself: the faces really lack the warning sign and have the letters.
TEST (Symbols, MissingGlyphsAreDetected)
{
    const auto font = cvn::uiFont (14.0f, cvn::FontWeight::regular);
    // The result holds just the characters that have no glyph, so the letters and spaces around
    // the sign must not appear in it.
    EXPECT_EQ (qvtest::missingGlyphs (font, juce::String::fromUTF8 (u8"Ab ⚠ c")), juce::String::fromUTF8 (u8"⚠"));
    EXPECT_EQ (qvtest::missingGlyphs (font, "Corvane 0123"), "");
}

// Each character either has a real glyph in every embedded face, or is drawn as a vector symbol.
TEST (Symbols, EveryInterfaceCharacterDrawsWithoutAMissingGlyphBox)
{
    for (auto p = interfaceCharacters.getCharPointer(); ! p.isEmpty();)
    {
        // Reads a whole code point and moves past it. Stepping by bytes would split characters
        // such as the lock, which takes four bytes in UTF-8.
        const auto c = p.getAndAdvance();
        const auto text = juce::String::charToString (c);

        // A character with a vector symbol is drawn as a shape, so the fonts need no glyph for it.
        if (qv::vectorSymbolFor (c).has_value())
            continue;

        for (const auto& font : everyFace())
            EXPECT_EQ (qvtest::missingGlyphs (font, text), "") << text << " in " << font.getTypefaceName() << " "
                                                               << font.getTypefaceStyle();
    }
}

TEST (Symbols, EachSymbolLeavesItsOwnInkInsideItsArea)
{
    std::vector<juce::Image> images;

    for (const auto symbol : allSymbols)
    {
        const auto image = qvtest::renderWith (40, 30, [&] (juce::Graphics& g) {
            // The area spans x 5 to 35 and y 5 to 25, so its centre is (20, 15).
            qv::drawSymbol (g, { 5.0f, 5.0f, 30.0f, 20.0f }, symbol, cvn::textMain);
        });
        const auto ink = qvtest::inkBounds (image);
        const auto name = qv::symbolCharacter (symbol);

        EXPECT_GT (qvtest::countNear (image, image.getBounds(), cvn::textMain, 30), 6) << name;
        // Ink may fill a 20 pixel square centred in the area, x 10 to 30 and y 5 to 25, plus one
        // pixel of slack on each side for soft edges: hence (9, 4, 22, 22).
        EXPECT_TRUE (juce::Rectangle<int> (9, 4, 22, 22).contains (ink)) << name << " " << ink.toString();
        EXPECT_GT (ink.getWidth(), 5) << name;

        for (size_t i = 0; i < images.size(); ++i) // no two symbols look alike
        {
            int differing = 0;
            for (int y = 0; y < image.getHeight(); ++y)
                for (int x = 0; x < image.getWidth(); ++x)
                    differing += qvtest::isNear (image.getPixelAt (x, y), images[i].getPixelAt (x, y), 40) ? 0 : 1;

            EXPECT_GT (differing, 10) << name << " vs " << qv::symbolCharacter (allSymbols[i]);
        }

        // Added after the comparison, so that a symbol is never compared with itself.
        images.push_back (image);
    }
}

TEST (Symbols, SymbolTextDrawsTheSymbolAndTheWordsInOneLine)
{
    const auto font = cvn::uiFont (14.0f, cvn::FontWeight::semiBold);
    const auto text = juce::String::fromUTF8 (u8"🔒 upgrade");
    const auto width = qv::symbolTextWidth (font, text);

    // The symbol takes 0.95 of the font's height in width. The words follow with their leading
    // space, which serves as the gap between the two.
    EXPECT_NEAR (width, font.getHeight() * 0.95f + cvn::textWidth (font, " upgrade"), 0.01f);

    const auto image = qvtest::renderWith (120, 24, [&] (juce::Graphics& g) {
        qv::drawSymbolText (g, text, font, cvn::warnAmber, { 0.0f, 0.0f, 120.0f, 24.0f }, juce::Justification::centred);
    });

    // Centring leaves (120 - width) / 2 on each side. Rounding down keeps the first partly covered
    // column inside the box.
    const auto left = (int) std::floor ((120.0f - width) / 2.0f);
    const juce::Rectangle<int> symbolBox (left, 4, (int) std::ceil (font.getHeight()), 16);
    EXPECT_TRUE (qvtest::textPresent (image, { left - 1, 2, (int) std::ceil (width) + 2, 20 }, cvn::warnAmber));
    EXPECT_GT (qvtest::countNear (image, symbolBox, cvn::warnAmber, 40), 20); // the lock's solid body

    // Too long for its box: cut with an ellipsis, which stays inside.
    const auto cut = qvtest::renderWith (60, 24, [&] (juce::Graphics& g) {
        qv::drawSymbolText (g, juce::String::fromUTF8 (u8"⠿ Drag out the whole track"), font, cvn::textMain,
                            { 0.0f, 0.0f, 60.0f, 24.0f }, juce::Justification::centredLeft);
    });
    EXPECT_LE (qvtest::inkBounds (cut).getRight(), 60);
    // The text is left-aligned, so the first 12 columns hold the symbol. Ink there shows that
    // shortening took from the words and not from the grip.
    EXPECT_FALSE (qvtest::inkBounds (cut.getClippedImage ({ 0, 0, 12, 24 })).isEmpty()); // the grip
}

/*
 * Checks that the font functions pick the right embedded face for each weight, keep the requested
 * height and measure text in that face. The detail functions are called with a null face to reach
 * the fallback fonts, which the public functions do not show while the embedded data loads.
 */
#include "ui/Fonts.h"

#include <gtest/gtest.h>

namespace
{
const auto semiBold = cvn::FontWeight::semiBold;
// A scoped enum can hold an int that none of its names stand for, so this is a valid way to reach
// the default branch.
const auto outOfRange = static_cast<cvn::FontWeight> (7);
} // namespace

TEST (Fonts, EachWeightPicksItsEmbeddedFace)
{
    struct Case
    {
        cvn::FontWeight weight;
        const char* ui;
        const char* mono;
    };

    // Neither family has four faces here: semiBold and bold share one, styled Bold in the
    // interface family and SemiBold in the mono family. An unknown weight gets that heaviest face
    // too.
    const Case cases[] = {
        { cvn::FontWeight::regular, "Regular", "Regular" },
        { cvn::FontWeight::medium, "Medium", "Medium" },
        { cvn::FontWeight::semiBold, "Bold", "SemiBold" },
        { cvn::FontWeight::bold, "Bold", "SemiBold" },
        { outOfRange, "Bold", "SemiBold" },
    };

    for (const auto& c : cases)
    {
        const auto ui = cvn::uiFont (14.0f, c.weight);
        const auto mono = cvn::monoFont (14.0f, c.weight);

        EXPECT_EQ (ui.getTypefaceName(), "Space Grotesk") << (int) c.weight;
        EXPECT_EQ (ui.getTypefaceStyle(), c.ui) << (int) c.weight;
        EXPECT_EQ (mono.getTypefaceName(), "IBM Plex Mono") << (int) c.weight;
        EXPECT_EQ (mono.getTypefaceStyle(), c.mono) << (int) c.weight;
    }
}

TEST (Fonts, HeightIsExactlyTheOneAskedFor)
{
    // 7.4925 would show any rounding to whole, half or tenth units.
    for (const auto height : { 7.4925f, 12.5f, 14.0f, 40.0f })
    {
        EXPECT_FLOAT_EQ (cvn::uiFont (height, semiBold).getHeight(), height);
        EXPECT_FLOAT_EQ (cvn::monoFont (height, cvn::FontWeight::regular).getHeight(), height);
    }
}

TEST (Fonts, TextIsMeasuredInTheEmbeddedFace)
{
    const juce::String text ("Transcribe the full track");
    const auto embedded = cvn::textWidth (cvn::uiFont (14.0f, cvn::FontWeight::regular), text);
    const auto fallback = cvn::textWidth (juce::Font (14.0f), text);

    EXPECT_GT (embedded, 100.0f);
    // A face that silently failed to load would give the same width as the default font, so the
    // two must differ clearly.
    EXPECT_GT (std::abs (embedded - fallback), 2.0f);
    EXPECT_GT (cvn::textWidth (cvn::uiFont (14.0f, cvn::FontWeight::bold), text), embedded);

    // Monospaced: every character as wide as the next.
    const auto mono = cvn::monoFont (12.0f, cvn::FontWeight::regular);
    EXPECT_FLOAT_EQ (cvn::textWidth (mono, "iiii"), cvn::textWidth (mono, "MMMM"));
}

// (JUCE 7's FreeType reader dereferences a null face for bytes that are no font at all, so
// unreadable data cannot be tried here; the build pins the embedded files by hash instead.)
TEST (Fonts, NoDataGivesNoFace)
{
    EXPECT_EQ (cvn::detail::createFace (nullptr, 0), nullptr);
}

TEST (Fonts, WithoutItsFaceEachFunctionFallsBackToTheDefaultFont)
{
    struct Case
    {
        cvn::FontWeight weight;
        bool bold;
    };

    // Only semiBold and bold ask for the bold flag; 7 is not one of them.
    const Case cases[] = {
        { cvn::FontWeight::regular, false }, { cvn::FontWeight::medium, false }, { cvn::FontWeight::semiBold, true },
        { cvn::FontWeight::bold, true },     { outOfRange, false },
    };

    for (const auto& c : cases)
    {
        const auto ui = cvn::detail::uiFontFrom (nullptr, 12.0f, c.weight);
        EXPECT_EQ (ui.getTypefaceName(), juce::Font::getDefaultSansSerifFontName()) << (int) c.weight;
        EXPECT_EQ (ui.isBold(), c.bold) << (int) c.weight;
        EXPECT_FALSE (ui.isItalic());
        EXPECT_FLOAT_EQ (ui.getHeight(), 12.0f);
    }

    const auto mono = cvn::detail::monoFontFrom (nullptr, 12.0f);
    EXPECT_EQ (mono.getTypefaceName(), juce::Font::getDefaultMonospacedFontName());
    EXPECT_EQ (mono.getStyleFlags(), juce::Font::plain);
    EXPECT_FLOAT_EQ (mono.getHeight(), 12.0f);
}

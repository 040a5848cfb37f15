/*
 * Pins the colours of the cvn palette with GoogleTest, so that an accidental change to a constant
 * fails by name. The first test compares the named constants with literal ARGB values. The others
 * cover the size and wrap-around of the note palette, the gradient lookup with its fallback row,
 * and the conversion of gradient rows into drawable gradients. The tests share no state, so their
 * order doesn't matter. A deliberate colour change has to be made both in the palette and in the
 * expected values here.
 */
#include "ui/Palette.h"

#include <gtest/gtest.h>

TEST (Palette, EveryNamedColourHasItsValue)
{
    struct Case
    {
        const char* name;
        juce::Colour colour;
        // Packed as 0xAARRGGBB with the alpha first: 0x808187C4 is the colour 0x8187C4 at alpha
        // 0x80, which is 128 of 255 or about half.
        juce::uint32 argb;
    };

    const Case cases[] = {
        { "windowBg", cvn::windowBg, 0xFF0F111B },
        { "headerTop", cvn::headerTop, 0xFF161829 },
        { "headerBottom", cvn::headerBottom, 0xFF12131F },
        { "surface", cvn::surface, 0xFF171927 },
        { "surfaceHover", cvn::surfaceHover, 0xFF1B1E30 },
        { "popupBg", cvn::popupBg, 0xFF191B2B },
        { "rollBg", cvn::rollBg, 0xFF0E0F18 },
        { "radialCentre", cvn::radialCentre, 0xFF1C1F33 },
        { "radialMid", cvn::radialMid, 0xFF0C0D16 },
        { "radialEdge", cvn::radialEdge, 0xFF08090F },
        { "brandDark", cvn::brandDark, 0xFF474C75 },
        { "brandLight", cvn::brandLight, 0xFF5A60A3 },
        { "indigo", cvn::indigo, 0xFF8187C4 },
        { "borderSubtle", cvn::borderSubtle, 0x0FFFFFFF },
        { "borderNormal", cvn::borderNormal, 0x17FFFFFF },
        { "borderStrong", cvn::borderStrong, 0x1FFFFFFF },
        { "borderHover", cvn::borderHover, 0x808187C4 },
        { "dashedBorder", cvn::dashedBorder, 0x668187C4 },
        { "fillGlass03", cvn::fillGlass03, 0x08FFFFFF },
        { "fillGlass07", cvn::fillGlass07, 0x12FFFFFF },
        { "borderHandle", cvn::borderHandle, 0x24FFFFFF },
        { "textMain", cvn::textMain, 0xFFEEF0F6 },
        { "textSecondary", cvn::textSecondary, 0xFFC3C7E0 },
        { "textFaint", cvn::textFaint, 0xFF7F83A3 },
        { "textMono", cvn::textMono, 0xFFA7ABC4 },
        { "iconMuted", cvn::iconMuted, 0xFF8388AD },
        { "ctaText", cvn::ctaText, 0xFFFFFFFF },
        { "accent", cvn::accent, 0xFF7B6CFF },
        { "mint", cvn::mint, 0xFF7DD6B0 },
        { "mintText", cvn::mintText, 0xFF9FB9AC },
        { "errorText", cvn::errorText, 0xFFE5836B },
        { "segmentActiveFill", cvn::segmentActiveFill, 0x2E7B6CFF },
        { "segmentActiveBorder", cvn::segmentActiveBorder, 0x557B6CFF },
        { "stepBadgeFill", cvn::stepBadgeFill, 0x478388AD },
        { "stepBadgeText", cvn::stepBadgeText, 0xFFC9C3FF },
        { "guideBorder", cvn::guideBorder, 0x388388AD },
        { "infoCardFill", cvn::infoCardFill, 0x26474C75 },
        { "infoCardBorder", cvn::infoCardBorder, 0x408187C4 },
        { "warnAmber", cvn::warnAmber, 0xFFFFB04A },
        { "lockNoteFill", cvn::lockNoteFill, 0x14FFB04A },
        { "lockNoteBorder", cvn::lockNoteBorder, 0x38FFB04A },
        { "lockNoteText", cvn::lockNoteText, 0xFFE8C79A },
        { "planBadgeFill", cvn::planBadgeFill, 0x29FFB04A },
        { "planBadgeBorder", cvn::planBadgeBorder, 0x47FFB04A },
        { "entryCardFill", cvn::entryCardFill, 0x0F474C75 },
        { "recRed", cvn::recRed, 0xFFFF6B6B },
        { "waveBar", cvn::waveBar, 0xFF9298D6 },
        { "footerHint", cvn::footerHint, 0xFF5C6082 },
        { "rollCardBorder", cvn::rollCardBorder, 0x14FFFFFF },
        { "rollGridH", cvn::rollGridH, 0x08FFFFFF },
        { "rollGridV", cvn::rollGridV, 0x06FFFFFF },
        { "rollLockDark", cvn::rollLockDark, 0xD1090A10 },
        { "rollLockLight", cvn::rollLockLight, 0xD1141622 },
        { "rollLockText", cvn::rollLockText, 0xFFDFE1F0 },
        { "selectorsVeil", cvn::selectorsVeil, 0x8C0F111B },
        { "progressRail", cvn::progressRail, 0xFF191B2B },
        { "textSoft", cvn::textSoft, 0xFFDFE1F0 },
        { "textSub", cvn::textSub, 0xFF9AA0C4 },
        { "mintInk", cvn::mintInk, 0xFF0D1A14 },
        { "previewBadgeFill", cvn::previewBadgeFill, 0x4D8187C4 },
        { "previewBadgeText", cvn::previewBadgeText, 0xFFC9C3FF },
        { "formatPillMint", cvn::formatPillMint, 0xFF8FE3B8 },
        { "spinnerArc", cvn::spinnerArc, 0xFFA7ABFA },
        { "scrollThumb", cvn::scrollThumb, 0xFF3A3F63 },
        { "overlayScrim", cvn::overlayScrim, 0xB8000000 },
        { "brandShadowColour", cvn::brandShadowColour, 0x8C474C75 },
    };

    // EXPECT lets the loop go on after a mismatch, so one run reports every wrong colour; the
    // streamed name says which row failed.
    for (const auto& c : cases)
        EXPECT_EQ (c.colour.getARGB(), c.argb) << c.name;
}

TEST (Palette, TracksCycleThroughTheSevenNoteColours)
{
    // Asserted because the lookups below take a modulo by this size: zero would divide by zero,
    // and another size would pick other entries.
    ASSERT_EQ (cvn::notePalette.size(), 7u);
    // 6 % 7 is 6, the last entry; 7 % 7 is 0, so the eighth track starts again at the first
    // colour.
    EXPECT_EQ (cvn::notePalette[6 % cvn::notePalette.size()].getARGB(), 0xFFFFD24Au);
    EXPECT_EQ (cvn::notePalette[7 % cvn::notePalette.size()].getARGB(), 0xFF3FD0C9u);
}

TEST (Palette, GradientLookupIsExactAndFallsBackToPiano)
{
    EXPECT_STREQ (cvn::instrumentGradientFor ("violinzeph").appId, "violinzeph");

    // An empty id, a known id in the wrong case and an unknown id must all get the piano row, so
    // the lookup is case-sensitive and gives a usable row on a miss.
    for (const auto* id : { "", "BANDZEPH", "ukulele" })
    {
        const auto& row = cvn::instrumentGradientFor (id);
        EXPECT_STREQ (row.appId, "pianozeph") << id;
        EXPECT_EQ (row.from.getARGB(), 0xFF7B6CFFu) << id;
        EXPECT_EQ (row.to.getARGB(), 0xFF5A49E0u) << id;
    }
}

TEST (Palette, OnlyTheFullBandGradientHasAMiddleStop)
{
    for (const auto& row : cvn::instrumentGradients)
    {
        const auto gradient = row.toGradient ({ 0.0f, 0.0f }, { 10.0f, 10.0f });
        // Going through juce::String makes == compare the text; two plain character pointers would
        // be compared by address.
        const auto isBand = juce::String (row.appId) == "bandzeph";

        // The colour count sets the last index used below: 1 for a two-stop gradient, 2 for the
        // band. A failure here ends the test at that row.
        ASSERT_EQ (gradient.getNumColours(), isBand ? 3 : 2) << row.appId;
        EXPECT_EQ (gradient.getColour (0), row.from) << row.appId;
        EXPECT_EQ (gradient.getColour (gradient.getNumColours() - 1), row.to) << row.appId;

        if (isBand)
        {
            // Stop positions are fractions of the line from 0 to 1 and the stops are kept in that
            // order, so index 1 is the stop halfway along.
            EXPECT_DOUBLE_EQ (gradient.getColourPosition (1), 0.5);
            EXPECT_EQ (gradient.getColour (1).getARGB(), 0xFF7B6CFFu);
        }
    }
}

/*
 * Renders the credits pill and its upgrade link off screen and checks their widths, colours and
 * texts. The expected widths are rebuilt here from fonts and gaps that must equal the pill's own,
 * so a change of spacing there has to be repeated in these tests. The pixel tests then find their
 * sample points from contentWidth, with the content centred in the pill, so a wrong width also
 * moves the points they look at.
 */
#include "ui/CreditsPill.h"
#include "ui/Fonts.h"
#include "ui/Palette.h"

#include "tests/support/UiTestKit.h"

#include <gtest/gtest.h>

namespace
{
float width (const juce::String& text, const juce::Font& font) { return cvn::textWidth (font, text); }

// The count is measured in the mono face, the word after it and the scope in two sizes of the
// interface face. The widths match only while all three agree with the pill.
juce::Font numberFont() { return cvn::monoFont (14.0f, cvn::FontWeight::semiBold); }
juce::Font restFont() { return cvn::uiFont (13.0f, cvn::FontWeight::regular); }
juce::Font scopeFont() { return cvn::uiFont (11.0f, cvn::FontWeight::semiBold); }
} // namespace

TEST (CreditsPillTest, ContentWidthAddsEachPartThatIsThere)
{
    // Each part brings its own spacing: 16 px ahead of the number, where the dot sits, 6 px for
    // the word and 24 px for a scope. "12" has no space in it, so there is no word and its 6 px go
    // too.
    const std::tuple<const char*, const char*, float> cases[] = {
        { "3 credits", "", width ("3", numberFont()) + 16.0f + width ("credits", restFont()) + 6.0f },
        { "12", "", width ("12", numberFont()) + 16.0f },
        { "3 credits", "Piano only",
          width ("3", numberFont()) + 16.0f + width ("credits", restFont()) + 6.0f + width ("Piano only", scopeFont()) + 24.0f },
    };

    for (const auto& [text, scope, expected] : cases)
    {
        CreditsPill pill;
        pill.text = text;
        pill.planScope = scope;
        EXPECT_FLOAT_EQ (pill.contentWidth(), expected) << text << " / " << scope;
    }
}

TEST (CreditsPillTest, DotIsAmberOnlyForZero)
{
    const std::pair<const char*, juce::Colour> cases[] = {
        { "0 credits", cvn::warnAmber }, { "3 credits", cvn::mint }, { "? credits", cvn::mint }, { "10 credits", cvn::mint }
    };

    for (const auto& [text, colour] : cases)
    {
        CreditsPill pill;
        pill.text = text;
        const auto image = qvtest::render (pill, 160, 28);
        // Half the content width left of the centre, 80, is where the content starts. The dot is
        // sampled 4 px in and the number begins 16 px in.
        const auto x0 = 80.0f - pill.contentWidth() / 2.0f;
        EXPECT_TRUE (qvtest::isNear (qvtest::pixel (image, juce::roundToInt (x0 + 4.0f), 14), colour, 6)) << text;
        // The part before the first space counts as the number, so the question mark must be drawn
        // in the main text colour just like a digit.
        const auto number = juce::String (text).upToFirstOccurrenceOf (" ", false, false);
        const juce::Rectangle<int> numberBox (juce::roundToInt (x0 + 16.0f), 0, juce::roundToInt (width (number, numberFont())) + 2, 28);
        EXPECT_GT (qvtest::countNear (image, numberBox, cvn::textMain, 24), 4) << text;
    }
}

TEST (CreditsPillTest, ScopeBadgeEndsAtTheContentsRightEdge)
{
    CreditsPill pill;
    pill.text = "3 credits";
    pill.planScope = "Piano only";
    const auto image = qvtest::render (pill, 220, 28);
    const auto right = 110.0f + pill.contentWidth() / 2.0f;

    const auto inside = qvtest::pixel (image, juce::roundToInt (right - 3.0f), 14);
    const auto outside = qvtest::pixel (image, juce::roundToInt (right + 3.0f), 14);
    // The amber badge warms the pill's indigo up to its right edge, and no further.
    EXPECT_GT (inside.getRed(), outside.getRed() + 10) << inside.toString() << " " << outside.toString();
    EXPECT_LT (outside.getRed(), outside.getBlue()) << outside.toString();
}

TEST (CreditsPillTest, ANarrowPillCutsOrLeavesOutItsScopeAndSaysItInATooltip)
{
    CreditsPill pill;
    pill.text = "7 credits";
    pill.planScope = "Full band (multi-instrument) only";
    // The 24 px are two margins of 12, the same 12 px strip that must stay free of badge text at
    // the right edge below.
    const auto natural = (int) std::ceil (pill.contentWidth()) + 24;
    const auto withoutScope = (int) std::ceil (pill.minimumContentWidth());

    struct Case
    {
        int available;
        int width;
        bool badge;
    };

    // All it needs; a cut badge in what is left; too little for a badge: the count alone.
    const Case cases[] = {
        {natural + 50, natural, true},
        {natural - 60, natural - 60, true},
        {withoutScope + 24 + 30, juce::jmax (withoutScope, 88) + 24, false},
    };

    for (const auto& c : cases)
    {
        const auto where = juce::String ("within ") + juce::String (c.available);
        // The image is rendered at this width, so a mismatch ends the test here instead of failing
        // each later check for the same reason.
        ASSERT_EQ (pill.widthWithin (c.available), c.width) << where;
        const auto image = qvtest::render (pill, c.width, 30);

        // The badge's amber text stays inside the pill's margins; the count is always there.
        const auto badgeText = qvtest::countNear (image, image.getBounds(), cvn::lockNoteText, 40);
        EXPECT_EQ (badgeText > 10, c.badge) << where;
        EXPECT_EQ (qvtest::countNear (image, {c.width - 12, 0, 12, 30}, cvn::lockNoteText, 40), 0) << where;
        EXPECT_GT (qvtest::countNear (image, image.getBounds(), cvn::textSecondary, 24), 10) << where;
        // A cut badge and a missing one both count as narrower than natural, so both need the full
        // text here; at the natural width the tooltip must be empty.
        EXPECT_EQ (pill.getTooltip(),
                   c.width < natural ? juce::String::fromUTF8 (u8"7 credits \u00b7 Full band (multi-instrument) only")
                                     : juce::String())
            << where;
    }
}

TEST (CreditsPillTest, OutlineFollowsTheHeightAsAFullPill)
{
    CreditsPill pill;
    pill.text = "3 credits";
    const auto image = qvtest::render (pill, 160, 28);
    // The outline crosses the middle of the top edge; a 13.5 radius leaves the corner itself bare.
    EXPECT_TRUE (qvtest::isNear (qvtest::pixel (image, 80, 0), qvtest::over (cvn::windowBg, cvn::indigo.withAlpha ((juce::uint8) 0x59)), 24));
    // With the corner's arc centred near (14, 14), this pixel's middle is about 17.7 px away, well
    // beyond the 13.5 radius, so the window colour must show.
    EXPECT_TRUE (qvtest::isNear (qvtest::pixel (image, 1, 1), cvn::windowBg));
}

TEST (UpgradeLinkTest, LightensUnderTheMouseAndSaysWhatItOpens)
{
    UpgradeLinkComponent link;
    EXPECT_EQ (link.getButtonText(), "Upgrade");
    EXPECT_EQ (link.getTitle(), "Upgrade");
    EXPECT_EQ (link.getDescription(), "Open the upgrade page");

    const auto lighter = juce::Colour (0xFF9D92FF);
    EXPECT_EQ (cvn::accent.brighter (0.35f), lighter);

    const auto normal = qvtest::render (link, 80, 24);
    EXPECT_TRUE (qvtest::textPresent (normal, normal.getBounds(), cvn::accent, 8, 12));
    EXPECT_EQ (qvtest::countNear (normal, normal.getBounds(), lighter, 12), 0);

    for (auto* state : { &qvtest::hover, &qvtest::press })
    {
        state (link);
        const auto lit = qvtest::render (link);
        EXPECT_TRUE (qvtest::textPresent (lit, lit.getBounds(), lighter, 8, 12));
    }
}

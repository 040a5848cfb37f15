#include "tests/support/UiTestKit.h"
#include "ui/Palette.h"
#include "ui/ResultTitleRow.h"

#include <gtest/gtest.h>

TEST (ResultTitleRow, BadgeFollowsPreviewStateAndTheTitleTakesTheRest)
{
    ResultTitleRowComponent row;
    row.title = "Song title";
    bool self = false, children = true;
    row.getInterceptsMouseClicks (self, children);
    EXPECT_TRUE (self) << "hovered for its tooltip";
    EXPECT_FALSE (children);

    for (const auto preview : {false, true})
    {
        row.isPreview = preview;
        const auto image = qvtest::render (row, 300, 22);
        const auto fill = preview ? qvtest::over (cvn::windowBg, cvn::previewBadgeFill) : cvn::mint;
        const auto ink = preview ? cvn::previewBadgeText : cvn::mintInk;

        EXPECT_TRUE (qvtest::isNear (qvtest::pixel (image, 3, 11), fill, 3)) << preview;
        EXPECT_GT (qvtest::countNear (image, {5, 5, 12, 12}, ink, 40), 4) << preview; // the drawn symbol
        EXPECT_TRUE (qvtest::textPresent (image, {32, 0, 268, 22}, cvn::textMain, 20, 40)) << preview;
    }

    // No room for a title once the badge and its gap are taken.
    const auto narrow = qvtest::render (row, 32, 22);
    EXPECT_EQ (qvtest::countNear (narrow, narrow.getBounds(), cvn::textMain, 40), 0);
}

TEST (ResultTitleRow, ATitleTheRowCutsIsItsTooltip)
{
    ResultTitleRowComponent row;
    row.title = juce::String::fromUTF8 (u8"Mix transcribed \u2014 one MIDI track per instrument");

    struct Case
    {
        int width;
        bool cut;
    };

    for (const auto& c : {Case{520, false}, Case{300, true}, Case{32, true}})
    {
        row.setSize (c.width, 22);
        EXPECT_EQ (row.getTooltip(), c.cut ? row.title : juce::String()) << c.width;
    }

    row.title = {};
    EXPECT_EQ (row.getTooltip(), "");
}

TEST (MidiVariantToggle, ClicksAskForTheOtherHalfOnlyWhenIdle)
{
    MidiVariantToggleComponent toggle;
    toggle.setSize (180, 30);
    std::vector<bool> asked;

    qvtest::mouseClick (toggle, {150.0f, 15.0f}); // no callback yet: nothing to call

    toggle.onChange = [&asked] (bool quantized) { asked.push_back (quantized); };

    const struct
    {
        bool quantized, busy;
        float x;
        std::vector<bool> expected;
    } cases[] = {
        {false, false, 150.0f, {true}},  // raw selected, right half
        {false, false, 90.0f, {}},       // exactly the middle counts as the left half
        {false, false, 20.0f, {}},       // the selected half
        {true, false, 20.0f, {false}},   // quantized selected, left half
        {true, false, 90.5f, {}},        // just right of the middle
        {false, true, 150.0f, {}},       // busy: nothing
        {true, true, 20.0f, {}},
    };

    for (const auto& c : cases)
    {
        asked.clear();
        toggle.quantized = c.quantized;
        toggle.busy = c.busy;
        qvtest::mouseClick (toggle, {c.x, 15.0f});
        EXPECT_EQ (asked, c.expected) << c.quantized << c.busy << " at " << c.x;
        EXPECT_EQ (toggle.quantized, c.quantized); // the editor switches it, not the click
    }
}

TEST (MidiVariantToggle, SegmentsAndSpinner)
{
    MidiVariantToggleComponent toggle;
    const auto segmentFill = [] (const juce::Image& image, int x) { return qvtest::pixel (image, x, 24); };

    const auto raw = qvtest::render (toggle, 180, 30);
    EXPECT_TRUE (qvtest::isNear (qvtest::pixel (raw, 90, 0), qvtest::over (cvn::headerBottom, cvn::borderSubtle), 3));
    EXPECT_TRUE (qvtest::isNear (segmentFill (raw, 20), cvn::brandDark, 12)); // lower part of the gradient
    EXPECT_TRUE (qvtest::isNear (segmentFill (raw, 160), cvn::headerBottom, 3));
    EXPECT_TRUE (qvtest::textPresent (raw, {3, 3, 87, 24}, cvn::ctaText, 8, 40));
    EXPECT_GT (qvtest::countNear (raw, {90, 3, 87, 24}, cvn::textMono, 40), 8);

    // Busy: the quantized half shows an arc, not its word, in the ink of its selection state.
    toggle.busy = true;

    for (const auto quantized : {false, true})
    {
        toggle.quantized = quantized;
        const auto image = qvtest::render (toggle);
        const auto ink = quantized ? cvn::ctaText : cvn::textMono;
        const auto arc = image.getClippedImage ({124, 5, 22, 20});
        EXPECT_GT (qvtest::countNear (arc, arc.getBounds(), ink.withAlpha ((juce::uint8) 0xFF), 60), 6) << quantized;
        EXPECT_EQ (qvtest::countNear (image, {95, 3, 26, 24}, ink, 40), 0) << quantized; // no "Quantized" text
    }

    // Too small for segments: the frame only.
    const auto tiny = qvtest::render (toggle, 5, 30);
    EXPECT_EQ (qvtest::countNear (tiny, tiny.getBounds(), cvn::spinnerArc, 60), 0);
    EXPECT_EQ (qvtest::countNear (tiny, tiny.getBounds(), cvn::ctaText, 60), 0);

    toggle.spinnerPhase = 0.0f;

    for (int i = 0; i < 23; ++i)
        toggle.timerCallback();

    EXPECT_NEAR (toggle.spinnerPhase, 23 * 0.045f - 1.0f, 1.0e-4f);
}

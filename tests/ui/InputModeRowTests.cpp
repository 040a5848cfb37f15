/*
 * Checks the row of three input tabs: how they divide the width, when a change of mode is
 * reported, and how the active tab is painted. The tests drive the component through its public
 * tabs, its mode value and its callback, and read the look from a rendered image.
 */
#include "tests/support/UiTestKit.h"
#include "ui/InputModeRow.h"
#include "ui/Palette.h"

#include <gtest/gtest.h>

TEST (InputModeRow, TabsShareTheInnerWidth)
{
    struct Case
    {
        int width;
        int x[3];
        int w[3];
    };

    // The row keeps 5 px at each side and 6 px between tabs. For 400 that is (390 - 12) / 3 = 126,
    // with the second tab at 5 + 126 + 6 = 137; for 100 it is (90 - 12) / 3 = 26.
    for (const auto& c : { Case { 400, { 5, 137, 269 }, { 126, 126, 126 } }, Case { 100, { 5, 37, 69 }, { 26, 26, 26 } } })
    {
        InputModeRowComponent row;
        row.setSize (c.width, 58);
        const InputModeRowComponent::Tab* tabs[] = { &row.dropTab, &row.captureTab, &row.youtubeTab };

        for (int i = 0; i < 3; ++i)
            EXPECT_EQ (tabs[i]->getBounds(), juce::Rectangle<int> (c.x[i], 5, c.w[i], 40)) << c.width << " tab " << i;
    }
}

TEST (InputModeRow, OnlyAChangeOfTabIsReported)
{
    InputModeRowComponent row;
    row.setSize (400, 58);
    int changes = 0;
    row.onModeChanged = [&] { ++changes; };

    // A new row starts on the drop tab, so clicking it changes nothing and must stay silent.
    qvtest::click (row.dropTab);
    EXPECT_EQ (changes, 0);

    qvtest::click (row.youtubeTab);
    EXPECT_EQ (changes, 1);
    EXPECT_EQ (row.mode, (int) qv::InputMode::youtube);
}

TEST (InputModeRow, ActiveTabLook)
{
    InputModeRowComponent row;
    row.setSize (400, 58);
    row.mode = (int) qv::InputMode::capture; // the editor's write: no callback, just the look
    const auto image = qvtest::render (row);

    // The active fill is translucent, so the expected colour is its blend over the row's own
    // background.
    const auto activeFill = qvtest::over (cvn::headerBottom, cvn::segmentActiveFill);
    // The samples sit 4 px inside the tab's left edge at its middle height, 5 + 40 / 2 = 25.
    EXPECT_TRUE (qvtest::isNear (qvtest::pixel (image, row.captureTab.getX() + 4, 25), activeFill, 4));
    EXPECT_TRUE (qvtest::isNear (qvtest::pixel (image, row.dropTab.getX() + 4, 25), cvn::headerBottom, 2));
    EXPECT_TRUE (qvtest::textPresent (image, row.captureTab.getBounds(), cvn::ctaText));
    EXPECT_GT (qvtest::countNear (image, row.youtubeTab.getBounds(), cvn::textMono, 20), 8);

    // The bottom strip stays unpainted.
    EXPECT_EQ (qvtest::pixel (image, 200, 55), cvn::windowBg);
}

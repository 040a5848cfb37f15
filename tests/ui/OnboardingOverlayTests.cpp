#include "tests/support/UiTestKit.h"
#include "tests/ui/ScreenTestHelpers.h"
#include "ui/OnboardingOverlay.h"
#include "ui/Palette.h"

#include <gtest/gtest.h>

TEST (OnboardingOverlay, LaysOutTheCardStepsAndButtonAt560By540)
{
    OnboardingOverlayComponent overlay;
    const auto image = qvtest::render (overlay, 560, 540);

    EXPECT_EQ (overlay.startButton.getBounds(), juce::Rectangle<int> (70, 400, 420, 44));
    EXPECT_EQ (overlay.startButton.getButtonText(), "Get started");
    EXPECT_TRUE ((bool) overlay.startButton.getProperties()["cvnFooter"]);
    EXPECT_EQ (overlay.startButton.findColour (juce::TextButton::buttonColourId), cvn::brandDark);
    EXPECT_EQ (overlay.startButton.findColour (juce::TextButton::textColourOffId), cvn::ctaText);

    // The card 468 x 396 at (46, 72) on the scrim.
    EXPECT_TRUE (qvtest::isNear (qvtest::pixel (image, 44, 300), qvtest::over (cvn::windowBg, cvn::overlayScrim), 1));
    EXPECT_EQ (qvtest::pixel (image, 55, 300), cvn::surface);
    EXPECT_TRUE (qvtest::isNear (qvtest::pixel (image, 280, 72), qvtest::over (cvn::surface, cvn::borderStrong), 2));

    // Title and subtitle bands, then four 30 px badges from y 154, 60 px apart, each a gradient
    // from one note colour at its top-left to the next at its bottom-right.
    EXPECT_TRUE (qvtest::isNear (screentest::brightestIn (image, { 70, 96, 420, 24 }), cvn::textMain, 14));
    EXPECT_TRUE (qvtest::isNear (screentest::brightestIn (image, { 70, 120, 420, 18 }), cvn::iconMuted, 14));

    for (int i = 0; i < 4; ++i)
    {
        const auto top = 154 + 60 * i;
        EXPECT_TRUE (qvtest::isNear (qvtest::pixel (image, 70 + 4, top + 4), cvn::notePalette[(size_t) i + 1], 40)) << i;
        EXPECT_TRUE (qvtest::isNear (qvtest::pixel (image, 70 + 25, top + 25), cvn::notePalette[(size_t) i + 2], 40)) << i;
        EXPECT_TRUE (qvtest::isNear (screentest::brightestIn (image, { 113, top, 377, 20 }), cvn::textMain, 14)) << i;
        EXPECT_TRUE (qvtest::isNear (screentest::brightestIn (image, { 113, top + 20, 377, 28 }), cvn::textSoft, 14)) << i;
    }
}

TEST (OnboardingOverlay, ALowWindowShrinksTheRowsFromTheBottomAndKeepsTheButton)
{
    OnboardingOverlayComponent overlay;
    const auto image = qvtest::render (overlay, 560, 300); // card 276 high at y 12; content 36 to 264

    EXPECT_EQ (overlay.startButton.getBounds(), juce::Rectangle<int> (70, 264 - 44, 420, 44));

    // Rows from 94: the first two whole, the third to the content's bottom, the fourth gone.
    EXPECT_TRUE (qvtest::isNear (qvtest::pixel (image, 74, 98), cvn::notePalette[1], 40));
    EXPECT_TRUE (qvtest::isNear (qvtest::pixel (image, 74, 158), cvn::notePalette[2], 40));

    overlay.startButton.setVisible (false); // look beneath the button
    const auto beneath = qvtest::render (overlay);
    EXPECT_TRUE (qvtest::isNear (qvtest::pixel (beneath, 74, 218), cvn::notePalette[3], 40));
    EXPECT_EQ (qvtest::countNear (beneath, beneath.getBounds(), cvn::notePalette[5], 40), 0) << "no fourth badge";
    EXPECT_TRUE (screentest::inkIn (beneath, { 60, 264, 440, 20 }, cvn::surface, 2).isEmpty())
        << "nothing spills below the content";
}

TEST (OnboardingOverlay, GetStartedReportsEachClickAndLeavesHidingToTheEditor)
{
    OnboardingOverlayComponent overlay;
    overlay.setSize (560, 540);
    overlay.setVisible (true);
    qvtest::click (overlay.startButton); // nothing filled: nothing happens

    auto done = 0;
    overlay.onDone = [&] { ++done; };
    qvtest::click (overlay.startButton);
    qvtest::click (overlay.startButton);

    EXPECT_EQ (done, 2);
    EXPECT_TRUE (overlay.isVisible());
}

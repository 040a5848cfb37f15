/*
 * Drives a NowPlayingBarComponent without a player: clicks and drags go in through the test kit,
 * and the callbacks, bounds and painted pixels are checked. The bar reports what the user wants
 * through its callbacks, while what it shows comes from fields that the tests set, such as playing
 * and isFullSong. Pixel and hit coordinates assume a bar of 512 x 114, so it is rendered at that
 * size first.
 */
#include "ui/NowPlayingBar.h"
#include "ui/Palette.h"

#include "tests/support/UiTestKit.h"

#include <gtest/gtest.h>

TEST (NowPlayingBarTest, ButtonsCallBackInOrder)
{
    NowPlayingBarComponent bar;
    juce::StringArray calls;
    bar.onBack = [&] { calls.add ("back"); };
    bar.onTogglePlay = [&] { calls.add ("toggle"); };
    bar.onForward = [&] { calls.add ("forward"); };
    bar.onClose = [&] { calls.add ("close"); };

    const juce::StringArray names { "Back 10s", "Play/Pause", "Forward 10s", "Close player" };

    // The child order is part of what is checked: child i must be a button bearing names[i], so an
    // added child of another kind ends the test.
    for (int i = 0; i < bar.getNumChildComponents(); ++i)
    {
        auto* button = dynamic_cast<juce::Button*> (bar.getChildComponent (i));
        ASSERT_NE (button, nullptr);
        EXPECT_EQ (button->getButtonText(), names[i]);
        EXPECT_EQ (button->getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
        qvtest::click (*button);
    }

    EXPECT_EQ (calls, (juce::StringArray { "back", "toggle", "forward", "close" }));

    // The glyph follows the pushed player state, not the click.
    EXPECT_FALSE (bar.playPauseButton.playing);
}

TEST (NowPlayingBarTest, LaysOutTheControlsAndTheProgressBar)
{
    NowPlayingBarComponent bar;
    qvtest::render (bar, 512, 114);

    // The row is built from a 28 px margin: the close button ends at 512 - 28 = 484, and the three
    // playback buttons stand 12 px apart, as in 320 + 30 + 12 = 362.
    EXPECT_EQ (bar.backButton.getBounds(), juce::Rectangle<int> (320, 29, 30, 30));
    EXPECT_EQ (bar.playPauseButton.getBounds(), juce::Rectangle<int> (362, 25, 38, 38));
    EXPECT_EQ (bar.forwardButton.getBounds(), juce::Rectangle<int> (412, 29, 30, 30));
    EXPECT_EQ (bar.closeButton.getBounds(), juce::Rectangle<int> (456, 30, 28, 28));
    EXPECT_EQ (bar.progressBounds, juce::Rectangle<float> (72.0f, 74.0f, 368.0f, 14.0f));

    // Narrow bars give way from the controls first; the badge keeps its slot longest.
    bar.setSize (200, 114);
    // Two margins of 28 leave 200 - 56 = 144 px, and the close button keeps to their right end, at
    // x 144.
    EXPECT_EQ (bar.closeButton.getX(), 28 + 144 - 28);
    bar.setSize (110, 114);
    EXPECT_EQ (bar.closeButton.getWidth(), 28);
    EXPECT_LT (bar.closeButton.getX(), 28 + 54);
}

TEST (NowPlayingBarTest, FormatsWholeMinutesAndSeconds)
{
    // Seconds are cut off, not rounded, so 59.999 stays 0:59; minutes run on past 59 without
    // hours, and negative or NaN times show as 0:00.
    const std::pair<double, const char*> cases[] = {
        { 75.4, "1:15" }, { -3.0, "0:00" }, { 3600.0, "60:00" }, { 59.999, "0:59" }, { std::nan (""), "0:00" },
    };

    for (const auto& [seconds, text] : cases)
        EXPECT_EQ (NowPlayingBarComponent::formatTime (seconds), text) << seconds;
}

TEST (NowPlayingBarTest, SeeksWithinSevenPixelsOfTheTrack)
{
    NowPlayingBarComponent bar;
    bar.lengthSeconds = 0.0; // an unknown length still seeks
    qvtest::render (bar, 512, 114);
    std::vector<double> seeks;
    bar.onSeek = [&] (double p) { seeks.push_back (p); };

    // The 14 px track area from y 74 to 88 grows by 7 px above and below, to 67 up to but not
    // including 95; x runs from 72 up to but not including 440. A press at 256 gives (256 - 72) /
    // 368 = 0.5.
    const std::tuple<float, float, bool> presses[] = {
        { 72.0f, 81.0f, true },  { 256.0f, 67.0f, true }, { 439.0f, 94.9f, true },
        { 256.0f, 66.9f, false }, { 256.0f, 95.0f, false }, { 440.0f, 81.0f, false }, { 71.0f, 81.0f, false },
    };

    for (const auto& [x, y, sends] : presses)
    {
        seeks.clear();
        qvtest::mouse (bar, qvtest::Mouse::down, { x, y });
        ASSERT_EQ (seeks.size(), sends ? 1u : 0u) << x << ", " << y;

        if (sends)
            EXPECT_NEAR (seeks[0], (x - 72.0) / 368.0, 1.0e-6);
    }

    // A drag that leaves the band sends nothing until it comes back.
    seeks.clear();
    qvtest::mouse (bar, qvtest::Mouse::drag, { 100.0f, 40.0f });
    // Back inside the band at x 164, which is (164 - 72) / 368 = 0.25 of the track.
    qvtest::mouse (bar, qvtest::Mouse::drag, { 164.0f, 80.0f });
    ASSERT_EQ (seeks.size(), 1u);
    EXPECT_NEAR (seeks[0], 0.25, 1.0e-6);
}

TEST (NowPlayingBarTest, TagAndKnobShowWhatIsPlayed)
{
    NowPlayingBarComponent bar;
    bar.subtitle = "piano - Solo";
    const auto tagProbe = [] (const juce::Image& image)
    {
        // The tag's left end, inside its rounded fill and clear of its text.
        return qvtest::pixel (image, 86 + 220 - 3, 51);
    };

    bar.isFullSong = false;
    const auto preview = qvtest::render (bar, 512, 114);
    bar.isFullSong = true;
    const auto full = qvtest::render (bar);

    const auto card = qvtest::over (cvn::windowBg, cvn::surface.withAlpha ((juce::uint8) 0xF7));
    EXPECT_TRUE (qvtest::isNear (tagProbe (preview), qvtest::over (card, cvn::textMain.withAlpha ((juce::uint8) 0x1A)), 4));
    EXPECT_TRUE (qvtest::isNear (tagProbe (full), qvtest::over (card, cvn::previewBadgeFill), 4));

    // With no length the white knob sits at the track's left end.
    EXPECT_TRUE (qvtest::isNear (qvtest::pixel (full, 72, 81), juce::Colours::white, 8));
}

TEST (NowPlayingBarTest, PlayPauseDrawsBarsOnlyWhilePlaying)
{
    NowPlayingBarComponent::PlayPauseButton button;
    const auto paused = qvtest::render (button, 38, 38);
    button.playing = true;
    const auto playing = qvtest::render (button);

    // The centre lies inside the play triangle and in the gap between the pause bars.
    EXPECT_TRUE (qvtest::isNear (qvtest::pixel (paused, 19, 19), cvn::headerBottom, 8));
    EXPECT_TRUE (qvtest::isNear (qvtest::pixel (playing, 19, 19), cvn::textMain, 8));
    // Three pixels left of the centre lies inside the left pause bar.
    EXPECT_TRUE (qvtest::isNear (qvtest::pixel (playing, 16, 19), cvn::headerBottom, 8));
}

#include "tests/core/AudioTestUtils.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UiTestKit.h"
#include "ui/Palette.h"
#include "ui/TransportBar.h"

#include <gtest/gtest.h>

namespace
{
/** A real preview engine at 48 kHz without a device, holding a score of the given length. */
class TransportBar : public ::testing::Test
{
protected:
    // The callback is set before any refresh, so progress records each value from the start.
    // Setting the size lays out the strip, which onStrip() reads.
    void SetUp() override
    {
        engine.prepare (48000.0, 512);
        bar.onProgress = [this] (float p) { progress.push_back (p); };
        bar.setSize (560, 64);
    }

    // The score is a single note from 0 to the given second, so the note's end sets the length the
    // bar shows. Calling it again rewrites the same file.
    void load (double seconds)
    {
        engine.setMidiFile (qvtest::writeMidiFile (home.tempDir().getChildFile ("score.mid"), {{0, 0, 60, 0.0, seconds}}),
                            0, false);
    }

    // Turns a proportion of the strip into a point in the bar. At 560 wide the strip starts at x
    // 18 and is 524 wide, so 0.5 gives 18 + 262 = 280, at y 10.
    juce::Point<float> onStrip (float proportion) const
    {
        const auto s = bar.scrubBounds.toFloat();
        return {s.getX() + proportion * s.getWidth(), s.getCentreY()};
    }

    qvtest::TempHome home;
    qv::PlaybackEngine engine;
    // Declared after the engine it refers to, so it is built from a finished engine and destroyed
    // before it.
    TransportBarComponent bar{engine};
    std::vector<float> progress;
};
} // namespace

TEST_F (TransportBar, StartsEmptyAndLaysOutItsRow)
{
    EXPECT_EQ (bar.positionText, "0:00");
    EXPECT_EQ (bar.lengthText, "0:00");
    EXPECT_EQ (bar.playPauseButton.getButtonText(), "Play");
    EXPECT_TRUE (bar.playPauseButton.filled);
    EXPECT_EQ (bar.playPauseButton.icon, TransportBarComponent::RoundIconButton::play);
    EXPECT_EQ (bar.stopButton.getButtonText(), "Stop");
    EXPECT_FALSE (bar.stopButton.filled);
    EXPECT_EQ (bar.stopButton.icon, TransportBarComponent::RoundIconButton::stop);

    // The strip keeps 18 pixels free on each side: 560 - 36 = 524. The two buttons and both text
    // boxes share the centre line y 42, for example 23 + 38 / 2 for Play and 20 + 44 / 2 for the
    // time.
    EXPECT_EQ (bar.scrubBounds, juce::Rectangle<int> (18, 0, 524, 20));
    EXPECT_EQ (bar.playPauseButton.getBounds(), juce::Rectangle<int> (15, 23, 38, 38));
    EXPECT_EQ (bar.stopButton.getBounds(), juce::Rectangle<int> (67, 25, 34, 34));
    EXPECT_EQ (bar.timeBounds, juce::Rectangle<int> (115, 20, 130, 44));
    EXPECT_EQ (bar.labelBounds, juce::Rectangle<int> (245, 20, 300, 44));

    // Nothing loaded: no fill, no knob, clicks on the strip do nothing, and -1 on every refresh.
    bar.refreshNow();
    bar.refreshNow();
    qvtest::mouseClick (bar, onStrip (0.5f));
    EXPECT_EQ (bar.shownProportion, -1.0f);
    // Exactly two entries, one for each refresh: the click on the strip must add none. The value
    // -1 tells "nothing loaded" apart from 0, which is the start of a score.
    EXPECT_EQ (progress, (std::vector<float>{-1.0f, -1.0f}));

    const auto image = qvtest::render (bar);
    EXPECT_TRUE (qvtest::isNear (qvtest::pixel (image, 30, 10), cvn::rollBg, 2)); // the empty track
    EXPECT_EQ (qvtest::countNear (image, {0, 0, 560, 20}, cvn::indigo, 30), 0);
}

TEST_F (TransportBar, RefreshShowsPositionLengthAndProportion)
{
    // Seconds are cut and not rounded, so 65.9 gives 1:05. Minutes run on past the hour: 3725 is
    // 62 x 60 + 5.
    EXPECT_EQ (TransportBarComponent::formatSeconds (65.9), "1:05");
    EXPECT_EQ (TransportBarComponent::formatSeconds (0.0), "0:00");
    EXPECT_EQ (TransportBarComponent::formatSeconds (3725.0), "62:05");

    load (125.5);
    // 65.9 of 125.5 seconds is a proportion of about 0.525. The texts drop the fractions, but the
    // proportion keeps them.
    engine.seek (65.9);
    bar.refreshNow();
    EXPECT_EQ (bar.positionText, "1:05");
    EXPECT_EQ (bar.lengthText, "2:05");
    EXPECT_NEAR (bar.shownProportion, 65.9 / 125.5, 1.0e-4);
    EXPECT_NEAR (progress.back(), 65.9 / 125.5, 1.0e-4);

    // Seeking past the end shows the length and a full bar.
    engine.seek (1000.0);
    bar.refreshNow();
    EXPECT_EQ (bar.positionText, "2:05");
    EXPECT_EQ (bar.shownProportion, 1.0f);

    const auto image = qvtest::render (bar);
    // The strip runs from x 18 to 542, so x 22 and x 530 lie near its two ends. The tolerances
    // allow for the gradient having moved a little by then.
    EXPECT_TRUE (qvtest::isNear (qvtest::pixel (image, 22, 10), cvn::indigo, 20));     // gradient start
    EXPECT_TRUE (qvtest::isNear (qvtest::pixel (image, 530, 10), cvn::mint, 24));      // gradient end
    // The time is drawn in two colours, and a few pixels of each are enough to show that both
    // parts are there.
    EXPECT_GT (qvtest::countNear (image, bar.timeBounds, cvn::textSecondary, 40), 10);
    EXPECT_GT (qvtest::countNear (image, bar.timeBounds, cvn::footerHint, 20), 10);
}

TEST_F (TransportBar, ButtonsCallBackThenRefreshAtOnce)
{
    engine.startLoader (qvtest::smallSoundFont());
    // Loading ends in the background, so messages are pumped until the engine is ready, for at
    // most 60 seconds. The assertion ends the test here if it never is, as the play checks below
    // would mean nothing.
    ASSERT_TRUE (qvtest::pumpUntil ([this] { return engine.isReady(); }, 60000));
    load (10.0);

    int stops = 0;
    // Starting and stopping is left to this callback; the bar only reports the click.
    bar.onPlayPause = [this] { engine.isPlaying() ? engine.pause() : engine.play(); };
    bar.onStop = [this, &stops] { ++stops; engine.stop(); };

    qvtest::click (bar.playPauseButton);
    EXPECT_TRUE (engine.isPlaying());
    // No refreshNow() comes before this check. The icon is right only if the bar refreshes by
    // itself after the callback; a refresh before it would still see the engine stopped.
    EXPECT_EQ (bar.playPauseButton.icon, TransportBarComponent::RoundIconButton::pause);

    qvtest::click (bar.playPauseButton);
    EXPECT_FALSE (engine.isPlaying());
    EXPECT_EQ (bar.playPauseButton.icon, TransportBarComponent::RoundIconButton::play);

    engine.play();
    qvtest::click (bar.stopButton);
    EXPECT_EQ (stops, 1);
    EXPECT_EQ (bar.playPauseButton.icon, TransportBarComponent::RoundIconButton::play);
    EXPECT_EQ (bar.playPauseButton.getButtonText(), "Play");
}

TEST_F (TransportBar, ScrubSeeksTheEngineAndHoldsItsProportionUntilRelease)
{
    load (100.0);
    bar.refreshNow();

    // Pressing seeks at once, without waiting for a drag or the release: half of 100 seconds is
    // 50.
    qvtest::mouse (bar, qvtest::Mouse::down, onStrip (0.5f));
    EXPECT_TRUE (bar.scrubbing);
    EXPECT_NEAR (engine.positionSeconds(), 50.0, 0.01);
    EXPECT_NEAR (progress.back(), 0.5f, 1.0e-4f);

    // Dragging far outside the bar clamps to the ends.
    qvtest::mouse (bar, qvtest::Mouse::drag, {-400.0f, 80.0f});
    EXPECT_NEAR (engine.positionSeconds(), 0.0, 0.01);
    qvtest::mouse (bar, qvtest::Mouse::drag, {2000.0f, -30.0f});
    EXPECT_NEAR (engine.positionSeconds(), 100.0, 0.01);
    EXPECT_EQ (bar.shownProportion, 1.0f);

    // While held, a refresh reports the engine but leaves the shown proportion alone.
    engine.seek (20.0);
    bar.refreshNow();
    EXPECT_EQ (bar.shownProportion, 1.0f);
    EXPECT_NEAR (progress.back(), 0.2f, 1.0e-4f);

    // The release must not seek again. It comes at the far right, yet the next refresh shows 0.2
    // and not 1.
    qvtest::mouse (bar, qvtest::Mouse::up, {2000.0f, -30.0f});
    EXPECT_FALSE (bar.scrubbing);
    bar.refreshNow();
    EXPECT_NEAR (bar.shownProportion, 0.2f, 1.0e-4f);

    // A press beside the strip is no scrub.
    qvtest::mouse (bar, qvtest::Mouse::down, {300.0f, 40.0f});
    EXPECT_FALSE (bar.scrubbing);
    EXPECT_NEAR (engine.positionSeconds(), 20.0, 0.01);

    // A bar too narrow for a strip ignores presses on it.
    bar.setSize (36, 64);
    EXPECT_EQ (bar.scrubBounds.getWidth(), 0);
    qvtest::mouse (bar, qvtest::Mouse::down, {18.0f, 10.0f});
    EXPECT_NEAR (engine.positionSeconds(), 20.0, 0.01);
}

TEST_F (TransportBar, HoverEnlargesTheKnob)
{
    load (10.0);
    engine.seek (5.0);
    bar.refreshNow();
    // Half of the score puts the knob's centre at (280, 10).
    const auto knob = onStrip (0.5f).toInt();

    const auto idle = qvtest::render (bar);
    // The pointer is at 0.2, well away from the knob at 0.5: hovering anywhere along the strip is
    // enough to enlarge it.
    qvtest::mouse (bar, qvtest::Mouse::move, onStrip (0.2f));
    EXPECT_TRUE (bar.hovering);
    const auto hovered = qvtest::render (bar);

    const auto knobColour = [] (float alpha) { return qvtest::over (cvn::headerBottom, cvn::textMain.withAlpha (alpha)); };
    EXPECT_TRUE (qvtest::isNear (qvtest::pixel (idle, knob.x, knob.y), qvtest::over (cvn::rollBg, cvn::textMain.withAlpha ((juce::uint8) 0xD9)), 6));
    // Five pixels above the centre is outside the idle knob but inside the enlarged one, so this
    // one pixel tells the two sizes apart.
    EXPECT_FALSE (qvtest::isNear (qvtest::pixel (idle, knob.x, knob.y - 5), knobColour (1.0f), 30));
    EXPECT_TRUE (qvtest::isNear (qvtest::pixel (hovered, knob.x, knob.y - 5), cvn::textMain, 6));

    qvtest::mouse (bar, qvtest::Mouse::exit, {0.0f, 0.0f});
    EXPECT_FALSE (bar.hovering);
}

TEST_F (TransportBar, TheHandShowsOnlyOverTheStrip)
{
    load (10.0);
    const auto isHand = [this] { return bar.getMouseCursor() == juce::MouseCursor::PointingHandCursor; };

    // Off the strip to a child button or out through the top edge, then back over the plain parts.
    const juce::Point<float> exits[] = {bar.playPauseButton.getBounds().getCentre().toFloat(), {300.0f, -1.0f}};

    for (const auto exitAt : exits)
    {
        qvtest::mouse (bar, qvtest::Mouse::move, onStrip (0.2f));
        EXPECT_TRUE (isHand());

        qvtest::mouse (bar, qvtest::Mouse::exit, exitAt);
        // (300, 40) is inside the bar but below the strip. A hand left over from before the exit
        // would still show here.
        qvtest::mouse (bar, qvtest::Mouse::enter, {300.0f, 40.0f});
        qvtest::mouse (bar, qvtest::Mouse::move, {300.0f, 40.0f});
        EXPECT_FALSE (isHand()) << exitAt.toString();
    }
}

TEST_F (TransportBar, TimerFollowsShowingAndPlaying)
{
    engine.startLoader (qvtest::smallSoundFont());
    ASSERT_TRUE (qvtest::pumpUntil ([this] { return engine.isReady(); }, 60000));
    load (10.0);

    // A bar that is not showing has nothing to update, so no timer runs yet.
    EXPECT_FALSE (bar.isTimerRunning());
    qvtest::showOnDesktop (bar);
    EXPECT_TRUE (bar.isTimerRunning());
    EXPECT_EQ (bar.getTimerInterval(), TransportBarComponent::idleIntervalMs);

    // The engine is started directly and not through the button, so the bar can learn of it only
    // on its next timer tick. That is why the interval and the icon are waited for and not checked
    // at once.
    engine.play();
    EXPECT_TRUE (qvtest::pumpUntil ([this] { return bar.getTimerInterval() == TransportBarComponent::playingIntervalMs; }, 2000));
    EXPECT_TRUE (qvtest::pumpUntil ([this] { return bar.playPauseButton.icon == TransportBarComponent::RoundIconButton::pause; }, 2000));

    engine.pause();
    EXPECT_TRUE (qvtest::pumpUntil ([this] { return bar.getTimerInterval() == TransportBarComponent::idleIntervalMs; }, 2000));

    // Hiding and showing take effect inside the call, so these checks need no pumping.
    bar.setVisible (false);
    EXPECT_FALSE (bar.isTimerRunning());
    bar.setVisible (true);
    EXPECT_TRUE (bar.isTimerRunning());
    bar.removeFromDesktop();
}

TEST_F (TransportBar, ASoundLabelTooLongForItsLineGoesOnTwoAndOffersItselfWholeOnlyWhenStillCut)
{
    // Builds the speaker sign, the name, a middle dot and the count, the form in which the bar is
    // given its label.
    const auto label = [] (const char* name, const char* count)
    { return juce::String::fromUTF8 (u8"\U0001F50A ") + name + juce::String::fromUTF8 (u8" \u00b7 ") + count; };

    // Widths of the transport bar in the widest window and the narrowest one, and narrower still.
    struct Case
    {
        int width, height;
        juce::String text;
        int lines;
        bool cut;
    };

    // The same long text takes one line at 516, two at 416 and no longer fits even on two at 290.
    // The 64 pixel case shows that two lines also fit the lower bar, and the shorter names show
    // that the split depends on the measured text and not on the width alone.
    const Case cases[] = {
        {516, 80, label ("Multi-instrument", "2411 notes"), 1, false},
        {416, 80, label ("Multi-instrument", "2411 notes"), 2, false},
        {416, 64, label ("Multi-instrument", "2411 notes"), 2, false},
        {416, 80, label ("Grand Piano", "192 notes"), 1, false},
        {416, 80, label ("Electric Bass", "1920 notes"), 2, false},
        {416, 80, label ("Drum Kit", "12 notes"), 1, false},
        {290, 80, label ("Multi-instrument", "2411 notes"), 2, true},
    };

    // Needed for the tooltip checks, which turn points in the bar into screen positions.
    qvtest::showOnDesktop (bar);

    for (const auto& c : cases)
    {
        // Three cases in a row keep 416 x 80, and JUCE calls resized() only when the size changes.
        // The lines therefore have to follow soundLabel itself and not the last layout.
        bar.soundLabel = c.text;
        bar.setSize (c.width, c.height);
        const auto where = c.text + " at " + juce::String (c.width) + "x" + juce::String (c.height);
        const auto lines = bar.soundLabelLines();
        ASSERT_EQ (lines.size(), c.lines) << where;
        // Joining the lines with the dot gives the text back, so the break falls at the dot and no
        // words are lost. That holds for the cut case too: cutting concerns only what is drawn.
        EXPECT_EQ (lines.joinIntoString (juce::String::fromUTF8 (u8" \u00b7 ")), c.text) << where;
        EXPECT_EQ (bar.soundLabelIsCut(), c.cut) << where;

        // The ink's height tells one line from two; right-aligned in the label's box.
        const auto image = qvtest::render (bar);
        const auto box = bar.labelBounds;
        // The image is clipped to the label's box first, so the ink's bounds count from the box's
        // corner and its right end compares with the box's width.
        const auto ink = qvtest::inkBounds (image.getClippedImage (box), cvn::headerBottom, 24);
        EXPECT_EQ (ink.getHeight() > 18, c.lines == 2) << where << ": ink " << ink.toString();
        EXPECT_GE (ink.getRight(), box.getWidth() - 3) << where << ": ink " << ink.toString();

        // The tooltip is there over the label only, and only when a line is still cut.
        juce::Desktop::setMousePosition (bar.localPointToGlobal (box.getCentre()));
        EXPECT_EQ (bar.getTooltip(), c.cut ? c.text : juce::String()) << where;
        juce::Desktop::setMousePosition (bar.localPointToGlobal (bar.playPauseButton.getBounds().getCentre()));
        EXPECT_TRUE (bar.getTooltip().isEmpty()) << where;
    }

    bar.removeFromDesktop();
}

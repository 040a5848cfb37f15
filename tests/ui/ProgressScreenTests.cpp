/*
 * Checks the progress screen at two levels: as arithmetic, where a state and the seconds spent in
 * it give a step and a fill, and as pixels, where the component is rendered and its ring, texts,
 * rail and labels are measured. The pixel tests set the screen's fields directly, mostly through
 * enter(), and then render it. Ticks are made by calling timerCallback() by hand, apart from the
 * one test that lets the real timer run. Time runs on the real clock unless a test replaces
 * screen.clock, which it does where the result must not depend on how long a render takes.
 */
#include "service/TranscriptionSession.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UiTestKit.h"
#include "ui/Fonts.h"
#include "ui/Palette.h"
#include "ui/ProgressScreen.h"
#include "tests/ui/ScreenTestHelpers.h"

#include <gtest/gtest.h>

namespace
{
using State = qv::TranscriptionSession::State;

/** The screen in a state entered `seconds` ago. */
void enter (ProgressScreenComponent& screen, int state, double seconds, bool fromYoutube = false, bool fullRun = false)
{
    screen.state = state;
    screen.fromYoutube = fromYoutube;
    screen.fullRun = fullRun;
    // Real time runs on after this, so a render sees slightly more than `seconds`. A test close to
    // a step's boundary has to fix screen.clock as well, after this call.
    screen.stateSinceMs = juce::Time::getMillisecondCounterHiRes() - seconds * 1000.0;
}

} // namespace

// Steps count along the rail: 0 Upload, 1 Analyze, 2 Transcribe, 3 Download. The expected moving
// fills fit an ease-out, 1 - (1 - t)^2 capped at 0.95, with t the share of the step's time gone.
// For the preview of a file at 11.7 s, Transcribe began at 11.667 s and has 23.333 s, so t =
// 0.00143 and the fill is 0.002855.
TEST (ProgressScreen, StepAndFillFollowTheStateAndTheTimeInIt)
{
    struct Case
    {
        // An int, so that the table can also pass a bare number such as 42, which must fall back
        // to step 0 with an empty fill.
        int state;
        double seconds;
        bool youtube, full;
        int step;
        float fill;
    };

    // The processing rows come in pairs around the end of Analyze, a third of the estimate: 35,
    // 45, 55 and 70 s give 11.67, 15, 18.33 and 23.33 s. The row at exactly 15.0 s puts the
    // boundary itself in Transcribe, with a fill of 0.
    const std::vector<Case> cases {
        { State::uploading, 4.0, false, false, 0, 0.75f },
        { State::uploading, 60.0, false, false, 0, 0.95f },     // never full before the session moves on
        { State::uploading, -3.0, false, false, 0, 0.0f },      // a clock step backwards counts as no time
        { State::processing, 11.6, false, false, 1, 0.95f },    // preview of a file: 35 s, analysis to 11.67 s
        { State::processing, 11.7, false, false, 2, 0.002855f },
        { State::processing, 14.9, true, false, 1, 0.95f },     // preview of a link: 45 s
        { State::processing, 15.0, true, false, 2, 0.0f },
        { State::processing, 18.3, false, true, 1, 0.95f },     // full run of a file: 55 s
        { State::processing, 18.4, false, true, 2, 0.003633f },
        { State::processing, 23.3, true, true, 1, 0.95f },      // full run of a link: 70 s
        { State::processing, 23.4, true, true, 2, 0.002855f },
        { State::downloading, 2.0, false, false, 3, 0.75f },
        { State::downloading, 100.0, false, false, 3, 0.95f },
        { State::previewReady, 0.0, false, false, 3, 1.0f },
        { State::done, 500.0, false, true, 3, 1.0f },
        { State::upgrading, 30.0, false, true, 1, 0.0f },
        { State::idle, 30.0, false, false, 0, 0.0f },
        { State::outOfCredits, 30.0, false, false, 0, 0.0f },
        { State::failed, 30.0, false, false, 0, 0.0f },
        { 42, 30.0, false, false, 0, 0.0f },
    };

    for (const auto& c : cases)
    {
        const auto result = qv::progressStepFor (c.state, c.seconds, c.youtube, c.full);
        EXPECT_EQ (result.step, c.step) << c.state << " at " << c.seconds;
        // Fine enough to tell the eased start from a linear one, which would give 0.00143 instead
        // of 0.002855 at 11.7 s.
        EXPECT_NEAR (result.fill, c.fill, 1e-4) << c.state << " at " << c.seconds;
    }
}

TEST (ProgressScreen, ShowsTheActiveStepsHeadingAndDetail)
{
    const auto heading = cvn::uiFont (18.0f, cvn::FontWeight::semiBold);
    const auto detail = cvn::uiFont (13.0f, cvn::FontWeight::regular);

    struct Case
    {
        int state;
        double seconds;
        const char* heading;
        const char* detail;
    };

    // The processing times stay seconds away from the 11.67 s boundary, because the clock runs on
    // while the screen renders.
    const std::vector<Case> cases {
        { State::uploading, 1.0, "Uploading your audio", "Sending your audio securely to Corvane" },
        { State::processing, 1.0, u8"Analyzing the mix…", "Reading the audio and detecting content" },
        { State::processing, 20.0, u8"Transcribing to MIDI…", "Turning pitch, timing & velocity into notes" },
        { State::done, 1.0, u8"Fetching your MIDI…", "Preparing the MIDI and instrument playback" },
        { State::upgrading, 1.0, u8"Analyzing the mix…", "Reading the audio and detecting content" },
    };

    ProgressScreenComponent screen;
    screen.setSize (560, 300); // top = 55

    for (const auto& c : cases)
    {
        enter (screen, c.state, c.seconds);
        const auto image = qvtest::render (screen);

        // The bands hang from top = 300 / 2 - 95 = 55: the heading starts at top + 96 and the
        // detail at top + 124. The other tests use the same offsets, so a change of layout has to
        // move them all.
        const auto headingInk = screentest::inkIn (image, { 0, 151, 560, 24 }, cvn::windowBg);
        const auto detailInk = screentest::inkIn (image, { 0, 179, 560, 18 }, cvn::windowBg);
        // The words are recognised by their width: the ink must be as wide as the expected text in
        // the same font, give or take the blank space at the glyphs' edges.
        EXPECT_NEAR (headingInk.getWidth(), cvn::textWidth (heading, juce::String::fromUTF8 (c.heading)), 4.0) << c.heading;
        EXPECT_NEAR (headingInk.getCentreX(), 280, 3) << c.heading;
        EXPECT_NEAR (detailInk.getWidth(), cvn::textWidth (detail, c.detail), 4.0) << c.detail;
        // The clipped image has its own origin, so the box to search starts at 0, 0 and not at
        // 179.
        EXPECT_TRUE (qvtest::textPresent (image.getClippedImage ({ 0, 179, 560, 18 }), { 0, 0, 560, 18 }, cvn::iconMuted,
                                          20, 16));
    }
}

TEST (ProgressScreen, RailFillsStepsBeforeTheActiveOneAndLabelsThemByPlace)
{
    ProgressScreenComponent screen;
    screen.setSize (560, 300); // rail at y 223, x 50 to 510, segments of 115
    // At 12.0 s Transcribe is 0.333 s into its 23.333 s: t = 0.0143, the fill is 0.0284, and
    // 0.0284 of 115 px is 3.3 px, just under the 4 px minimum checked below.
    enter (screen, State::processing, 12.0); // Transcribe active, its fill just begun
    // Has to follow enter(), since it copies the stateSinceMs set there.
    screen.clock = [at = screen.stateSinceMs + 12000.0] { return at; }; // however long the render takes
    const auto image = qvtest::render (screen);
    const auto railRow = 225;

    // The gradient spans the filled part: halfway along a full segment it shows notePalette[2],
    // near the right end notePalette[3]. In the 4 px fill of Transcribe the middle colour already
    // comes 2 px in, where neighbouring pixels differ a lot, hence the wider tolerance there.
    EXPECT_TRUE (qvtest::isNear (qvtest::pixel (image, 50 + 57, railRow), cvn::notePalette[2], 6)) << "Upload full";
    EXPECT_TRUE (qvtest::isNear (qvtest::pixel (image, 165 + 57, railRow), cvn::notePalette[2], 6)) << "Analyze full";
    EXPECT_TRUE (qvtest::isNear (qvtest::pixel (image, 165 + 112, railRow), cvn::notePalette[3], 8));
    EXPECT_TRUE (qvtest::isNear (qvtest::pixel (image, 280 + 2, railRow), cvn::notePalette[2], 30))
        << "a fill under 4 px is drawn 4 px wide: " << qvtest::pixel (image, 282, railRow).toDisplayString (true);
    EXPECT_EQ (qvtest::pixel (image, 280 + 20, railRow), cvn::progressRail);
    EXPECT_EQ (qvtest::pixel (image, 395 + 57, railRow), cvn::progressRail) << "Download empty";

    // Label colours by place: before, active, after. The brightest pixel of a small label is its
    // colour; its anti-aliased edges blend towards the background.
    const std::vector<std::pair<juce::Rectangle<int>, juce::Colour>> labels {
        { { 50, 234, 115, 16 }, cvn::textSecondary },
        { { 165, 234, 115, 16 }, cvn::textSecondary },
        { { 280, 234, 115, 16 }, cvn::textMain },
        { { 395, 234, 115, 16 }, cvn::footerHint },
    };

    for (const auto& [box, colour] : labels)
        EXPECT_TRUE (qvtest::isNear (screentest::brightestIn (image, box), colour, 14))
            << box.toString() << ": " << screentest::brightestIn (image, box).toDisplayString (true);
}

TEST (ProgressScreen, SmallScreensKeepTheRingAtTheTopAndShrinkTheRail)
{
    ProgressScreenComponent screen;
    enter (screen, State::uploading, 1.0);
    // Centring would give 200 / 2 - 95 = 5, which is less than the smallest top of 8.
    const auto image = qvtest::render (screen, 300, 200); // top stays at 8; rail 280 wide from x 10
    // The ring's track is translucent, so the expected colour is indigo blended over the window's
    // background.
    const auto ring = qvtest::over (cvn::windowBg, cvn::indigo.withAlpha ((juce::uint8) 0x2E));

    EXPECT_TRUE (qvtest::isNear (qvtest::pixel (image, 150 - 33, 8 + 35), ring, 3)) << "the ring's left side";
    EXPECT_TRUE (qvtest::isNear (qvtest::pixel (image, 150 + 4, 9), cvn::accent, 30)) << "the ring's stroke starts at 8";
    EXPECT_EQ (qvtest::pixel (image, 150, 6), cvn::windowBg);

    const auto railRow = 8 + 168 + 2;
    EXPECT_EQ (qvtest::pixel (image, 8, railRow), cvn::windowBg);
    // One second into an upload the fill is still in the first segment, so the far end shows the
    // bare rail. It ends at 10 + 280 = 290, between this probe and the next.
    EXPECT_EQ (qvtest::pixel (image, 288, railRow), cvn::progressRail);
    EXPECT_EQ (qvtest::pixel (image, 292, railRow), cvn::windowBg);
}

TEST (ProgressScreen, BetweenStepChangesATickChangesOnlyTheRingAndTheRail)
{
    ProgressScreenComponent screen;
    screen.setSize (560, 540);
    // Analyze lasts until 11.67 s, so the step and its texts are the same in both renders, and the
    // spinner and the fill are what can differ.
    enter (screen, State::processing, 5.0);

    const auto before = qvtest::render (screen);
    qvtest::pumpFor (40); // the fill moves on with the clock
    screen.timerCallback();
    const auto after = qvtest::render (screen);

    const auto animated = screen.animatedArea();
    auto changed = 0;

    for (int y = 0; y < 540; ++y)
        for (int x = 0; x < 560; ++x)
            if (before.getPixelAt (x, y) != after.getPixelAt (x, y))
            {
                ++changed;
                EXPECT_TRUE (animated.containsPoint ({ x, y })) << x << ", " << y;

                // Stops at the first stray pixel, so that a misplaced area does not report
                // thousands of failures.
                if (! animated.containsPoint ({ x, y }))
                    return;
            }

    // Without this the test would also pass when the tick changed nothing at all.
    EXPECT_GT (changed, 0) << "the spinner turned";
}

TEST (ProgressScreen, ATickRepaintsTheRailOnlyWhileItsFillMoves)
{
    ProgressScreenComponent screen;
    screen.setSize (560, 540);
    screen.setVisible (true);
    auto& repaints = qvtest::recordRepaints (screen);
    const auto top = 540 / 2 - 95;
    const juce::Rectangle<int> railRows (0, top + 166, 560, 8);

    // Two seconds into an upload its fill still moves; after ten minutes it rests at its cap.
    for (const auto& [seconds, moving] : { std::pair { 2.0, true }, std::pair { 600.0, false } })
    {
        enter (screen, State::uploading, seconds);
        qvtest::render (screen);
        // This first tick takes in the newly entered state and may ask for more than a steady tick
        // does. Its requests are cleared, so that those of the second tick alone are judged, after
        // 40 ms in which the fill could move.
        screen.timerCallback();
        qvtest::pumpFor (40);
        repaints.clear();
        screen.timerCallback();

        EXPECT_TRUE (repaints.areas.containsPoint ({ 280, top + 35 })) << seconds << " s: the ring turns";
        EXPECT_EQ (repaints.areas.intersectsRectangle (railRows), moving) << seconds << " s";
        // These rows hold both texts: the heading from top + 96 and the detail down to top + 142.
        EXPECT_FALSE (repaints.areas.intersectsRectangle ({ 0, top + 96, 560, 46 })) << seconds << " s: the texts stay";
    }
}

TEST (ProgressScreen, SpinsOnlyWhileShowingAndKeepsItsAngle)
{
    ProgressScreenComponent screen;
    screen.setSize (400, 300);
    EXPECT_FALSE (screen.isTimerRunning());

    qvtest::showOnDesktop (screen);
    EXPECT_TRUE (screen.isTimerRunning());
    // The angle has to leave zero first, or the later check that it is kept would prove nothing.
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return screen.spinnerAngle > 0.0f; }, 5000));

    screen.setVisible (false);
    EXPECT_FALSE (screen.isTimerRunning());
    const auto angle = screen.spinnerAngle;

    screen.setVisible (true);
    EXPECT_TRUE (screen.isTimerRunning());
    EXPECT_GE (screen.spinnerAngle, angle) << "showing again does not reset the angle";

    screen.removeFromDesktop();

    // One turn is 60 ticks, and the angle wraps past a full turn.
    screen.spinnerAngle = juce::MathConstants<float>::twoPi - 0.01f;
    // From 0.01 short of a full turn, one tick adds 2 pi / 60 = 0.1047, which passes the turn by
    // 0.0947; that remainder is the new angle, not 0.
    screen.timerCallback();
    EXPECT_NEAR (screen.spinnerAngle, juce::MathConstants<float>::twoPi / 60.0f - 0.01f, 1e-4);
}

TEST (ProgressScreen, OnScreenTheHeadingChangesStepWithTheRail)
{
    // The screen as a window shows it: only what the component asked to repaint is painted
    // again, over the backdrop, at the moment the paint happens, which can be after the tick.
    ProgressScreenComponent screen;
    screen.setSize (560, 540);
    screen.setVisible (true);
    qvtest::render (screen); // gives the screen the look-and-feel
    auto& repaints = qvtest::recordRepaints (screen);

    double nowMs = 100000.0;
    screen.clock = [&nowMs] { return nowMs; };

    juce::Image onScreen (juce::Image::ARGB, 560, 540, true);
    // Pixels outside the requested areas keep what an earlier paint left there, as in a real
    // window, so a missing repaint request shows up as stale text.
    const auto paintAsked = [&] (bool everything)
    {
        juce::Graphics g (onScreen);

        if (!everything)
            g.reduceClipRegion (repaints.areas);

        g.fillAll (cvn::windowBg);
        screen.paintEntireComponent (g, false);
        repaints.clear();
    };

    // A preview of a file: Analyze until 11.67 s, then Transcribe.
    screen.state = State::processing;
    screen.stateSinceMs = nowMs - 11000.0;
    paintAsked (true);

    nowMs += 600.0; // 11.6 s: still Analyze; the window paints the ring a moment later
    screen.timerCallback();
    // Now 11.8 s, past the boundary, while the last tick still saw Analyze. A screen that noted
    // its step while painting would find nothing new at the next tick and leave the old heading
    // standing.
    nowMs += 200.0;
    paintAsked (false);

    nowMs += 700.0; // 12.5 s: Transcribe
    screen.timerCallback();
    paintAsked (false);

    const auto top = 540 / 2 - 95;
    const auto heading = cvn::uiFont (18.0f, cvn::FontWeight::semiBold);
    const auto headingInk = screentest::inkIn (onScreen, {0, top + 96, 560, 24}, cvn::windowBg);
    EXPECT_NEAR (headingInk.getWidth(), cvn::textWidth (heading, juce::String::fromUTF8 (u8"Transcribing to MIDI…")),
                 4.0)
        << "the heading still names the previous step";

    // The rail's Transcribe segment has begun to fill, and its label is the active one.
    const auto railRow = top + 168 + 2;
    // At 12.5 s the fill is 0.07 of 115 px, about 8 px, so this pixel lies at the start of the
    // gradient, notePalette[1].
    EXPECT_TRUE (qvtest::isNear (qvtest::pixel (onScreen, 280 + 1, railRow), cvn::notePalette[1], 40));
    EXPECT_TRUE (qvtest::isNear (screentest::brightestIn (onScreen, {280, top + 179, 115, 16}), cvn::textMain, 14));
    EXPECT_TRUE (
        qvtest::isNear (screentest::brightestIn (onScreen, {165, top + 179, 115, 16}), cvn::textSecondary, 14));
}

TEST (ProgressScreen, ANoticeStandsInPlaceOfTheDetail)
{
    ProgressScreenComponent screen;
    screen.setSize (416, 300); // the narrowest window's stage; top = 55
    enter (screen, State::processing, 1.0);
    screen.notice = juce::String::fromUTF8 (u8"Connection to the service lost — trying again (1 of 2)…");
    const auto image = qvtest::render (screen);

    const juce::Rectangle<int> detail{0, 179, 416, 18};
    const auto font = cvn::uiFont (13.0f, cvn::FontWeight::regular);
    // The colour tells a notice from a normal detail, which is drawn in iconMuted.
    EXPECT_TRUE (qvtest::textPresent (image.getClippedImage (detail), {0, 0, 416, 18}, cvn::warnAmber, 20, 16));
    EXPECT_NEAR (screentest::inkIn (image, detail, cvn::windowBg).getWidth(), cvn::textWidth (font, screen.notice), 4.0)
        << "the whole notice fits";

    const auto heading = cvn::uiFont (18.0f, cvn::FontWeight::semiBold);
    EXPECT_NEAR (screentest::inkIn (image, {0, 151, 416, 24}, cvn::windowBg).getWidth(),
                 cvn::textWidth (heading, juce::String::fromUTF8 (u8"Analyzing the mix…")), 4.0)
        << "the step's heading stays";
}

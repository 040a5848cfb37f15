/*
 * Checks the capture card against a CaptureEngine object whose fields the tests write by hand, so
 * no audio has to run. A test sets the state, level or sample count, lets the card catch up
 * through updateFromEngine, its own poll or a direct timer callback, and then reads the card's
 * fields, repaint areas or rendered pixels. The card goes on reading the engine it was built on,
 * so tests that build one declare the engine first, which makes the card go before it.
 */
#include "tests/support/TestSupport.h"
#include "tests/support/UiTestKit.h"
#include "ui/CaptureCard.h"
#include "ui/Palette.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
using State = qv::CaptureState;

juce::String capturing (const char* time)
{
    return juce::String::fromUTF8 (u8"Capturing… ") + time;
}

void setState (qv::CaptureEngine& engine, State state)
{
    // The engine holds its state as an integer, and so does the card, which is why shownState is
    // compared with a cast State further down.
    engine.state = (int) state;
}
} // namespace

TEST (CaptureCard, StatusTexts)
{
    struct Case
    {
        State state;
        juce::int64 samples;
        double rate;
        juce::String status;
    };

    // Samples divided by rate give the seconds: 65 * 44100 at 44100 is 65 s, shown as 1:05.
    // Minutes do not roll over into hours, so 3725 s reads 62:05 (62 * 60 + 5). A rate of zero or
    // NaN must give 0:00, and stopRequested keeps the capturing text.
    const Case cases[] = {
        { State::idle, 0, 44100.0, {} },
        { State::armed, 0, 44100.0, juce::String::fromUTF8 (u8"Press play in your DAW — capture starts automatically") },
        { State::capturing, 65 * 44100, 44100.0, capturing ("1:05") },
        { State::stopRequested, (juce::int64) 3725 * 48000, 48000.0, capturing ("62:05") },
        { State::capturing, 100000, 0.0, capturing ("0:00") },
        { State::capturing, 100000, std::numeric_limits<double>::quiet_NaN(), capturing ("0:00") },
    };

    for (const auto& c : cases)
        EXPECT_EQ (CaptureCardComponent::statusFor ((int) c.state, c.samples, c.rate), c.status) << (int) c.state;
}

TEST (CaptureCard, APollRepaintsOnlyWhatChanged)
{
    qv::CaptureEngine engine;
    engine.sampleRate = 48000.0;
    CaptureCardComponent card (engine);
    card.setSize (500, 300);
    card.setVisible (true);
    // Recording starts after the card is sized and shown, so repaints caused by those steps are
    // not counted.
    auto& repaints = qvtest::recordRepaints (card);

    card.updateFromEngine();
    EXPECT_TRUE (repaints.areas.isEmpty()) << "an idle card";

    setState (engine, State::capturing);
    // 599 s reads 9:59 and the later 600 s reads 10:00, so the text gains a character just where
    // the narrow repaint is tested.
    engine.capturedSamples = 599 * 48000;
    card.updateFromEngine();
    EXPECT_TRUE (repaints.areas.containsRectangle (card.getLocalBounds())) << "a new state";

    repaints.clear();
    card.updateFromEngine();
    EXPECT_TRUE (repaints.areas.isEmpty()) << "the same second";

    // A new second changes no pixel outside the status line, even as the text grows.
    const auto before = qvtest::render (card);
    engine.capturedSamples = 600 * 48000;
    card.updateFromEngine();
    EXPECT_EQ (repaints.areas.getBounds(), card.statusArea());
    const auto after = qvtest::render (card);

    // The repaint area alone cannot show that it was large enough, so the two renders are compared
    // pixel by pixel. One stray pixel settles it, hence the early return.
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 500; ++x)
            if (before.getPixelAt (x, y) != after.getPixelAt (x, y) && ! card.statusArea().contains (x, y))
            {
                ADD_FAILURE() << "changed outside the status line at " << x << ", " << y;
                return;
            }

    repaints.clear();
    card.message = "Could not create the capture file";
    card.updateFromEngine();
    EXPECT_TRUE (repaints.areas.containsRectangle (card.getLocalBounds())) << "a new message";
    setState (engine, State::idle);
}

TEST (CaptureCard, FollowsTheEngineState)
{
    qv::CaptureEngine engine;
    CaptureCardComponent card (engine);
    card.setSize (500, 300);
    qvtest::showOnDesktop (card);

    int changes = 0;
    card.onStateChanged = [&] { ++changes; };
    EXPECT_TRUE (card.armButton.isVisible());
    EXPECT_FALSE (card.blinkTimer.isTimerRunning());
    EXPECT_EQ (card.armButton.getBounds(), juce::Rectangle<int> (185, 202, 130, 38));

    // The card's own poll picks the change up.
    setState (engine, State::armed);
    // updateFromEngine is not called here, so only the card's own timer can bring shownState
    // along, within 2000 ms. The assertion is fatal because the checks below start from the armed
    // state.
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return card.shownState == (int) State::armed; }, 2000));
    EXPECT_EQ (changes, 1);
    EXPECT_FALSE (card.armButton.isVisible());
    EXPECT_TRUE (card.blinkTimer.isTimerRunning());
    EXPECT_EQ (card.blinkTimer.getTimerInterval(), 600);
    EXPECT_TRUE (card.blinkOn);
    // Calling the callback by hand flips the blink phase without waiting out the 600 ms.
    card.blinkTimer.callback();
    EXPECT_FALSE (card.blinkOn);

    // Stale values and a non-zero index make the reset visible: entering capturing has to clear
    // the ring and restart at slot 0. No message loop runs before the checks, so the level timer
    // cannot write a sample in between.
    card.levels.fill (0.5f);
    card.levelWriteIndex = 7;
    setState (engine, State::capturing);
    card.updateFromEngine();
    EXPECT_EQ (changes, 2);
    EXPECT_FALSE (card.blinkTimer.isTimerRunning());
    EXPECT_TRUE (card.levelTimer.isTimerRunning());
    EXPECT_EQ (card.levelTimer.getTimerInterval(), 33);
    EXPECT_EQ (card.levelWriteIndex, 0u);
    EXPECT_EQ (card.levels[50], 0.0f);

    // Stopping freezes the meter.
    engine.level = 0.7f;
    // One sample goes into slot 0 by hand. It has to survive the stop, because the ring is cleared
    // on entering a capture and not on leaving it.
    card.levelTimer.callback();
    setState (engine, State::stopRequested);
    card.updateFromEngine();
    EXPECT_FALSE (card.levelTimer.isTimerRunning());
    EXPECT_EQ (card.levels[0], 0.7f);

    // Re-arming starts in the full blink phase again; the same state seen twice is one change.
    setState (engine, State::armed);
    card.updateFromEngine();
    card.updateFromEngine();
    EXPECT_TRUE (card.blinkOn);
    // Armed, capturing, stopRequested and armed again make four.
    EXPECT_EQ (changes, 4);

    // Not on screen: no level sampling.
    card.removeFromDesktop();
    setState (engine, State::capturing);
    card.updateFromEngine();
    EXPECT_FALSE (card.levelTimer.isTimerRunning());
    setState (engine, State::idle);
}

TEST (CaptureCard, ArmClearsTheMessageFirst)
{
    qv::CaptureEngine engine;
    CaptureCardComponent card (engine);
    card.setSize (500, 300);
    card.message = "Capture failed";

    juce::String messageWhenArmed = "unset";
    int changes = 0;
    card.onStateChanged = [&] { ++changes; };
    card.onArm = [&]
    {
        // Copied inside the callback, since the message must already be gone when onArm runs; a
        // look after the click could not tell the order.
        messageWhenArmed = card.message;
        setState (engine, State::armed);
    };

    qvtest::click (card.armButton);
    EXPECT_EQ (messageWhenArmed, "");
    EXPECT_EQ (card.shownState, (int) State::armed); // shown at once, not at the next poll
    EXPECT_EQ (changes, 1);
    // Gives the card's poll time to meet a state the click has already shown, which must not count
    // as a second change.
    qvtest::pumpFor (400);
    EXPECT_EQ (changes, 1);

    setState (engine, State::idle);
    card.updateFromEngine();
    card.onArm = nullptr;
    card.message = "again";
    qvtest::click (card.armButton);
    EXPECT_TRUE (card.message.isEmpty());
}

TEST (CaptureCard, LevelRingWrapsAndIgnoresNonFiniteLevels)
{
    qv::CaptureEngine engine;
    CaptureCardComponent card (engine);

    // 96 writes fill the ring once and bring the index back to 0, leaving 0 in slot 0 and 1 in
    // slot 1.
    for (int i = 0; i < 96; ++i)
    {
        engine.level = (float) i;
        card.levelTimer.callback();
    }

    EXPECT_EQ (card.levelWriteIndex, 0u);
    engine.level = std::numeric_limits<float>::quiet_NaN();
    card.levelTimer.callback();
    EXPECT_EQ (card.levels[0], 0.0f);
    engine.level = std::numeric_limits<float>::infinity();
    card.levelTimer.callback();
    // Slot 1 held 1 from the first round, so a 0 here proves that infinity was replaced by a zero
    // and the slot not just skipped.
    EXPECT_EQ (card.levels[1], 0.0f);
    EXPECT_EQ (card.levelWriteIndex, 2u);
}

TEST (CaptureCard, MeterBarsClampTheirLevel)
{
    qv::CaptureEngine engine;
    CaptureCardComponent card (engine);
    setState (engine, State::capturing);
    card.updateFromEngine();

    // Width 560: the meter is 520 wide from x 20, centred on y cy + 3 = 153.
    struct Case
    {
        float level;
        juce::Colour bar;
        int halfHeight;
    };

    const auto background = qvtest::over (cvn::windowBg, cvn::recRed.withAlpha ((juce::uint8) 0x0D));

    // For the tall bar, y 131 (153 - 23 + 1) lies inside and y 128 (153 - 23 - 2) outside. A
    // negative level still leaves a thin bar with a half height of 1.
    for (const auto& c : { Case { 2.0f, cvn::notePalette[6], 23 }, Case { -0.5f, cvn::notePalette[0].withAlpha (0.35f), 1 } })
    {
        // Filled after updateFromEngine, because entering capturing clears the ring. With the same
        // level in each slot the result does not depend on the write index.
        card.levels.fill (c.level);
        const auto image = qvtest::render (card, 560, 300);
        const auto expected = qvtest::over (background, c.bar);
        EXPECT_TRUE (qvtest::isNear (qvtest::pixel (image, 282, 153), expected, 4)) << c.level;
        EXPECT_TRUE (qvtest::isNear (qvtest::pixel (image, 282, 153 - c.halfHeight + 1), expected, 8)) << c.level;
        EXPECT_TRUE (qvtest::isNear (qvtest::pixel (image, 282, 153 - c.halfHeight - 2), background, 4)) << c.level;
    }

    setState (engine, State::idle);
}

TEST (CaptureCard, IconBoxFromAHeightOf200)
{
    qv::CaptureEngine engine;
    CaptureCardComponent card (engine);
    const auto tileFill = qvtest::over (qvtest::over (cvn::windowBg, cvn::entryCardFill), cvn::indigo.withAlpha ((juce::uint8) 0x1F));

    // At 200 the block is 180 high and starts at 16 (the tile's top); at 199 it is 115 high.
    auto image = qvtest::render (card, 500, 200);
    EXPECT_TRUE (qvtest::isNear (qvtest::pixel (image, 250 - 20, 16 + 4), tileFill, 3));
    image = qvtest::render (card, 500, 199);
    EXPECT_FALSE (qvtest::isNear (qvtest::pixel (image, 250 - 20, 16 + 4), tileFill, 3));

    card.setSize (500, 150);
    // The number fits a 115 high block centred in 150: it starts at 17 and ends at 132, and a 38
    // high button ending there starts at 94.
    EXPECT_EQ (card.armButton.getY(), 94);
}

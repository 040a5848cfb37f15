// A paid run's MIDI that comes late, or not at the first try, against localhub: the window ends on
// the result of the one conversion paid for, never on an offer to pay again.
#include "tests/editor/EditorTestSupport.h"
#include "tests/editor/WindowFixture.h"
#include "ui/Palette.h"

using namespace qvtest;

namespace
{
using State = qv::TranscriptionSession::State;

const auto stillPreparing = juce::String::fromUTF8 (u8"The MIDI is still being prepared\u2026");

class PaidDownloadWindow : public WindowFixture
{
protected:
    void SetUp() override { ASSERT_TRUE (hub.isRunning()); }

    /** A window signed in as Ada, past the welcome, its session polling and asking again often
        enough for a run to end within a test. */
    QuavrelEditor& openForAPaidRun (int firstRetryGapMs)
    {
        auto& window = openSignedIn();
        window.onboarding.onDone();
        processor->session.pollIntervalMs = 40;
        processor->session.downloadRetryFirstGapMs = firstRetryGapMs;
        return window;
    }

    qv::ConversionOptions piano() const
    {
        auto options = processor->getOptions();
        options.appName = "pianozeph";
        return options;
    }

    /** The run's result on screen: the roll with its notes, the drag-out card, the result's footer. */
    void expectResultShown (QuavrelEditor& window)
    {
        EXPECT_TRUE (window.pianoRoll.isVisible());
        EXPECT_FALSE (window.pianoRoll.notes.empty());
        EXPECT_TRUE (window.dragOutCard.isVisible());
        EXPECT_FALSE (window.errorScreen.isVisible());
        EXPECT_EQ (window.footer.footerMode, 6);
    }
};
} // namespace

TEST_F (PaidDownloadWindow, AMidiLateBeyondTheClientsWaitStillEndsOnTheResult)
{
    auto& window = openForAPaidRun (200);
    auto& session = processor->session;

    // Not ready for longer than the client's own wait of about twelve seconds.
    for (const auto* type : {"separatedMidi", "midi", "midiNonQuantified"})
        hub.control ("POST", "/__localhub/artifacts/late",
                     juce::String (R"({"type": ")") + type + R"(", "ms": 20000})");

    const auto wav = writeToneWav (home.tempDir().getChildFile ("take.wav"), {{440.0, 0.5}, {523.25, 0.5}});
    session.start (wav, "Late take", piano(), false);

    // While it waits, the progress screen says why.
    ASSERT_TRUE (pumpUntil ([&] { return window.progressScreen.notice == stillPreparing; }, 60000))
        << session.statusMessage;
    EXPECT_TRUE (window.progressScreen.isVisible());

    for (const auto size : {juce::Point<int> (560, 540), juce::Point<int> (460, 420)})
    {
        window.setSize (size.x, size.y);
        // The notice is painted in its own colour, which the screen's steps never use.
        const auto area = window.getLocalArea (&window.progressScreen, window.progressScreen.getLocalBounds());
        EXPECT_GT (countNear (render (window), area, cvn::warnAmber, 30), 20) << size.toString();
        keepRender (window, "late-midi-still-preparing-" + juce::String (size.x) + "x" + juce::String (size.y));
    }

    ASSERT_TRUE (pumpUntil ([&] { return session.state != State::downloading; }, 90000));
    ASSERT_EQ (session.state, State::done) << session.statusMessage;
    expectResultShown (window);
    EXPECT_EQ (requestsEndingWith ("/conversion-app-create").size(), 1);
    EXPECT_EQ (hub.credits ("ada@example.com"), 99);
}

TEST_F (PaidDownloadWindow, TryAgainAfterAPaidYoutubeRunsDownloadFailedDownloadsItAgain)
{
    auto& window = openForAPaidRun (100);
    auto& session = processor->session;

    // The download keeps failing while the service says the conversion is completed; then the
    // status goes unanswered once, which ends the run.
    hub.fault ("GET", "/api/conversion/*/dl-signed-url", R"({"status": 500, "times": -1})");
    session.startFromYouTube ("https://www.youtube.com/watch?v=lhShortTune", "Short tune", piano(), false, 8.0);
    ASSERT_TRUE (pumpUntil ([&] { return session.statusMessage == stillPreparing; })) << session.statusMessage;
    hub.fault ("GET", "/api/conversion/*", R"({"status": 503, "times": 1})");
    ASSERT_TRUE (pumpUntil ([&] { return session.state == State::failed; }));

    EXPECT_TRUE (window.errorScreen.isVisible());
    EXPECT_EQ (window.footer.footerMode, 10);
    EXPECT_TRUE (session.canDownloadAgain());

    hub.clearFaults();
    hub.clearJournal();
    window.footer.onTryAgain();
    ASSERT_TRUE (pumpUntil ([&] { return session.state != State::downloading; }));

    ASSERT_EQ (session.state, State::done) << session.statusMessage;
    expectResultShown (window);
    EXPECT_TRUE (requestsEndingWith ("/conversion-app-create").isEmpty());
    EXPECT_TRUE (requestsEndingWith ("/convert-yt-to-mp3").isEmpty());
    EXPECT_EQ (hub.credits ("ada@example.com"), 99);
}

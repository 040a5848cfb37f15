/*
 * Tests what a session does when a conversion is finished but its MIDI can't be downloaded yet. A
 * scripted service takes the place of the hub: it lets a run reach the download, fails as many
 * downloads as a test asks for, and then answers the status request in the way the test has
 * chosen. The fixture connects it to a session with short waits and records each state change with
 * its message. Tests judge a run by those records, the session's final state and the request
 * counters in the service. The counters last as long as the fixture, so a test that loops over
 * several runs sets back the ones it depends on.
 */
#include "service/TranscriptionSession.h"

#include "tests/support/TestSupport.h"
#include "tests/ui/ScriptedApiClient.h"

#include <gtest/gtest.h>

namespace
{
using State = qv::TranscriptionSession::State;

juce::String utf8 (const char* text) { return juce::String (juce::CharPointer_UTF8 (text)); }

// These texts are compared whole with what the session reports, so they have to match its wording
// to the last character, including the ellipsis written as UTF-8 bytes.
const auto stillPreparing = utf8 ("The MIDI is still being prepared\xe2\x80\xa6");
const juce::String gone ("The service no longer has this transcription");
const juce::String notReady ("Invalid download (status 404)");

// The answers fetchStatus can be told to give. With noAnswer both ok and notFound stay false,
// which is how a request that got no reply differs from a service that says the conversion is
// gone.
enum class Status
{
    completed,
    processing,
    notFound,
    noAnswer
};

/** A service whose run goes straight to a finished conversion; the MIDI download fails
    failingDownloads times, and the status asked after a failed download answers afterFailure. */
class LateMidiService : public qvtest::ScriptedApiClient
{
public:
    int failingDownloads = 0;
    Status afterFailure = Status::completed;
    Status whilePolling = Status::completed;
    juce::String account = "user-1";
    bool triggerExpired = false;
    // downloads is more than a count: fetchStatus and downloadMidi choose their answer by it. A
    // test that starts another run on the same service has to set it back to 0, or that run starts
    // out as if a download had already been tried.
    int creates = 0, downloads = 0, statusRequests = 0;

    // The account can change while the token stays the same, which lets a test switch users in the
    // middle of a run. Without a token there is no account.
    juce::String accountId() const override { return token.isEmpty() ? juce::String() : account; }

    void createConversion (const juce::String&, const qv::ConversionOptions&,
                           std::function<void (qv::CreateResult)> callback) override
    {
        ++creates;
        qv::CreateResult result;
        result.ok = true;
        // Each create gives a new id, cnv000001, then cnv000002, so an unwanted second conversion
        // shows in the id as well as in the count.
        result.conversionId = "cnv00000" + juce::String (creates);
        later (std::move (callback), result);
    }

    void uploadAudio (const juce::String&, const juce::File&, std::function<void (qv::UploadResult)> callback) override
    {
        qv::UploadResult result;
        result.ok = true;
        later (std::move (callback), result);
    }

    void convertYoutubeToMp3 (const juce::String&, const juce::String&, bool,
                              std::function<void (qv::YoutubeConvertResult)> callback) override
    {
        qv::YoutubeConvertResult result;
        result.ok = true;
        later (std::move (callback), result);
    }

    void triggerTranscription (const juce::String&, std::function<void (qv::TriggerResult)> callback) override
    {
        qv::TriggerResult result;
        // A trigger that failed with status 401 is what the session takes as an expired sign-in.
        result.outcome = triggerExpired ? qv::TriggerResult::failed : qv::TriggerResult::started;
        result.httpStatus = triggerExpired ? 401 : 200;
        later (std::move (callback), result);
    }

    void fetchStatus (const juce::String&, std::function<void (qv::StatusResult)> callback) override
    {
        ++statusRequests;
        // The first download attempt is the dividing line: before it the session is polling for
        // the result, after it the session is asking why the download failed. Each phase has its
        // own scripted answer.
        const auto answer = downloads > 0 ? afterFailure : whilePolling;
        qv::StatusResult result;
        result.ok = answer == Status::completed || answer == Status::processing;
        result.notFound = answer == Status::notFound;
        result.status = answer == Status::completed ? "completed" : answer == Status::processing ? "processing" : "";
        result.keyObject = answer == Status::completed ? "midi/result.mid" : "";
        later (std::move (callback), result);
    }

    void downloadMidi (const juce::String&, const juce::String&,
                       std::function<void (qv::DownloadResult)> callback) override
    {
        qv::DownloadResult result;

        // The count goes up before the comparison. With failingDownloads at 5, attempts 1 to 5
        // fail and the sixth succeeds.
        if (++downloads <= failingDownloads)
        {
            result.httpStatus = 404;
            result.error = notReady;
        }
        else
        {
            result.ok = true;
            // The length is given because the data contains zero bytes, at which a plain C string
            // would end. The 14 bytes are one MIDI header: the four letters, a four-byte length of
            // 6 and six bytes of content.
            result.data.append ("MThd\0\0\0\6\0\0\0\1\1\xe0", 14);
        }

        later (std::move (callback), result);
    }
};

class SessionDownload : public ::testing::Test
{
protected:
    // The order matters. The session holds a reference to the service, so the service must be
    // built before it and destroyed after it, and the temporary home outlasts both.
    qvtest::TempHome home;
    LateMidiService service;
    qv::TranscriptionSession session{service};
    std::vector<std::pair<State, juce::String>> states;

    void SetUp() override
    {
        service.setToken ("token");
        session.pollIntervalMs = 20;
        session.downloadRetryFirstGapMs = 20;
        session.downloadRetryLongestGapMs = 80;
        session.onStateChanged = [this] (State s, juce::String message) { states.emplace_back (s, message); };
    }

    // The recording is never written to disk here: the scripted upload ignores the file it is
    // given. The duration is passed in with both kinds of run.
    void startRun (bool preview, bool fromYoutube = false)
    {
        qv::ConversionOptions options;
        options.appName = "pianozeph";

        if (fromYoutube)
            session.startFromYouTube ("https://youtu.be/lhShortTune", "Tune", options, preview, 8.0);
        else
            session.start (home.tempDir().getChildFile ("take.wav"), "Take", options, preview, 2.0);
    }

    // Looks at the current state only. A test that reuses the session therefore has to start the
    // next run first, or the end of the last run would satisfy it at once.
    bool waitForFinal()
    {
        return qvtest::pumpUntil (
            [this] {
                return session.state == State::done || session.state == State::failed ||
                       session.state == State::previewReady;
            });
    }

    bool said (const juce::String& message) const
    {
        return std::any_of (states.begin(), states.end(), [&] (const auto& s) { return s.second == message; });
    }
};
} // namespace

TEST_F (SessionDownload, APaidRunsLateMidiIsAskedForAgainWithAGrowingGapUntilItComes)
{
    for (const auto fromYoutube : {false, true})
    {
        SCOPED_TRACE (fromYoutube ? "YouTube run" : "file run");
        service.creates = service.downloads = 0;
        service.failingDownloads = 5;
        states.clear();
        // The log keeps growing across both rounds. Only lines added from here on are examined, or
        // the second round would pass on the gaps logged by the first.
        const auto logBefore = home.logLines().size();

        startRun (false, fromYoutube);
        ASSERT_TRUE (waitForFinal());

        EXPECT_EQ (session.state, State::done) << session.statusMessage;
        // Five scripted failures and the attempt that succeeds.
        EXPECT_EQ (service.downloads, 6);
        EXPECT_EQ (service.creates, 1) << "the same conversion, never a new one";
        EXPECT_TRUE (said (stillPreparing));
        EXPECT_FALSE (said (notReady));

        // Doubling from the first gap, then held at the longest.
        auto lines = home.logLines();
        lines.removeRange (0, logBefore);
        const auto log = lines.joinIntoString ("\n");

        // The gaps double from 20 to 40 to 80. The next would be 160, but the longest gap set in
        // the fixture holds it at 80.
        for (const auto gap : {20, 40, 80, 80, 80})
            EXPECT_TRUE (log.contains ("asking again in " + juce::String (gap) + " ms")) << gap;

        EXPECT_FALSE (log.contains ("asking again in 160 ms"));
    }
}

TEST_F (SessionDownload, AFailedDownloadEndsByWhatTheServiceSaysOfTheConversion)
{
    struct Case
    {
        const char* name;
        bool preview;
        Status afterFailure;
        const juce::String message;
        bool canDownloadAgain;
    };

    // For a paid run the status after the failed download decides. If the conversion is gone,
    // there is nothing left to fetch; if the service doesn't answer or shows no result, the run
    // fails but the download can be tried again by hand.
    const Case cases[] = {
        // A preview cost nothing: the client's own short wait is all it gets.
        {"preview", true, Status::completed, notReady, false},
        {"paid, conversion gone", false, Status::notFound, gone, false},
        {"paid, status unanswered", false, Status::noAnswer, notReady, true},
        {"paid, no result on the service", false, Status::processing, notReady, true},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Without this reset the polling of the next run would already get its afterFailure
        // answer, and a notFound case would end before any download was tried.
        service.downloads = service.statusRequests = 0;
        service.failingDownloads = 1;
        service.afterFailure = c.afterFailure;
        states.clear();

        startRun (c.preview);
        ASSERT_TRUE (waitForFinal());

        EXPECT_EQ (session.state, State::failed);
        EXPECT_EQ (session.statusMessage, c.message);
        // None of these endings asks for the file a second time by itself, so the message about
        // the MIDI still being prepared must not appear either.
        EXPECT_EQ (service.downloads, 1);
        EXPECT_FALSE (said (stillPreparing));
        EXPECT_EQ (session.canDownloadAgain(), c.canDownloadAgain);
    }
}

TEST_F (SessionDownload, TryAgainDownloadsTheSameConversionForItsOwnAccountOnly)
{
    service.failingDownloads = 1;
    service.afterFailure = Status::noAnswer;
    startRun (false);
    ASSERT_TRUE (waitForFinal());
    ASSERT_TRUE (session.canDownloadAgain()) << session.statusMessage;
    const auto id = session.conversionId;

    // Another account signed in meanwhile: not its conversion to fetch.
    service.account = "user-2";
    // The account is compared when the question is asked, not remembered from when the run failed,
    // so the answer changes with the sign-in.
    EXPECT_FALSE (session.canDownloadAgain());
    // Called in spite of the refusal above, because the method has to guard itself. The state and
    // the download count must stay as they were.
    session.downloadAgain();
    EXPECT_EQ (session.state, State::failed);
    EXPECT_EQ (service.downloads, 1);

    service.account = "user-1";
    states.clear();
    session.downloadAgain();
    ASSERT_TRUE (waitForFinal());

    EXPECT_EQ (session.state, State::done) << session.statusMessage;
    EXPECT_EQ (session.conversionId, id);
    EXPECT_EQ (service.creates, 1);
    EXPECT_EQ (service.downloads, 2);
    // The list was cleared before the retry, so this is its first step: it goes straight to the
    // download, with no upload and no trigger.
    EXPECT_EQ (states.front().first, State::downloading);
    EXPECT_TRUE (juce::File (session.fullMidiPath).loadFileAsString().startsWith ("MThd"));
    // Once the file is there, the offer to download again is withdrawn.
    EXPECT_FALSE (session.canDownloadAgain());
}

TEST_F (SessionDownload, CancelStopsTheWaitForALateMidi)
{
    service.failingDownloads = 1000;
    // First and longest gap are equal, so every wait is 200 ms, long enough for the cancel to fall
    // inside one.
    session.downloadRetryFirstGapMs = session.downloadRetryLongestGapMs = 200;
    startRun (false);
    ASSERT_TRUE (qvtest::pumpUntil ([this] { return session.statusMessage == stillPreparing; }));

    session.cancel();
    EXPECT_EQ (session.state, State::idle);
    const auto downloads = service.downloads;

    // Timers fire in the order they are due: once this one has, the retry would have too.
    auto passed = std::make_shared<bool> (false);
    // 600 ms is three of the 200 ms gaps. The flag is shared with the timer, so it still exists if
    // an assertion ends the test before the timer fires.
    juce::Timer::callAfterDelay (600, [passed] { *passed = true; });
    ASSERT_TRUE (qvtest::pumpUntil ([passed] { return *passed; }));
    EXPECT_EQ (service.downloads, downloads);
    EXPECT_EQ (session.state, State::idle);
}

TEST_F (SessionDownload, AConversionTheServiceNoLongerHasEndsTheWaitAtOnce)
{
    // The deadline stays far away: only the 404 can end the run.
    session.timeoutMs = 900000;

    for (const auto followed : {false, true})
    {
        SCOPED_TRACE (followed ? "followed after an expiry" : "new run");
        // The first round meets the missing conversion while it polls a new run. The second ends
        // at a 401 from the trigger and meets it only when the run is followed afterwards.
        service.whilePolling = followed ? Status::processing : Status::notFound;
        service.triggerExpired = followed;
        startRun (false);
        ASSERT_TRUE (waitForFinal());

        if (followed)
        {
            ASSERT_TRUE (session.canFollowAfterExpiry()) << session.statusMessage;
            // Switched between the expiry and the follow, so that it is the follow's own polling
            // that learns the conversion is gone.
            service.whilePolling = Status::notFound;
            session.followAfterExpiry();
            ASSERT_TRUE (waitForFinal());
        }

        EXPECT_EQ (session.state, State::failed);
        EXPECT_EQ (session.statusMessage, gone);
        // No download was tried, so the answers came from whilePolling and the ending belongs to
        // the polling, not to a failed download.
        EXPECT_EQ (service.downloads, 0);
        EXPECT_FALSE (session.canDownloadAgain());
    }
}

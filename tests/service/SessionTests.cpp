/*
 * Runs a TranscriptionSession through whole conversions, from start to a saved MIDI file, a
 * refusal, a cancel or a failure. Most tests use a real ApiClient against Localhub, a local
 * service that can be told to fail, delay or hold chosen requests and that keeps a journal of what
 * it was asked. The fixture signs in, shortens the waits and records every state, duration and
 * credit report. Tests usually arrange a fault, start a run, pump the message loop until a state
 * is reached, and then compare the records, the journal, the log and the files on disk. Where
 * timing must be exact or a reader has to get stuck, scripted clients and formats replace the hub.
 */
#include "core/Instruments.h"
#include "plugin/PluginProcessor.h"
#include "core/UserFolders.h"
#include "service/ApiClient.h"
#include "service/TranscriptionSession.h"

#include "tests/support/HeldAudioFormat.h"
#include "tests/support/Localhub.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/ScriptedApiClient.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace
{
using State = qv::TranscriptionSession::State;

juce::String utf8 (const char* text) { return juce::String (juce::CharPointer_UTF8 (text)); }

qv::ConversionOptions optionsFor (const char* appName)
{
    qv::ConversionOptions options;
    options.appName = appName;
    return options;
}

bool startsWithMidiHeader (const juce::File& file)
{
    juce::MemoryBlock bytes;
    // The size is checked first, so a short or empty file is never compared past its end. A file
    // that is missing or can't be read counts as having no header.
    return file.loadFileAsData (bytes) && bytes.getSize() > 4 && std::memcmp (bytes.getData(), "MThd", 4) == 0;
}

class SessionTest : public ::testing::Test
{
protected:
    qvtest::TempHome home;
    qvtest::Localhub hub;
    // The client needs the hub's address and the session needs the client, so the three are
    // declared in this order. They are destroyed in the reverse order, the session first.
    qv::ApiClient api { hub.hubUrl() };
    qv::TranscriptionSession session { api };
    std::vector<std::pair<State, juce::String>> states;
    std::vector<double> durations;
    std::vector<int> credits;
    juce::File wav;

    void SetUp() override
    {
        signIn ("ada@example.com");
        // Short intervals keep runs fast. Tests that count polls over a stretch of time rely on
        // this 40 ms.
        session.pollIntervalMs = 40;
        session.retryDelayMs = 40;
        session.onStateChanged = [this] (State s, juce::String message) { states.emplace_back (s, message); };
        session.onDurationKnown = [this] (double seconds) { durations.push_back (seconds); };
        session.onCreditsChanged = [this] (int c) { credits.push_back (c); };
        // Four tones of half a second make the 2.0 seconds that tests expect the session to
        // measure.
        wav = qvtest::writeToneWav (home.tempDir().getChildFile ("melody.wav"),
                                    { { 261.63, 0.5 }, { 329.63, 0.5 }, { 392.0, 0.5 }, { 523.25, 0.5 } });
    }

    void signIn (const juce::String& email)
    {
        // Each call fetches a token from the hub, so signing in again also recovers from a token
        // that was revoked or forgotten by the hub.
        api.setToken (hub.tokenFor (email));
    }

    // Looks at the current state, not at the recorded ones. A test that waits for a passing state
    // such as processing therefore needs something that keeps the run there, often a held trigger.
    bool waitForState (State s, int timeoutMs = 30000)
    {
        return qvtest::pumpUntil ([this, s] { return session.state == s; }, timeoutMs);
    }

    // Idle is not among these states, so a run that is cancelled or given up never satisfies this
    // wait. Call it after the next run has started, since the end of the previous run satisfies it
    // too.
    bool waitForFinal (int timeoutMs = 30000)
    {
        return qvtest::pumpUntil ([this]
                                  {
                                      return session.state == State::previewReady || session.state == State::done
                                             || session.state == State::failed || session.state == State::outOfCredits;
                                  },
                                  timeoutMs);
    }

    // Repeated states are kept, because a second uploading or processing step is exactly what
    // several tests look for.
    std::vector<State> stateOrder() const
    {
        std::vector<State> order;

        for (const auto& [s, m] : states)
            order.push_back (s);

        return order;
    }

    juce::String logText() const { return home.logLines().joinIntoString ("\n"); }

    // Counts requests whose path begins with pathStart. Status -2 accepts any outcome, while 0
    // finds requests still waiting for an answer. The closing slash in "/api/conversion/" matters:
    // it matches status and download requests but not "/api/conversion-app-create".
    int journalCount (const juce::String& method, const juce::String& pathStart, int status = -2)
    {
        int count = 0;
        const auto entries = hub.journal();

        for (int i = 0; i < entries.size(); ++i)
            if (entries[i]["method"].toString() == method && entries[i]["path"].toString().startsWith (pathStart)
                && (status == -2 || (int) entries[i]["status"] == status))
                ++count;

        return count;
    }

    /** A trigger long-poll that the hub is still answering (it holds it until the client hangs up). */
    bool triggerStillOpen() { return journalCount ("POST", "/api/modal/audio-conversion", 0) > 0; }

    // With process true the hub finishes the conversion although the trigger request stays open.
    // With false the run stays in processing until something else ends it.
    void holdTrigger (bool process) { hub.holdTriggers (true, process); }
    void releaseTriggerHold() { hub.holdTriggers (false); }
};
} // namespace

TEST (SessionStateNames, AreTheFixedTable)
{
    const char* names[] = { "idle", "uploading", "processing", "downloading", "previewReady",
                            "upgrading", "outOfCredits", "done", "failed" };

    // stateName is asked by number, so this pins the order of the states as well as their names.
    // Reordering them would change what the log says.
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ (qv::TranscriptionSession::stateName (i), names[i]);

    EXPECT_EQ (qv::TranscriptionSession::stateName (9), "?");
    // Numbers outside the table on either side give "?" instead of reading beyond it.
    EXPECT_EQ (qv::TranscriptionSession::stateName (-1), "?");
}

TEST_F (SessionTest, FullRunFromAWavFileEndsDoneWithTheMidiAndCredits)
{
    // The transcription finishes while its trigger long-poll is still held: the poll finds the
    // result, and the held request must be let go.
    holdTrigger (true);

    // No duration is passed, so the session has to measure the file itself. The title holds
    // characters that a file name can't.
    session.start (wav, "Scale: C/E?", optionsFor ("pianozeph"), false);
    ASSERT_TRUE (waitForState (State::done));

    // Uploading appears twice because two steps share the state: creating the conversion, then
    // sending the audio. Only the messages tell them apart.
    EXPECT_EQ (stateOrder(), (std::vector<State> { State::uploading, State::uploading, State::processing,
                                                  State::downloading, State::done }));
    EXPECT_EQ (states[0].second, utf8 ("Starting transcription\xe2\x80\xa6"));
    EXPECT_EQ (states[1].second, utf8 ("Uploading audio\xe2\x80\xa6"));
    EXPECT_EQ (states[2].second, utf8 ("Transcribing\xe2\x80\xa6"));
    EXPECT_EQ (states[3].second, utf8 ("Downloading MIDI\xe2\x80\xa6"));
    EXPECT_EQ (states[4].second, utf8 ("MIDI ready \xe2\x80\x94 drag it into your DAW"));
    EXPECT_EQ (session.isFull, 1);

    const auto id = session.conversionId;
    // The conversion id names the folder and the title, made legal, names the file. Two runs with
    // the same title therefore don't overwrite each other.
    const auto expected = qv::privateTempRoot().getChildFile (id).getChildFile (
        juce::File::createLegalFileName ("Scale: C/E?") + "-piano.mid");
    EXPECT_EQ (session.fullMidiPath, expected.getFullPathName());
    EXPECT_TRUE (startsWithMidiHeader (expected));
    // A full run must not fill in the preview's path.
    EXPECT_EQ (session.previewMidiPath, "");

    // Once when the service took the credit with the conversion, once at the end.
    ASSERT_TRUE (qvtest::pumpUntil ([this] { return credits.size() == 2 && !durations.empty(); }));
    EXPECT_EQ (credits, (std::vector<int>{99, 99}));
    // The session's own measurement of the file. It arrives apart from the state changes, which is
    // why the wait above includes it.
    EXPECT_NEAR (durations[0], 2.0, 0.01);
    EXPECT_NEAR (session.durationSeconds, 2.0, 0.01);

    // The client gave up the long-poll that the hub still holds, and said so.
    ASSERT_TRUE (qvtest::pumpUntil ([this] { return ! triggerStillOpen(); }));
    // The log line shows that the client let go of the request, rather than the hub answering it
    // in the end.
    EXPECT_TRUE (logText().contains ("api: trigger released (conv " + id + ")"));

    const auto log = logText();
    const auto dash = utf8 (" \xe2\x80\x94 ");
    EXPECT_TRUE (log.contains ("session: start piano / solo (full)"));
    // The first uploading line carries no conversion id, because the conversion doesn't exist yet.
    // Every later line of the run names it.
    EXPECT_TRUE (log.contains ("session: uploading" + dash + utf8 ("Starting transcription\xe2\x80\xa6")));
    EXPECT_TRUE (log.contains ("session: uploading (conv " + id + ")" + dash + utf8 ("Uploading audio\xe2\x80\xa6")));
    EXPECT_TRUE (log.contains ("session: processing (conv " + id + ")"));
    EXPECT_TRUE (log.contains ("session: downloading (conv " + id + ")"));
    EXPECT_TRUE (log.contains ("session: done (conv " + id + ")" + dash + utf8 ("MIDI ready \xe2\x80\x94 drag it into your DAW")));

    // The quantized rendering of the same conversion, fetched once, then found on disk.
    EXPECT_EQ (session.quantizedMidiFileForCurrent(), juce::File());
    int calls = 0;
    bool ok = false;
    juce::File quantized;
    // Waits for the answer before the captured variables go out of scope. They are captured by
    // reference, so a callback arriving after the test would write to dead stack memory.
    session.fetchQuantizedMidi ([&] (bool success, juce::File file)
    {
        ++calls;
        ok = success;
        quantized = file;
    });
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return calls > 0; }));
    EXPECT_TRUE (ok);
    // The quantized file sits beside the raw one and differs only in its suffix, so both can exist
    // for one conversion.
    EXPECT_EQ (quantized, expected.getSiblingFile (juce::File::createLegalFileName ("Scale: C/E?") + "-piano-quantized.mid"));
    EXPECT_TRUE (startsWithMidiHeader (quantized));
    EXPECT_EQ (session.quantizedMidiFileForCurrent(), quantized);

    bool synchronous = false;
    // With the file already on disk the callback runs inside the call. Nothing is pumped before
    // the check below, so an answer that came later would fail it.
    session.fetchQuantizedMidi ([&] (bool success, juce::File file) { synchronous = success && file == quantized; });
    EXPECT_TRUE (synchronous);
    EXPECT_EQ (session.state, State::done);
}

TEST_F (SessionTest, PreviewThenUnlockedInFull)
{
    // The empty title exercises both naming rules for an empty stem, the raw one and the quantized
    // one.
    session.start (wav, "", optionsFor ("guitarzeph"), true);
    ASSERT_TRUE (waitForFinal());
    ASSERT_EQ (session.state, State::previewReady) << session.statusMessage;

    EXPECT_EQ (states[2].second, utf8 ("Transcribing preview (first 30 seconds)\xe2\x80\xa6"));
    EXPECT_EQ (states.back().second, utf8 ("Free preview ready \xe2\x80\x94 first 30 seconds"));
    EXPECT_TRUE (logText().contains ("session: start guitar / solo (preview)"));

    // An empty title gives a result name that starts with "-".
    const auto previewId = session.conversionId;
    EXPECT_EQ (session.previewConversionId, previewId);
    const auto previewFile = qv::privateTempRoot().getChildFile (previewId).getChildFile ("-guitar.mid");
    EXPECT_EQ (session.previewMidiPath, previewFile.getFullPathName());
    EXPECT_TRUE (startsWithMidiHeader (previewFile));
    // A free preview takes no credit, so no balance is reported. The two reports at the end of the
    // test therefore belong to the unlock.
    EXPECT_TRUE (credits.empty());

    // ...while its quantized rendering falls back to "transcription".
    EXPECT_EQ (session.quantizedMidiPathFor (previewId).getFileName(), "transcription-guitar-quantized.mid");

    // Cleared so that the order checked below covers the unlock and not the preview before it.
    states.clear();
    session.requestFull();
    ASSERT_TRUE (waitForFinal());
    ASSERT_EQ (session.state, State::done) << session.statusMessage;

    // There is no uploading step: the service still has the audio from the preview and converts it
    // in full.
    EXPECT_EQ (stateOrder(), (std::vector<State> { State::upgrading, State::processing, State::downloading, State::done }));
    EXPECT_EQ (states[0].second, utf8 ("Transcribing full track\xe2\x80\xa6"));
    // Unlocking makes a new conversion with its own id and folder, which is why the preview's file
    // can stay where it is.
    EXPECT_NE (session.conversionId, previewId);
    EXPECT_EQ (session.unlockedFullConversionId, "");
    EXPECT_EQ (session.fullMidiPath,
               qv::privateTempRoot().getChildFile (session.conversionId).getChildFile ("-guitar.mid").getFullPathName());
    EXPECT_TRUE (startsWithMidiHeader (juce::File (session.fullMidiPath)));
    EXPECT_TRUE (previewFile.existsAsFile()) << "the preview stays where it was";
    ASSERT_TRUE (qvtest::pumpUntil ([this] { return credits.size() == 2; }));
    EXPECT_EQ (credits, (std::vector<int>{99, 99}));
}

TEST_F (SessionTest, YoutubeRunLetsTheServiceFetchTheAudio)
{
    session.startFromYouTube ("https://www.youtube.com/watch?v=lhShortTune", "Localhub Short Tune",
                              optionsFor ("bandzeph"), false, 8.0);
    ASSERT_TRUE (waitForFinal());
    ASSERT_EQ (session.state, State::done) << session.statusMessage;

    // One uploading step instead of the two of a file run, since there is no audio to send from
    // here.
    EXPECT_EQ (stateOrder(), (std::vector<State> { State::uploading, State::processing, State::downloading, State::done }));
    EXPECT_EQ (states[0].second, utf8 ("Preparing\xe2\x80\xa6"));
    EXPECT_EQ (states[1].second, utf8 ("Fetching from YouTube and transcribing\xe2\x80\xa6"));
    EXPECT_EQ (session.durationSeconds, 8.0);
    // The duration came in with the link, so the session takes it as it is and has nothing to
    // report as newly measured.
    EXPECT_TRUE (durations.empty());
    EXPECT_TRUE (logText().contains ("youtube: known duration 8.0 s"));
    EXPECT_TRUE (startsWithMidiHeader (
        qv::privateTempRoot().getChildFile (session.conversionId).getChildFile ("Localhub Short Tune-band.mid")));
    // The journal confirms the route: no upload address was asked for, and one request told the
    // service to fetch the audio.
    EXPECT_EQ (journalCount ("GET", "/api/upload-signed-url"), 0);
    EXPECT_EQ (journalCount ("POST", "/api/convert-yt-to-mp3"), 1);
}

TEST_F (SessionTest, RefusedForCreditsOrPlan)
{
    // Adds one account with credits whose plan covers the piano app alone, so that a refusal by
    // plan can be told from a refusal by balance. "replace": false keeps the accounts the hub
    // already has, which the other cases use.
    hub.control ("POST", "/__localhub/accounts",
                 R"({"replace": false, "accounts": [{"email": "cy@example.com", "password": "pw", "credits": 5, "coverage": ["pianozeph"]}]})");

    struct Case
    {
        const char* email;
        const char* app;
        bool preview;
        const char* fault;
        State finalState;
        const char* message;
        const char* creditsCode;
    };

    // A refused paid run ends in outOfCredits and keeps the service's code, which tells an empty
    // balance from a plan that doesn't cover the app. The same 402 on a preview is an ordinary
    // failure and leaves creditsCode empty, even though the case before it had set it.
    const Case cases[] = {
        { "bob@example.com", "pianozeph", false, nullptr, State::outOfCredits, "You\xe2\x80\x99re out of credits", "INSUFFICIENT_CREDITS" },
        { "cy@example.com", "guitarzeph", false, nullptr, State::outOfCredits, "You\xe2\x80\x99re out of credits", "PLAN_NOT_COVERING_APP" },
        { "bob@example.com", "pianozeph", true, R"({"status": 402, "body": {"code": "INSUFFICIENT_CREDITS"}})",
          State::failed, "Insufficient credits \xe2\x80\x94 see your plan on the website", "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.email) + " " + c.app);
        signIn (c.email);

        // Only the preview case needs a fault. The two paid refusals come from the hub's own rules
        // for these accounts.
        if (c.fault != nullptr)
            hub.fault ("POST", "/api/conversion-app-create", c.fault);

        states.clear();
        session.start (wav, "Take", optionsFor (c.app), c.preview);
        ASSERT_TRUE (waitForFinal());

        // The run ends at the create step: there is no second uploading state, so no audio was
        // sent.
        EXPECT_EQ (stateOrder(), (std::vector<State> { State::uploading, c.finalState }));
        EXPECT_EQ (session.statusMessage, utf8 (c.message));
        EXPECT_EQ (session.creditsCode, c.creditsCode);
        EXPECT_FALSE (session.sessionExpired);
    }
}

TEST_F (SessionTest, TriggerAnswersAreRetriedWithinTheirLimits)
{
    struct Case
    {
        const char* name;
        int status;
        int times;
        State finalState;
        const char* message;
        int uploads;
        int triggers;
    };

    // A 202 means that the audio never arrived, so the file is sent again before the second
    // trigger: two uploads and two triggers. A 503 repeats the trigger alone. Either kind gets one
    // retry, and the second such answer ends the run. A 404 isn't retried at all.
    const Case cases[] = {
        { "202 once", 202, 1, State::done, "MIDI ready \xe2\x80\x94 drag it into your DAW", 2, 2 },
        { "202 twice", 202, 2, State::failed, "The server never saw your upload \xe2\x80\x94 please try again", 2, 2 },
        { "503 once", 503, 1, State::done, "MIDI ready \xe2\x80\x94 drag it into your DAW", 1, 2 },
        { "503 twice", 503, 2, State::failed, "The transcription service failed \xe2\x80\x94 please try again", 1, 2 },
        { "404", 404, 1, State::failed, "The transcription service failed \xe2\x80\x94 please try again", 1, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The upload and trigger counts below are per case, so requests from the previous case
        // must be gone.
        hub.clearJournal();
        hub.fault ("POST", "/api/modal/audio-conversion",
                   "{\"status\": " + juce::String (c.status) + ", \"times\": " + juce::String (c.times)
                       + ", \"body\": {\"message\": \"audio never received\"}}");

        states.clear();
        session.start (wav, "Retry", optionsFor ("pianozeph"), false);
        ASSERT_TRUE (waitForFinal());

        EXPECT_EQ (session.state, c.finalState);
        EXPECT_EQ (session.statusMessage, utf8 (c.message));
        EXPECT_EQ (journalCount ("PUT", "/storage/"), c.uploads);
        EXPECT_EQ (journalCount ("POST", "/api/modal/audio-conversion"), c.triggers);

        // Index 3 comes after uploading, uploading and processing, so this is the step back from
        // the trigger to the upload.
        if (c.status == 202)
            EXPECT_EQ (stateOrder()[3], State::uploading) << "the audio is sent again after the first 202";

        if (c.status == 503)
            EXPECT_TRUE (logText().contains ("session: trigger retry after transient (status 503)"));

        // Removes what is left of this case's fault, so that it can't answer the next one.
        hub.clearFaults();
    }
}

TEST_F (SessionTest, AFileTheInputProbeMeasuredIsNotCountedAgain)
{
    // The measurement handed in stands: a probe of the session's own would find the file's 2 s.
    session.start (wav, "Measured", optionsFor ("pianozeph"), true, 12.5);
    ASSERT_TRUE (waitForFinal());
    ASSERT_EQ (session.state, State::previewReady) << session.statusMessage;
    // That nothing was reported can only be checked after waiting. 200 ms gives a stray
    // measurement time to arrive.
    qvtest::pumpFor (200);
    EXPECT_EQ (session.durationSeconds, 12.5);
    EXPECT_TRUE (durations.empty());
}

TEST_F (SessionTest, AnAudioFileThatIsNoRegularFileIsNeitherWaitedOnNorSent)
{
    // Nobody writes to the pipe: the duration probe or the upload would wait on it for good.
    const auto pipe = qvtest::makeFifo (home.tempDir().getChildFile ("pipe.wav"));
    ASSERT_NE (pipe, juce::File());

    session.start (pipe, "Pipe", optionsFor ("pianozeph"), true);
    ASSERT_TRUE (waitForFinal());
    EXPECT_EQ (session.state, State::failed);
    ASSERT_TRUE (qvtest::pumpUntil ([this] { return !durations.empty(); }));
    // A file that can't be measured is still reported once, with 0.0, so whoever waits for the
    // duration gets an answer.
    EXPECT_EQ (durations, std::vector<double>{0.0});
    // The run got as far as asking for an upload address, then stopped at the file itself. No
    // request to the storage was made.
    EXPECT_EQ (journalCount ("GET", "/api/upload-signed-url"), 1);
    EXPECT_EQ (journalCount ("PUT", "/storage/"), 0);
    EXPECT_TRUE (logText().contains ("api: upload aborted (could not read the audio file)"));
}

TEST (SessionTeardown, GoesWithinTheBoundWhileItsDurationProbeIsStuckInAReader)
{
    qvtest::TempHome home;
    qvtest::HeldAudioFormat held;
    qvtest::ScriptedApiClient api;
    // Held by pointer so that the test can destroy the session at a chosen moment and time how
    // long that takes.
    auto session = std::make_unique<qv::TranscriptionSession> (api);
    int durationsKnown = 0;
    // The counter belongs to the test and outlives the session, so a callback after the
    // destruction would be counted instead of writing to freed memory.
    session->onDurationKnown = [&durationsKnown] (double) { ++durationsKnown; };

    session->start (qvtest::HeldAudioFormat::makeFile (home.tempDir()), "Held", optionsFor ("pianozeph"), true);
    // The session must not be destroyed before the probe has begun to open the file. Otherwise
    // nothing would be stuck and the time measured below would mean nothing.
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return held.opensStarted() == 1; }));

    // The reader is still held here. The destructor may wait for its worker for a limited time but
    // not until the reader returns; twice the worker's own limit leaves room for a slow machine.
    EXPECT_LT (qvtest::millisecondsFor ([&] { session.reset(); }), 2 * qv::BoundedWorker::departureWaitMs);

    // The probe let go answers at last, to nobody.
    held.release();
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return held.opensEnded() == 1; }));
    qvtest::pumpFor (200);
    EXPECT_EQ (durationsKnown, 0);
}

TEST_F (SessionTest, UpgradeOfAFilePreviewSendsTheFileAgainWhenTheServiceNeverGotTheAudio)
{
    session.start (wav, "Upgrade", optionsFor ("pianozeph"), true);
    ASSERT_TRUE (waitForFinal());
    ASSERT_EQ (session.state, State::previewReady) << session.statusMessage;
    const auto previewId = session.conversionId;

    hub.clearJournal();
    // The first trigger of the unlock gets the 202 and the second is answered normally. The local
    // file is still known from the preview, so the session can send it again in between.
    hub.fault ("POST", "/api/modal/audio-conversion", R"({"status": 202, "times": 1, "body": {"message": "audio never received"}})");
    states.clear();
    // The unlock starts at the trigger, as the service should have the audio already. The 202 is
    // what sends it back to uploading.
    session.requestFull();
    ASSERT_TRUE (waitForFinal());

    ASSERT_EQ (session.state, State::done) << session.statusMessage;
    EXPECT_EQ (stateOrder(), (std::vector<State> { State::upgrading, State::processing, State::uploading,
                                                  State::processing, State::downloading, State::done }));
    EXPECT_NE (session.conversionId, previewId);
    // The journal was cleared after the preview, so this one upload is the repeated one.
    EXPECT_EQ (journalCount ("PUT", "/storage/"), 1);
    EXPECT_TRUE (startsWithMidiHeader (juce::File (session.fullMidiPath)));
}

TEST_F (SessionTest, RunWithoutALocalFileFailsAtOnceWhenTheServiceNeverGotTheAudio)
{
    // A preview on the service for the history's re-conversion.
    session.start (wav, "Earlier", optionsFor ("pianozeph"), true);
    ASSERT_TRUE (waitForFinal());
    ASSERT_EQ (session.state, State::previewReady) << session.statusMessage;
    const auto previewId = session.conversionId;

    // "times": -1 keeps the fault in place for every trigger, so it covers both runs below.
    hub.fault ("POST", "/api/modal/audio-conversion", R"({"status": 202, "times": -1, "body": {"message": "audio never received"}})");

    // The runs are stored as functions so that each starts inside the loop, after the journal and
    // the recorded states have been cleared.
    const std::pair<const char*, std::function<void()>> runs[] = {
        { "YouTube link", [this] { session.startFromYouTube ("https://youtu.be/lhShortTune", "Tune", optionsFor ("pianozeph"), true, 8.0); } },
        { "history re-conversion", [&] { session.requestFullFor (previewId, "Earlier", optionsFor ("pianozeph")); } },
    };

    for (const auto& [name, begin] : runs)
    {
        SCOPED_TRACE (name);
        hub.clearJournal();
        states.clear();
        begin();
        ASSERT_TRUE (waitForFinal());

        const auto order = stateOrder();
        EXPECT_EQ (order.back(), State::failed);
        // One processing step means one trigger. With no local file to send again, a second
        // trigger would meet the same answer.
        EXPECT_EQ (std::count (order.begin(), order.end(), State::processing), 1);
        EXPECT_EQ (session.statusMessage, utf8 ("The server never saw your upload \xe2\x80\x94 please try again"));
        // Neither run may even ask for an upload address, since there is nothing here to upload.
        EXPECT_EQ (journalCount ("GET", "/api/upload-signed-url"), 0);
    }
}

TEST_F (SessionTest, TriggerThatNeverReachedTheServiceIsSentAgainThenGivenUp)
{
    const auto sending = utf8 ("Transcribing\xe2\x80\xa6");
    // Builds the message for a repeated trigger, such as "(1 of 2)". The first attempt isn't
    // counted, so a run sends at most three triggers.
    const auto again = [] (int n)
    {
        return utf8 ("Connection to the service lost \xe2\x80\x94 trying again (") + juce::String (n) +
               utf8 (" of 2)\xe2\x80\xa6");
    };

    struct Case
    {
        const char* name;
        int drops;               // trigger connections closed without an answer (-1: all)
        const char* statusFault; // what the status says instead, when given
        State finalState;        // processing: still waiting after many polls
        // The messages the processing state must begin with, in order. Any that follow are checked
        // separately.
        juce::StringArray processingMessages;
        int triggers;
    };

    // One drop costs one repeat: two triggers, then success. If all are dropped, the first attempt
    // and both repeats make three before the run fails. In the last case the status shows that the
    // service is working, so the dropped connection alone must not cause a second trigger.
    const Case cases[] = {
        {"dropped once", 1, nullptr, State::done, {sending, again (1)}, 2},
        {"always dropped", -1, nullptr, State::failed, {sending, again (1), again (2)}, 3},
        // A long-poll that ends without an answer while the service works is no reason to send again.
        {"no answer while the service works",
         -1,
         R"({"status": 200, "times": -1, "body": {"conversion": {"status": "processing"}}})",
         State::processing,
         {sending},
         1},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The faults of the last two cases never run out by themselves, so they have to be cleared
        // before the next case begins.
        hub.clearFaults();
        hub.clearJournal();
        hub.fault ("POST", "/api/modal/audio-conversion",
                   "{\"action\": \"drop\", \"times\": " + juce::String (c.drops) + "}");

        if (c.statusFault != nullptr)
            hub.fault ("GET", "/api/conversion/*", c.statusFault);

        states.clear();
        session.start (wav, "Dropped", optionsFor ("pianozeph"), false);

        // This run has no end of its own, because its status says processing for good. The test
        // waits for 20 status requests, enough to show that no trigger is repeated, and then
        // cancels.
        if (c.finalState == State::processing)
        {
            ASSERT_TRUE (waitForState (State::processing));
            ASSERT_TRUE (qvtest::pumpUntil ([&] { return journalCount ("GET", "/api/conversion/") >= 20; }));
            EXPECT_EQ (session.state, State::processing);
            session.cancel();
        }
        else
        {
            ASSERT_TRUE (waitForFinal());
        }

        // The cancel above turns processing into idle; the other cases end by themselves.
        EXPECT_EQ (session.state, c.finalState == State::processing ? State::idle : c.finalState)
            << session.statusMessage;

        juce::StringArray processing;
        for (const auto& [state, message] : states)
            if (state == State::processing)
                processing.add (message);

        // Once the service shows progress the usual words may come back.
        auto first = processing;
        // removeRange takes a start and a count and stops at the end of the list, so this leaves
        // just the first expected messages.
        first.removeRange (c.processingMessages.size(), processing.size());
        EXPECT_EQ (first, c.processingMessages);

        // Past the expected ones, only the usual message may appear. A further "trying again"
        // would mean one repeat too many.
        for (int i = c.processingMessages.size(); i < processing.size(); ++i)
            EXPECT_EQ (processing[i], sending);
        EXPECT_EQ (journalCount ("POST", "/api/modal/audio-conversion"), c.triggers);

        if (c.finalState == State::failed)
            EXPECT_EQ (session.statusMessage, utf8 ("Couldn\xe2\x80\x99t reach the transcription service \xe2\x80\x94 "
                                                    "check your connection and try again"));
    }

    hub.clearFaults();
}

namespace
{
/** A service that works on the run while the connection to it falters: the trigger's long-poll
    ends without an answer, the first failedPolls status requests get none either, then the status
    shows the work and, at the next request, the finished MIDI. */
class FalteringService : public qvtest::ScriptedApiClient
{
public:
    // The number of status requests that get no answer before the service is heard from again.
    int failedPolls = 0;
    int triggers = 0;
    int statusRequests = 0;

    void createConversion (const juce::String&, const qv::ConversionOptions&,
                           std::function<void (qv::CreateResult)> callback) override
    {
        qv::CreateResult result;
        result.ok = true;
        result.conversionId = "cnv000001";
        later (std::move (callback), result);
    }

    void uploadAudio (const juce::String&, const juce::File&, std::function<void (qv::UploadResult)> callback) override
    {
        qv::UploadResult result;
        result.ok = true;
        later (std::move (callback), result);
    }

    void triggerTranscription (const juce::String&, std::function<void (qv::TriggerResult)> callback) override
    {
        ++triggers;
        // A default result carries no answer from the service, as when the connection closes
        // during the long-poll.
        later (std::move (callback), qv::TriggerResult{});
    }

    void fetchStatus (const juce::String&, std::function<void (qv::StatusResult)> callback) override
    {
        // Counts the answers since the outage ended; 0 or less means that it still lasts. With
        // failedPolls at 5, requests 1 to 5 get nothing, the sixth gives 1 and shows processing,
        // and the seventh gives 2 and shows the finished result.
        const auto answered = ++statusRequests - failedPolls;
        qv::StatusResult result;
        result.ok = answered > 0;
        result.status = answered > 1 ? "completed" : answered > 0 ? "processing" : "";
        result.keyObject = answered > 1 ? "midi/cnv000001.mid" : "";
        later (std::move (callback), result);
    }

    void downloadMidi (const juce::String&, const juce::String&,
                       std::function<void (qv::DownloadResult)> callback) override
    {
        qv::DownloadResult result;
        result.ok = true;
        // The length is passed explicitly because the header contains zero bytes.
        result.data.append ("MThd\0\0\0\6\0\0\0\1\1\xe0", 14);
        later (std::move (callback), result);
    }
};
} // namespace

TEST (SessionOutage, FailedStatusPollsNeverSendTheTriggerAgain)
{
    // Status requests that get no answer say nothing about the run; only answered ones that show
    // no progress mean the trigger was lost.
    for (const auto failedPolls : {1, 5, 6, 12})
    {
        SCOPED_TRACE (failedPolls);
        qvtest::TempHome home;
        FalteringService service;
        // Set before the run starts, because the service compares every status request against it.
        service.failedPolls = failedPolls;
        qv::TranscriptionSession session{service};
        session.pollIntervalMs = 20;

        session.start (home.tempDir().getChildFile ("take.wav"), "Take", optionsFor ("pianozeph"), false);
        ASSERT_TRUE (
            qvtest::pumpUntil ([&] { return session.state == State::done || session.state == State::failed; }));

        EXPECT_EQ (session.state, State::done) << session.statusMessage;
        // However long the outage lasts, the one trigger sent at the start has to be enough. The
        // twelve silent polls are the strictest case.
        EXPECT_EQ (service.triggers, 1);
    }
}

TEST_F (SessionTest, ServerSideFailureEndsTheRunAndReleasesTheTrigger)
{
    // With the trigger held and the conversion not processed, nothing but a status answer can end
    // this run.
    holdTrigger (false);
    session.start (wav, "Doomed", optionsFor ("pianozeph"), false);
    ASSERT_TRUE (waitForState (State::processing));

    // A status that differs from "failed" only in letter case is not a failure.
    const auto before = journalCount ("GET", "/api/conversion/", 200);
    hub.fault ("GET", "/api/conversion/*", R"({"status": 200, "body": {"conversion": {"status": "FAILED"}}, "times": 3})");
    // Three answers carry "FAILED". Waiting for four more answers with status 200 makes sure that
    // all three have been given out.
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return journalCount ("GET", "/api/conversion/", 200) >= before + 4; }));
    EXPECT_EQ (session.state, State::processing);

    // The same body in lower case, given once, has to be enough to end the run.
    hub.fault ("GET", "/api/conversion/*", R"({"status": 200, "body": {"conversion": {"status": "failed"}}})");
    ASSERT_TRUE (waitForFinal());

    EXPECT_EQ (session.state, State::failed);
    EXPECT_EQ (session.statusMessage, "Transcription failed on the server");
    // A conversion that failed on the server must not be taken for an expired sign-in, which would
    // send the user to sign in again for nothing.
    EXPECT_FALSE (session.sessionExpired);

    // The long-poll that still waited for this conversion was given up.
    ASSERT_TRUE (qvtest::pumpUntil ([this] { return ! triggerStillOpen(); }));
}

TEST_F (SessionTest, LateArtefactFallsBackToTheGeneralRawMidi)
{
    // The piano app's own raw rendering never appears; the client waits, then takes the general one.
    hub.control ("POST", "/__localhub/artifacts/late", R"({"type": "separatedMidi", "asks": 1000})");

    session.start (wav, "Late", optionsFor ("pianozeph"), true);
    // A longer limit than usual, because the client first waits for the artefact that never comes
    // before it takes the other one.
    ASSERT_TRUE (waitForFinal (60000));

    ASSERT_EQ (session.state, State::previewReady) << session.statusMessage;
    // A preview saves its result under previewMidiPath, whichever of the two renderings it came
    // from.
    EXPECT_TRUE (startsWithMidiHeader (juce::File (session.previewMidiPath)));
    EXPECT_TRUE (logText().contains (utf8 ("api: separatedMidi absent apr\xc3\xa8s attente, fallback midiNonQuantified")));
}

TEST_F (SessionTest, ExpiredSessionAnywhereInTheRunFailsWithTheFlag)
{
    struct Case
    {
        const char* name;
        const char* method;
        const char* path;
    };

    // One entry for each request of a run that can be refused, in the order in which the run makes
    // them.
    const Case cases[] = {
        { "create", "POST", "/api/conversion-app-create" },
        { "upload", "GET", "/api/upload-signed-url" },
        { "trigger", "POST", "/api/modal/audio-conversion" },
        { "status", "GET", "/api/conversion/*" },
        { "download", "GET", "/api/conversion/*/dl-signed-url" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The 401 never runs out, so a client that simply asked again would not get past it.
        hub.fault (c.method, c.path, R"({"status": 401, "body": {"code": "UNAUTHORIZED"}, "times": -1})");

        // The status is asked only while the service is still working. Holding the trigger makes
        // sure that the run polls at least once instead of finishing first.
        if (juce::String (c.name) == "status")
            holdTrigger (false);

        session.start (wav, "Expired", optionsFor ("pianozeph"), true);
        ASSERT_TRUE (waitForFinal());

        EXPECT_EQ (session.state, State::failed);
        EXPECT_TRUE (session.sessionExpired);
        EXPECT_EQ (session.statusMessage, utf8 ("Session expired \xe2\x80\x94 please sign in again"));

        hub.clearFaults();
        // Lifted after each case, as a hold left in place would keep a later run from finishing.
        releaseTriggerHold();
    }

    // A token revoked in the middle of a run.
    holdTrigger (false);
    session.start (wav, "Revoked", optionsFor ("pianozeph"), true);
    ASSERT_TRUE (waitForState (State::processing));
    // The token is withdrawn while the run is being followed, so the next authorised request, and
    // not a scripted fault, reveals the expiry.
    hub.control ("POST", "/__localhub/tokens/revoke", R"({"email": "ada@example.com"})");
    ASSERT_TRUE (waitForFinal());
    EXPECT_EQ (session.state, State::failed);
    EXPECT_TRUE (session.sessionExpired);
}

TEST_F (SessionTest, APaidRunEndedByAnExpiryIsFollowedToItsResultByItsOwnAccountOnly)
{
    struct Case
    {
        const char* name;
        const char* method;
        const char* path; // answered 401 once; none: the token is revoked while the service works
    };

    // The conversion is paid for by the time each of these fails, so each must stay recoverable.
    // The create request isn't listed, because a 401 there means that no conversion was made.
    const Case cases[] = {
        {"upload", "GET", "/api/upload-signed-url"},
        {"trigger", "POST", "/api/modal/audio-conversion"},
        {"status, token revoked", nullptr, nullptr},
        {"download", "GET", "/api/conversion/*/dl-signed-url"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        signIn ("ada@example.com");
        hub.clearJournal();
        // The balance is read for each case, since every case spends one credit of the same
        // account.
        const auto before = hub.credits ("ada@example.com");

        if (c.path != nullptr)
            hub.fault (c.method, c.path, R"({"status": 401, "body": {"code": "UNAUTHORIZED"}})");
        else
            holdTrigger (true); // the service goes on whether or not the client listens

        session.start (wav, "Paid", optionsFor ("pianozeph"), false);

        if (c.path == nullptr)
        {
            ASSERT_TRUE (waitForState (State::processing));
            // Revoking replaces the scripted 401 in this case. The hub goes on with the
            // conversion, so its result is waiting when the user returns.
            hub.control ("POST", "/__localhub/tokens/revoke", R"({"email": "ada@example.com"})");
        }

        ASSERT_TRUE (waitForFinal());
        ASSERT_EQ (session.state, State::failed) << session.statusMessage;
        ASSERT_TRUE (session.endedByExpiry);
        const auto id = session.conversionId;

        // Another account gets nothing of it.
        signIn ("bob@example.com");
        EXPECT_FALSE (session.canFollowAfterExpiry());
        // followAfterExpiry is called although it isn't allowed, to show that it checks the
        // account itself and leaves the run as it was.
        session.followAfterExpiry();
        EXPECT_EQ (session.state, State::failed);

        signIn ("ada@example.com");
        ASSERT_TRUE (session.canFollowAfterExpiry());
        session.followAfterExpiry();
        ASSERT_TRUE (waitForFinal());
        EXPECT_EQ (session.state, State::done) << session.statusMessage;
        // The same id as before the expiry: the run was continued, not repeated.
        EXPECT_EQ (session.conversionId, id);
        EXPECT_TRUE (startsWithMidiHeader (juce::File (session.fullMidiPath)));
        // Having reached its result, the run can't be followed a second time.
        EXPECT_FALSE (session.canFollowAfterExpiry());

        // Paid once: no second conversion, no second credit.
        EXPECT_EQ (journalCount ("POST", "/api/conversion-app-create"), 1);
        EXPECT_EQ (hub.credits ("ada@example.com"), before - 1);

        hub.clearFaults();
        releaseTriggerHold();
    }

    // A preview cost nothing: there is nothing to follow, it can simply run again.
    hub.fault ("GET", "/api/upload-signed-url", R"({"status": 401, "body": {"code": "UNAUTHORIZED"}})");
    session.start (wav, "Free", optionsFor ("pianozeph"), true);
    ASSERT_TRUE (waitForFinal());
    ASSERT_TRUE (session.endedByExpiry);
    EXPECT_FALSE (session.canFollowAfterExpiry());
}

TEST_F (SessionTest, ASignOutDuringAPaidRunLeavesItForItsAccountWhateverWasInFlight)
{
    // As the processor signs out when the service refused a side request: the run is held, the
    // token goes and the window cuts every request. Signing in again as the same account must
    // end on that run's result, with one conversion and one credit.
    struct Case
    {
        const char* name;
        bool unlock;
        const char* method;
        const char* path;
        const char* fault;
        bool signInBeforeTheAnswer;
    };

    // Each case cuts the run while a different request is open: the one that creates the paid
    // conversion, the audio going up, the MIDI coming down, or the unlock of a preview. The
    // requests that take the credit are slowed by 1.5 seconds, because their answer holds the id
    // that the run needs later. Each of these is tried with the sign-in before and after that
    // answer.
    const Case cases[] = {
        {"create answered late", false, "POST", "/api/conversion-app-create", R"({"delayMs": 1500})", false},
        {"create, signed in before it answers", false, "POST", "/api/conversion-app-create", R"({"delayMs": 1500})", true},
        {"storage upload", false, "PUT", "/storage/", R"({"action": "silence"})", false},
        {"storage download", false, "GET", "/storage/", R"({"action": "silence"})", false},
        {"unlock answered late", true, "POST", "/api/conversion/", R"({"delayMs": 1500})", false},
        {"unlock, signed in before it answers", true, "POST", "/api/conversion/", R"({"delayMs": 1500})", true},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        hub.clearFaults();
        hub.clearJournal();
        signIn ("ada@example.com");
        const auto before = hub.credits ("ada@example.com");

        // An unlock needs a finished preview first. The fault is set after that, so it meets the
        // paying request and not the preview.
        if (c.unlock)
        {
            session.start (wav, "Paid", optionsFor ("pianozeph"), true);
            ASSERT_TRUE (waitForState (State::previewReady));
            hub.fault (c.method, "/api/conversion/*/reconvert-full", c.fault);
            session.requestFull();
        }
        else
        {
            // Faults match a whole path with "*" as a wildcard, while the journal counts by
            // prefix. A path that ends in a slash gets its "*" here, so the same table entry
            // serves both.
            hub.fault (c.method, juce::String (c.path) + (juce::String (c.path).endsWith ("/") ? "*" : ""), c.fault);
            session.start (wav, "Paid", optionsFor ("pianozeph"), false);
        }

        // Status 0 means that the hub has the request and hasn't answered. The sign-out below must
        // fall into exactly this gap.
        ASSERT_TRUE (qvtest::pumpUntil ([&] { return journalCount (c.method, c.path, 0) == 1; }));

        // The order counts. The run is held while the token still names its account, and before
        // cancelAll drops the open answers; a run that isn't held is given up when its answers are
        // dropped.
        session.holdForExpiry();
        api.setToken ({});
        api.cancelAll();

        ASSERT_EQ (session.state, State::failed);
        EXPECT_TRUE (session.endedByExpiry);
        EXPECT_FALSE (session.sessionExpired); // the sign-out that held it has happened already

        // The request that takes the credit isn't lost with the others: the flag falls once it has
        // been answered. In the other cases this wait is left out, so the follow begins while the
        // answer is still on its way.
        if (!c.signInBeforeTheAnswer)
            ASSERT_TRUE (qvtest::pumpUntil ([&] { return !session.payingRequestOpen; }));

        // Nobody else follows it.
        signIn ("bob@example.com");
        EXPECT_FALSE (session.canFollowAfterExpiry());

        signIn ("ada@example.com");
        ASSERT_TRUE (session.canFollowAfterExpiry());
        session.followAfterExpiry();
        ASSERT_TRUE (waitForFinal());
        EXPECT_EQ (session.state, State::done) << session.statusMessage;
        EXPECT_TRUE (startsWithMidiHeader (juce::File (session.fullMidiPath)));

        // The count is one in the unlock cases as well, where the create belongs to the preview
        // and the paying request is the unlock counted below.
        EXPECT_EQ (journalCount ("POST", "/api/conversion-app-create"), 1);
        EXPECT_EQ (journalCount ("POST", "/api/conversion/"), c.unlock ? 1 : 0); // one unlock
        EXPECT_EQ (hub.credits ("ada@example.com"), before - 1);
        // The record on disk has to go once the result is there, or the run would be offered again
        // at the next start.
        EXPECT_FALSE (session.journal.latestFor (api.accountId()).has_value()); // followed to its end
    }

    // A free preview costs nothing and is not held: it is cut as before.
    hub.clearFaults();
    hub.fault ("PUT", "/storage/*", R"({"action": "silence"})");
    session.start (wav, "Free", optionsFor ("pianozeph"), true);
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return journalCount ("PUT", "/storage/", 0) == 1; }));
    session.holdForExpiry();
    // The state hasn't moved: holdForExpiry did nothing to a run that wasn't paid for.
    EXPECT_EQ (session.state, State::uploading);
    session.cancel();
}

TEST_F (SessionTest, APaidRunCutBeforeItsResultIsTakenUpFromDiskByItsAccountOnly)
{
    // The trigger never reaches the service and the run is dropped with its session object, as
    // when the host reloads the plug-in or the program restarts.
    hub.fault ("POST", "/api/modal/audio-conversion", R"({"action": "silence"})");
    const auto before = hub.credits ("ada@example.com");
    juce::String id;

    {
        // A session of its own in an inner scope, so that its end leaves nothing in memory. The
        // fixture's session has never heard of this run and can learn of it only from disk.
        qv::TranscriptionSession first (api);
        first.pollIntervalMs = 40;
        first.start (wav, "Kept", optionsFor ("pianozeph"), false);
        // The trigger is open and unanswered, so the credit is spent but the service hasn't been
        // told to start work.
        ASSERT_TRUE (qvtest::pumpUntil ([&] { return journalCount ("POST", "/api/modal/audio-conversion", 0) == 1; }));
        id = first.conversionId;
        // The record exists while the run is still going. If it were written only at an orderly
        // end, a crash would lose a paid run.
        ASSERT_TRUE (first.journal.latestFor ("usr0001").has_value());
        first.holdForExpiry();
    }

    // Signing out and cutting the requests come after the session has gone, so it can't react to
    // either.
    api.setToken ({});
    api.cancelAll();
    hub.clearFaults();

    // Another account takes up nothing of it.
    signIn ("bob@example.com");
    // The record is on disk for anyone who uses this machine, so the account has to match. A
    // refusal leaves the session idle, ready for a run of its own.
    EXPECT_FALSE (session.followRecordedRun (api.accountId()));
    EXPECT_EQ (session.state, State::idle);

    signIn ("ada@example.com");
    ASSERT_TRUE (session.followRecordedRun (api.accountId()));
    // The id is known at once, before the service has answered anything, because it comes from the
    // record.
    EXPECT_EQ (session.conversionId, id);
    ASSERT_TRUE (waitForFinal());
    EXPECT_EQ (session.state, State::done) << session.statusMessage;
    // The title also comes from the record, as this session was never given one.
    EXPECT_EQ (session.title, "Kept");
    EXPECT_EQ (journalCount ("POST", "/api/conversion-app-create"), 1);
    EXPECT_EQ (hub.credits ("ada@example.com"), before - 1);
    EXPECT_FALSE (session.followRecordedRun (api.accountId())); // followed to its end, forgotten

    // The audio never reached the service and is gone from disk: said, not sent.
    hub.clearJournal();
    const auto gone = home.tempDir().getChildFile ("gone.wav");
    // Works on a copy, because the file has to disappear while the fixture's recording stays.
    ASSERT_TRUE (wav.copyFileTo (gone));
    hub.fault ("PUT", "/storage/*", R"({"action": "silence"})");
    session.start (gone, "Gone", optionsFor ("pianozeph"), false);
    // The upload has begun but gets no answer, so the service never holds this audio and the
    // trigger was never sent.
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return journalCount ("PUT", "/storage/", 0) == 1; }));
    session.holdForExpiry();
    api.cancelAll();
    session.endForAccountChange();
    hub.clearFaults();
    // From here the audio exists nowhere: not on disk, and not at the service.
    ASSERT_TRUE (gone.deleteFile());

    ASSERT_TRUE (session.followRecordedRun (api.accountId()));
    ASSERT_TRUE (waitForFinal());
    EXPECT_EQ (session.state, State::failed);
    // The message has to name the place where the user still finds the paid conversion, since this
    // session can't complete it.
    EXPECT_TRUE (session.statusMessage.contains ("My transcriptions")) << session.statusMessage;
    // This is the upload that was cut. Following the run didn't begin another.
    EXPECT_EQ (journalCount ("PUT", "/storage/"), 1);
}

// In each case the run is cancelled while it waits for something different. The arrange step makes
// sure that the wait can't end by itself, and reached tells when the run has got there.
TEST_F (SessionTest, CancelDuringUploadLongPollAndDownloadWait)
{
    struct Case
    {
        const char* name;
        std::function<void()> arrange;
        std::function<bool()> reached;
    };

    // "silence" leaves the upload open, the hold leaves the trigger open, and an artefact that is
    // late for 1000 requests keeps the download asking and getting 404.
    const Case cases[] = {
        { "upload",
          [this] { hub.fault ("PUT", "/storage/*", R"({"action": "silence"})"); },
          [this] { return journalCount ("PUT", "/storage/", 0) == 1; } },
        { "long-poll",
          [this] { holdTrigger (false); },
          [this] { return session.state == State::processing && journalCount ("POST", "/api/modal/audio-conversion", 0) == 1; } },
        { "download wait",
          [this] { hub.control ("POST", "/__localhub/artifacts/late", R"({"type": "separatedMidi", "asks": 1000})"); },
          [this] { return session.state == State::downloading && journalCount ("GET", "/api/conversion/", 404) >= 1; } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The reset clears the faults and holds of the previous case. The sign-in after it
        // provides a token for this one.
        hub.reset();
        signIn ("ada@example.com");
        c.arrange();

        states.clear();
        session.start (wav, "Cancelled", optionsFor ("pianozeph"), true);
        ASSERT_TRUE (qvtest::pumpUntil (c.reached));

        // Read before the cancel, so that the log line can be checked against the id of the run
        // that was cancelled.
        const auto id = session.conversionId;
        session.cancel();
        EXPECT_EQ (session.state, State::idle);
        EXPECT_EQ (session.statusMessage, "Canceled");
        EXPECT_TRUE (logText().contains ("session: idle (conv " + id + utf8 (") \xe2\x80\x94 Canceled")));

        // The abandoned run never reports again.
        const auto count = states.size();
        // Lets a held request be answered now. If the session still listened to the old run, a new
        // state would be recorded in the half second that follows.
        releaseTriggerHold();
        qvtest::pumpFor (500);
        EXPECT_EQ (states.size(), count);
        EXPECT_EQ (session.state, State::idle);
    }
}

TEST_F (SessionTest, AnswersDroppedBySomeoneElsesCancelDoNotLeaveTheRunBusy)
{
    // The editor's sign-out cancels every request of the client while the run waits for one.
    struct Case
    {
        const char* name;
        std::function<void()> arrange;
        std::function<bool()> reached;
        State after;
    };

    // In both cases the answer the session is waiting for will never be delivered, so it has to
    // notice this by itself instead of staying busy.
    const Case cases[] = {
        { "upload",
          [this] { hub.fault ("PUT", "/storage/*", R"({"action": "silence"})"); },
          [this] { return journalCount ("PUT", "/storage/", 0) == 1; },
          State::idle },
        { "download wait",
          [this] { hub.control ("POST", "/__localhub/artifacts/late", R"({"type": "separatedMidi", "asks": 1000})"); },
          [this] { return session.state == State::downloading && journalCount ("GET", "/api/conversion/", 404) >= 1; },
          State::idle },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        hub.reset();
        signIn ("ada@example.com");
        c.arrange();

        if (session.state != State::upgrading)
            session.start (wav, "Dropped", optionsFor ("pianozeph"), true);

        ASSERT_TRUE (qvtest::pumpUntil (c.reached));
        // Goes to the client directly, not through the session, which isn't told that its request
        // is gone.
        api.cancelAll();

        // The session ends in idle rather than failed, because nothing went wrong with the run on
        // the service's side.
        ASSERT_TRUE (waitForState (c.after, 10000)) << qv::TranscriptionSession::stateName (session.state);
        EXPECT_TRUE (logText().contains ("session: an answer was dropped by a cancel of the client - run given up")) << logText();

        // The next run is not refused as busy.
        hub.reset();
        signIn ("ada@example.com");
        // A session still marked busy would refuse this start, and the wait below would run out.
        session.start (wav, "Again", optionsFor ("pianozeph"), true);
        ASSERT_TRUE (waitForFinal());
        EXPECT_EQ (session.state, State::previewReady) << session.statusMessage;
    }

    // A quantized MIDI download dropped the same way still answers its caller once.
    hub.control ("POST", "/__localhub/artifacts/late", R"({"type": "midi", "asks": 1000})");
    int calls = 0;
    bool ok = true;
    session.fetchQuantizedMidi ([&] (bool success, juce::File) { ++calls; ok = success; });
    // A 404 shows that the download is now in its wait for the late artefact, which is the moment
    // the cancel has to hit.
    ASSERT_TRUE (qvtest::pumpUntil ([this] { return journalCount ("GET", "/api/conversion/", 404) >= 1; }));
    api.cancelAll();
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return calls > 0; }, 10000));
    // Gives a second answer time to show up, as the callback has to be called exactly once.
    qvtest::pumpFor (200);
    EXPECT_EQ (calls, 1);
    EXPECT_FALSE (ok);
}

TEST_F (SessionTest, CancelledUpgradeReturnsToItsPreviewOnlyWhenThereIsOne)
{
    session.start (wav, "Song", optionsFor ("pianozeph"), true);
    ASSERT_TRUE (waitForState (State::previewReady));
    const auto previewId = session.conversionId;

    // The unlock request is never answered, so the session stays in upgrading until the test
    // cancels it.
    hub.fault ("POST", "/api/conversion/*/reconvert-full", R"({"action": "silence", "times": -1})");

    session.requestFull();
    ASSERT_EQ (session.state, State::upgrading);
    session.cancel();
    // The preview was made by this session and its file is still there, so a cancelled unlock goes
    // back to it instead of to idle.
    EXPECT_EQ (session.state, State::previewReady);
    EXPECT_EQ (session.statusMessage, utf8 ("Free preview ready \xe2\x80\x94 first 30 seconds"));

    // A preview from the history has no file here: cancelling its upgrade ends in idle.
    qv::TranscriptionSession other { api };
    // This session knows the preview by its id alone. Returning to previewReady would offer a file
    // that it doesn't have.
    other.requestFullFor (previewId, "Song", optionsFor ("pianozeph"));
    ASSERT_EQ (other.state, State::upgrading);
    other.cancel();
    EXPECT_EQ (other.state, State::idle);
    EXPECT_EQ (other.statusMessage, "Canceled");
}

TEST_F (SessionTest, StatusPollsNeverPileUp)
{
    holdTrigger (false);
    // One status request is accepted and left without an answer, so it stays open for the rest of
    // the test.
    hub.fault ("GET", "/api/conversion/*", R"({"action": "silence", "times": -1})");

    session.start (wav, "Slow", optionsFor ("pianozeph"), true);
    ASSERT_TRUE (waitForState (State::processing));
    ASSERT_TRUE (qvtest::pumpUntil ([this] { return journalCount ("GET", "/api/conversion/", 0) == 1; }));

    // Many ticks pass while the one status request hangs.
    qvtest::pumpFor (session.pollIntervalMs * 15);
    // 15 intervals of 40 ms are 600 ms. A tick that finds the previous request still open must
    // skip its turn, or about fifteen requests would be waiting here.
    EXPECT_EQ (journalCount ("GET", "/api/conversion/"), 1);
}

TEST_F (SessionTest, DeadlineHoldsAcrossTheCounterWrap)
{
    // 0xfffff000 is 4096 ms before the 32-bit counter returns to 0, so the 15 minutes of this run
    // reach across the wrap.
    juce::uint32 now = 0xfffff000u;
    // The session reads this variable as its clock. It is a local of the test and the session
    // lives on in the fixture, so the real clock is put back at the end.
    session.millisecondCounter = [&now] { return now; };
    holdTrigger (false);

    session.start (wav, "Forever", optionsFor ("pianozeph"), true);
    ASSERT_TRUE (waitForState (State::processing));
    // The sum wraps: 900000 minus 4096 leaves a deadline of 895904. That is a smaller number than
    // the time at the start, so a plain "now is at or past the deadline" would end the run at its
    // first tick.
    EXPECT_EQ (session.deadlineMs, 0xfffff000u + 900000u);

    // Ticks before and after the wrap, inside the 15 minutes, keep polling.
    for (const auto time : { 0xfffff100u, 0x10u })
    {
        now = time;
        // Two more requests show that a tick has run with the new time. The wait also ends if the
        // state changes, so a wrong timeout is reported at once by the line below.
        const auto polls = journalCount ("GET", "/api/conversion/");
        ASSERT_TRUE (qvtest::pumpUntil ([&] { return journalCount ("GET", "/api/conversion/") >= polls + 2
                                                     || session.state != State::processing; }));
        ASSERT_EQ (session.state, State::processing) << session.statusMessage;
    }

    // The deadline itself already counts as expired, not just the time after it.
    now = session.deadlineMs;
    ASSERT_TRUE (waitForFinal());
    EXPECT_EQ (session.state, State::failed);
    EXPECT_EQ (session.statusMessage, "Timed out waiting for the transcription (15 min)");
    session.millisecondCounter = [] { return juce::Time::getMillisecondCounter(); };
}

TEST_F (SessionTest, UnwritableResultFolderFailsAndSymbolicLinksAreNotFollowed)
{
    // The result's place is a symbolic link to a folder that is not ours to write.
    const auto elsewhere = home.home().getChildFile ("elsewhere");
    elsewhere.createDirectory();

    holdTrigger (false);
    // The trigger is held because the folder's name contains the conversion id. The run has to
    // stop after the id is known and before the result is saved, so that the link can be put in
    // place.
    session.start (wav, "Linked", optionsFor ("pianozeph"), true);
    ASSERT_TRUE (waitForState (State::processing));
    const auto folder = qv::privateTempRoot().getChildFile (session.conversionId);
    // The folder must not exist yet: symlink fails if something has its name, and the assertion
    // would stop the test there.
    ASSERT_EQ (::symlink (elsewhere.getFullPathName().toRawUTF8(), folder.getFullPathName().toRawUTF8()), 0);

    releaseTriggerHold();
    ASSERT_TRUE (waitForFinal());
    EXPECT_EQ (session.state, State::failed);
    EXPECT_EQ (session.statusMessage, utf8 ("Couldn\xe2\x80\x99t save the MIDI file \xe2\x80\x94 check your disk and try again"));
    // No path may be kept for a file that wasn't saved, or the editor could offer it for dragging.
    EXPECT_EQ (session.previewMidiPath, "");
    // Nothing was written through the link, not even a temporary file.
    EXPECT_EQ (elsewhere.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);

    // A link in the file's own place is replaced, and what it pointed at is left alone.
    holdTrigger (false);
    session.start (wav, "Linked", optionsFor ("pianozeph"), true);
    ASSERT_TRUE (waitForState (State::processing));
    const auto target = qv::privateTempRoot().getChildFile (session.conversionId).getChildFile ("Linked-piano.mid");
    // This time the folder is a real one, made in advance with the session's own kind of
    // permissions, so that only the file's name is a link.
    ASSERT_TRUE (qv::ensurePrivateFolder (target.getParentDirectory()));
    const auto victim = elsewhere.getChildFile ("victim.txt");
    ASSERT_TRUE (victim.replaceWithText ("keep me"));
    ASSERT_EQ (::symlink (victim.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()), 0);

    releaseTriggerHold();
    ASSERT_TRUE (waitForFinal());
    ASSERT_EQ (session.state, State::previewReady) << session.statusMessage;
    // The link itself was replaced by a regular file. Opening it for writing would have gone
    // through to the text file it pointed at.
    EXPECT_FALSE (target.isSymbolicLink());
    EXPECT_TRUE (startsWithMidiHeader (target));
    EXPECT_EQ (victim.loadFileAsString(), "keep me");
}

TEST_F (SessionTest, ProcessorTornDownDuringARunEndsCleanly)
{
    // Set before the processor is built, because the processor makes its own client and is given
    // no address here.
    qvtest::ScopedEnv hubUrl ("QV_HUB_URL", hub.hubUrl());
    holdTrigger (false);

    // The second round builds a processor after another has been destroyed in mid-run, which shows
    // that the first left nothing behind to disturb it.
    for (int round = 0; round < 2; ++round)
    {
        // Declared before the processor, so it outlives it within the round and a late callback
        // would still have a valid counter to raise.
        int callbacks = 0;
        auto processor = std::make_unique<QuavrelProcessor>();
        processor->api.setToken (hub.tokenFor ("ada@example.com"));
        processor->session.pollIntervalMs = 40;
        processor->session.onStateChanged = [&callbacks] (State, juce::String) { ++callbacks; };
        processor->session.start (wav, "Reset", optionsFor ("pianozeph"), true);

        // Destroyed while the long-poll is held and status polls are going on.
        ASSERT_TRUE (qvtest::pumpUntil ([&] { return processor->session.state == State::processing; }));
        // 150 ms covers several polls at 40 ms, so the processor is destroyed with requests of
        // both kinds under way.
        qvtest::pumpFor (150);
        const auto seen = callbacks;
        processor.reset();

        qvtest::pumpFor (300);
        // The count taken just before the destruction has to hold: neither the destructor nor a
        // late answer may report a state.
        EXPECT_EQ (callbacks, seen);
    }
}

TEST_F (SessionTest, QuantizedMidiAnswersNothingOnceTheProcessorIsGone)
{
    qvtest::ScopedEnv hubUrl ("QV_HUB_URL", hub.hubUrl());
    hub.control ("POST", "/__localhub/artifacts/late", R"({"type": "midi", "asks": 1000})");

    int calls = 0;
    auto processor = std::make_unique<QuavrelProcessor>();
    processor->api.setToken (hub.tokenFor ("ada@example.com"));
    // fetchQuantizedMidi works from the current conversion id and needs no run before it, so
    // setting the id is enough to begin a download.
    processor->session.conversionId = "gone-before-its-answer";
    processor->session.fetchQuantizedMidi ([&calls] (bool, juce::File) { ++calls; });

    // Torn down while the download waits for its artefact.
    ASSERT_TRUE (qvtest::pumpUntil ([this] { return journalCount ("GET", "/api/conversion/", 404) >= 1; }));
    processor.reset();

    qvtest::pumpFor (300);
    // A cancel of the client still answers the caller with a failure, but the end of the session
    // answers nothing, because by then the caller may be gone as well.
    EXPECT_EQ (calls, 0);
}

TEST_F (SessionTest, ATitleAtTheCapIsSavedThroughPreviewFullRunAndQuantized)
{
    // 85 characters of three bytes: a safe stem of 255 bytes before any suffix.
    const auto title = juce::String::repeatedString (utf8 ("\xe9\x9f\xb3"), 85);

    // The stem alone fills the 255 bytes that a file name may have, and "-trumpet.mid" would bring
    // it to 267. The title has to give way, not the suffix.
    session.start (wav, title, optionsFor ("trumpetzeph"), true);
    ASSERT_TRUE (waitForFinal());
    ASSERT_EQ (session.state, State::previewReady) << session.statusMessage;
    EXPECT_TRUE (startsWithMidiHeader (juce::File (session.previewMidiPath)));

    // The unlock saves a second file under the same long title in another folder, so the
    // shortening has to hold for the full result too.
    session.requestFull();
    ASSERT_TRUE (waitForFinal());
    ASSERT_EQ (session.state, State::done) << session.statusMessage;
    const juce::File full (session.fullMidiPath);
    EXPECT_TRUE (startsWithMidiHeader (full));
    // The first 40 characters are 120 bytes. They must come through unchanged, so that the user
    // still recognises the title.
    EXPECT_TRUE (full.getFileName().startsWith (title.substring (0, 40)));
    // The ending survives the shortening. Without it the file would lose both its instrument and
    // its type.
    EXPECT_TRUE (full.getFileName().endsWith ("-trumpet.mid"));

    bool ok = false;
    int calls = 0;
    session.fetchQuantizedMidi (
        [&] (bool success, juce::File)
        {
            ok = success;
            ++calls;
        });
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return calls > 0; }));
    EXPECT_TRUE (ok);
    // The quantized suffix is longer, so this name is shortened further than the raw one, and
    // quantizedMidiFileForCurrent has to arrive at the same shortened name to find the file.
    EXPECT_TRUE (startsWithMidiHeader (session.quantizedMidiFileForCurrent()));

    // Nothing was left beside them.
    EXPECT_EQ (full.getParentDirectory().getNumberOfChildFiles (
                   juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"),
               full.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"));
}

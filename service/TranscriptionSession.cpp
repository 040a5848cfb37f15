/*
 * Takes a transcription from an audio file, a YouTube link, a finished preview or a journal record
 * to a MIDI file on disk, as a state machine. A run creates a conversion, uploads or fetches the
 * audio, triggers the work, polls the status on a timer and downloads the result. The generation,
 * the expected state and, for paying requests, payingSerial decide whether a late answer still
 * counts. setState calls onStateChanged, which may cancel or restart the run. Full runs of a known
 * account go to the journal, from which followRecordedRun takes them up.
 */
#include "service/TranscriptionSession.h"

#include "core/AudioFormats.h"
#include "core/Instruments.h"
#include "core/Log.h"
#include "core/Utf8Text.h"
#include "service/TempLayout.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>

namespace qv
{
namespace
{
// A hex escape in a literal runs on through any hex digit that follows it, so a text with a digit
// or a letter from a to f right after an escaped character must be split into two literals.
juce::String utf8 (const char* text) { return juce::String (juce::CharPointer_UTF8 (text)); }

// User texts with non-ASCII characters, built from UTF-8 explicitly.
juce::String startingText() { return utf8 ("Starting transcription\xe2\x80\xa6"); }
juce::String uploadingText() { return utf8 ("Uploading audio\xe2\x80\xa6"); }
juce::String preparingText() { return utf8 ("Preparing\xe2\x80\xa6"); }
juce::String downloadingText() { return utf8 ("Downloading MIDI\xe2\x80\xa6"); }
juce::String stillPreparingText() { return utf8 ("The MIDI is still being prepared\xe2\x80\xa6"); }
juce::String conversionGoneText() { return "The service no longer has this transcription"; }
juce::String upgradingText() { return utf8 ("Transcribing full track\xe2\x80\xa6"); }
juce::String outOfCreditsText() { return utf8 ("You\xe2\x80\x99re out of credits"); }
juce::String previewReadyText() { return utf8 ("Free preview ready \xe2\x80\x94 first 30 seconds"); }
juce::String doneText() { return utf8 ("MIDI ready \xe2\x80\x94 drag it into your DAW"); }
juce::String audioGoneText()
{
    return utf8 ("Your audio never reached the service and is no longer on this computer \xe2\x80\x94 "
                 "see My transcriptions");
}
juce::String neverSawUploadText() { return utf8 ("The server never saw your upload \xe2\x80\x94 please try again"); }
juce::String saveFailedText() { return utf8 ("Couldn\xe2\x80\x99t save the MIDI file \xe2\x80\x94 check your disk and try again"); }
juce::String unreachableText()
{
    return utf8 (
        "Couldn\xe2\x80\x99t reach the transcription service \xe2\x80\x94 check your connection and try again");
}
juce::String resendingText (int attempt, int attempts)
{
    return utf8 ("Connection to the service lost \xe2\x80\x94 trying again (") + juce::String (attempt) + " of " +
           juce::String (attempts) + utf8 (")\xe2\x80\xa6");
}

juce::String modeWord (Mode mode)
{
    if (mode == Mode::solo)
        return "solo";

    return mode == Mode::extraction ? "extraction" : "arrangement";
}

/** The continuation, and onDropped posted to the message thread when the client lets go of the
    continuation without calling it, as it does with every answer while a cancelAll runs. */
template <typename Result>
std::function<void (Result)> whenDropped (std::function<void (Result)> continuation, std::function<void()> onDropped)
{
    // Shared by the copies of the returned function, so the destructor runs when the last copy
    // goes. That can happen on whichever thread lets go of it, so dropped is posted instead of
    // called.
    struct Watch
    {
        std::function<void()> dropped;
        std::atomic<bool> answered { false };

        ~Watch()
        {
            if (! answered.load())
                juce::MessageManager::callAsync (std::move (dropped));
        }
    };

    auto watch = std::make_shared<Watch>();
    watch->dropped = std::move (onDropped);

    return [watch, continuation = std::move (continuation)] (Result result)
    {
        // Set before the continuation runs. An answer that the guard inside the continuation
        // ignores counts as answered too, and dropped is not posted for it.
        watch->answered = true;
        continuation (std::move (result));
    };
}

// The states in which a run rests with a result or an error. idle is not among them, so canStart
// tests for it separately, and entering idle does not stop the timer: abandonRun does that itself.
bool isFinal (TranscriptionSession::State s)
{
    return s == TranscriptionSession::previewReady || s == TranscriptionSession::outOfCredits
           || s == TranscriptionSession::done || s == TranscriptionSession::failed;
}
} // namespace

TranscriptionSession::TranscriptionSession (IApiClient& client)
    : api (client),
      millisecondCounter ([] { return juce::Time::getMillisecondCounter(); })
{
}

TranscriptionSession::~TranscriptionSession()
{
    stopTimer();
    durationProbe.reset(); // a probe stuck in a reader is let go after a short wait
    // From here on the weak references held by pending answers, delayed retries and the probe's
    // posted result read null, and their lambdas return without touching the object.
    masterReference.clear();
}

juce::String TranscriptionSession::sessionExpiredText()
{
    return utf8 ("Session expired \xe2\x80\x94 please sign in again");
}

// The index is the value of State, so the names must stay in the order of that enum. A value
// outside 0 to 8 gives "?", and a new state needs both a name here and a higher bound.
juce::String TranscriptionSession::stateName (int s)
{
    static const char* const names[] = { "idle", "uploading", "processing", "downloading", "previewReady",
                                         "upgrading", "outOfCredits", "done", "failed" };
    return s >= 0 && s < 9 ? juce::String (names[s]) : juce::String ("?");
}

// Wraps a handler so that it is skipped when the session is gone, when generation has changed
// since this call, or when the state is not the expected one; -1 accepts any state. The generation
// is taken when the wrapper is made, so a step that raises it must do so before building its
// requests.
template <typename Result, typename Handler>
std::function<void (Result)> TranscriptionSession::guarded (int expected, Handler handler)
{
    juce::WeakReference<TranscriptionSession> self (this);
    const auto expectedGeneration = generation;

    return [self, expectedGeneration, expected, handler] (Result result)
    {
        auto* session = self.get();

        if (session == nullptr || session->generation != expectedGeneration
            || (expected >= 0 && session->state != expected))
            return;

        handler (*session, result);
    };
}

// As guarded, but an answer the client drops gives the run up. It serves uploads, downloads and
// the like, which have no poll beside them to notice the loss; the trigger and the polls use plain
// guarded, because the timer carries on and the deadline ends the wait.
template <typename Result, typename Handler>
std::function<void (Result)> TranscriptionSession::guardedOrAbandoned (State expected, Handler handler)
{
    juce::WeakReference<TranscriptionSession> self (this);
    const auto expectedGeneration = generation;

    return whenDropped<Result> (guarded<Result> (expected, std::move (handler)), [self, expectedGeneration, expected]
    {
        auto* session = self.get();

        if (session == nullptr || session->generation != expectedGeneration || session->state != expected)
            return;

        logMessage ("session: an answer was dropped by a cancel of the client - run given up");
        session->abandonRun();
    });
}

// For the requests that may spend a credit. payingSerial replaces the generation: a later paying
// request or abandonRun raises it and so disowns this answer, while holdForExpiry leaves it alone.
// An answer that arrives during a hold is not handled as usual but adopted, so that the
// conversion's id is not lost.
template <typename Handler>
std::function<void (CreateResult)> TranscriptionSession::guardedPaying (State expected, Handler handler)
{
    juce::WeakReference<TranscriptionSession> self (this);
    const auto serial = ++payingSerial;
    payingRequestOpen = true;

    // Not tied to the generation: a hold for the expiry raises it, and the answer still counts.
    std::function<void (CreateResult)> answered = [self, serial, expected, handler] (CreateResult result)
    {
        auto* session = self.get();

        if (session == nullptr || session->payingSerial != serial)
            return;

        session->payingRequestOpen = false;

        if (session->state == expected)
            handler (*session, result);
        else if (session->isHeldForExpiry())
            session->adoptHeldConversion (result);
    };

    return whenDropped<CreateResult> (std::move (answered), [self, serial, expected]
    {
        auto* session = self.get();

        if (session == nullptr || session->payingSerial != serial)
            return;

        session->payingRequestOpen = false;

        // A drop during a hold only closes the request. With no conversion id and
        // payingRequestOpen false, canFollowAfterExpiry then says no.
        if (session->state == expected)
        {
            logMessage ("session: an answer was dropped by a cancel of the client - run given up");
            session->abandonRun();
        }
    });
}

// Changes the state, does the bookkeeping that hangs on it and tells the client. state and
// statusMessage are stored before onStateChanged, so the handler sees the new values; since it may
// cancel or start another run, the checks of state and generation after a setState tell whether
// the caller's run is still the current one.
void TranscriptionSession::setState (State newState, const juce::String& message)
{
    auto line = "session: " + stateName (newState);

    if (conversionId.isNotEmpty())
        line << " (conv " << sanitiseForLog (conversionId, 128) << ")";

    logMessage (line + utf8 (" \xe2\x80\x94 ") + sanitiseForLog (message));

    // The handler may sign out and clear the flag; a balance asked for then would get a 401.
    const auto spentOnAFailure = newState == failed && state != failed && creditSpent() && !sessionExpired
                                 && !holdingForExpiry;

    // canFollowAfterExpiry rests on this mark, so whoever ends a run because of a 401 must set
    // sessionExpired before calling setState (failed).
    if (newState == failed)
        endedByExpiry = sessionExpired || holdingForExpiry;
    else
        downloadFailed = false;

    // holdForExpiry sets heldState just before it enters failed, so failed is the one state that
    // may keep it; moving on to another state ends the hold.
    if (newState != failed)
        heldState = idle;

    // The result is in: nothing is left to follow.
    if (newState == done && isFull == 1)
        journal.remove (conversionId);

    state = newState;
    statusMessage = message;

    // Stopped before the handler is called: a handler that calls followAfterExpiry starts the
    // timer anew, and stopping it afterwards would leave that run without polls.
    if (isFinal (newState))
        stopTimer();

    if (onStateChanged)
        onStateChanged (newState, message);

    // The service keeps the credit of a full run that fails, as of one that ends done.
    if (spentOnAFailure)
        reportCredits();
}

bool TranscriptionSession::canStart() const
{
    return state == idle || isFinal (state);
}

// Clears what an earlier run left behind and notes the account that pays for this one. The audio,
// title, options and isFull are the caller's to set. Ids are cleared here too, so a caller that
// already knows one, such as requestFullFor or followRecordedRun, must assign it after this call.
// The generation is not raised here.
void TranscriptionSession::resetRun()
{
    triggerAttempts = 0;
    transientRetried = false;
    downloadStarted = false;
    sessionExpired = false;
    endedByExpiry = false;
    triggerIfNeverStarted = false;
    payingRequestOpen = false;
    heldState = idle;
    followedFromRecord = false;
    runAccountId = api.accountId();
    pollInFlight = false;
    lostTriggerResends = 0;
    resendingTrigger = false;
    triggerUnanswered = false;
    stalledPolls = 0;
    creditsCode.clear();
    previewMidiPath.clear();
    fullMidiPath.clear();
    conversionId.clear();
    previewConversionId.clear();
    unlockedFullConversionId.clear();
}

//==============================================================================
void TranscriptionSession::start (const juce::File& audio, const juce::String& newTitle,
                                  const ConversionOptions& newOptions, bool preview,
                                  std::optional<double> measuredSeconds)
{
    if (! canStart())
        return;

    // The arguments may be this session's own members (a full run of the same file).
    const auto audioCopy = audio;
    const auto titleCopy = validatedText (newTitle); // may come from a file name on disk
    const auto optionsCopy = newOptions;

    stopTimer();

    audioFile = audioCopy;
    youtubeUrl.clear();
    title = titleCopy;
    options = optionsCopy;
    options.isFree = preview;
    isFull = preview ? 0 : 1;
    resetRun();
    // Answers, probe results and delayed retries of an earlier run carry the old number and are
    // ignored from here. It has to come before probeDuration and createConversion, which capture
    // the new one.
    ++generation;

    logMessage ("session: start " + instrumentSlug (options.appName) + " / " + modeWord (options.mode)
                + (preview ? " (preview)" : " (full)"));

    // An unknown length is stored as 0 and a negative one is raised to 0; durationMeasured tells a
    // measured 0 from an unknown one.
    durationSeconds = juce::jmax (measuredSeconds.value_or (0.0), 0.0);
    durationMeasured = measuredSeconds.has_value();

    if (!durationMeasured)
        probeDuration (audioFile);

    setState (uploading, startingText());

    api.createConversion (title, options, guardedPaying (uploading, [] (TranscriptionSession& s, const CreateResult& r)
    {
        s.handleCreated (r, false);
    }));
}

// Reads the length on a worker, since opening the file may take long, and posts it to the message
// thread, where the members are written only if the same run is still current.
void TranscriptionSession::probeDuration (const juce::File& file)
{
    juce::WeakReference<TranscriptionSession> self (this);
    const auto expectedGeneration = generation;

    // An earlier run's probe is of no use now, and the message thread waits for none.
    if (durationProbe != nullptr)
    {
        durationProbe->stop();
        durationProbe->leave (0);
    }

    durationProbe = std::make_unique<BoundedWorker> (
        "QV Duration Probe",
        [self, expectedGeneration, file]
        {
            // Stays 0 when no reader opens the file. The result is posted all the same, so
            // onDurationKnown reports 0 and durationMeasured becomes true.
            double seconds = 0.0;

            {
                juce::AudioFormatManager formats;
                registerAudioFormats (formats);

                if (const auto reader = createInputReader (formats, file))
                    seconds = knownDurationSeconds (*reader);
            }

            juce::MessageManager::callAsync (
                [self, expectedGeneration, seconds]
                {
                    auto* session = self.get();

                    if (session == nullptr || session->generation != expectedGeneration)
                        return;

                    session->durationSeconds = seconds;
                    session->durationMeasured = true;

                    if (session->onDurationKnown)
                        session->onDurationKnown (seconds);
                });
        });
}

// The arguments are taken by value because requestFull passes youtubeUrl, title and options, which
// are overwritten here. The length is the caller's word, not a measurement, so durationMeasured
// stays false. The empty audioFile later tells handleTriggered that there is nothing to upload
// again.
void TranscriptionSession::startFromYouTube (juce::String url, juce::String newTitle, ConversionOptions newOptions,
                                             bool preview, double knownDurationSeconds)
{
    if (! canStart())
        return;

    stopTimer();

    audioFile = juce::File();
    youtubeUrl = url;
    title = newTitle;
    options = newOptions;
    options.isFree = preview;
    options.youtubeUrl = url;
    durationSeconds = juce::jmax (knownDurationSeconds, 0.0);
    durationMeasured = false;

    logMessage ("youtube: known duration " + juce::String (durationSeconds, 1) + " s");

    isFull = preview ? 0 : 1;
    resetRun();
    ++generation;

    setState (uploading, preparingText());

    api.createConversion (title, options, guardedPaying (uploading, [] (TranscriptionSession& s, const CreateResult& r)
    {
        s.handleCreated (r, true);
    }));
}

// Second step of a new run: keeps the conversion's id, then either asks the service to fetch the
// YouTube audio or uploads the file. Both ways lead to beginTrigger.
void TranscriptionSession::handleCreated (const CreateResult& result, bool fromYoutube)
{
    if (! result.ok)
    {
        failCreate (result);
        return;
    }

    conversionId = result.conversionId;

    if (isFull == 0)
    {
        // A later requestFull sends this id to reconvertFull, so it is kept apart from
        // conversionId, which the full conversion takes over.
        previewConversionId = conversionId;
    }
    else
    {
        // Written before any audio is sent, so that a run cut short during the upload or later can
        // be taken up from the journal.
        recordPaidRun ("created");
        reportCredits(); // the service took the credit with the conversion, not at the run's end
    }

    if (fromYoutube)
    {
        api.convertYoutubeToMp3 (conversionId, youtubeUrl, options.isFree,
                                 guardedOrAbandoned<YoutubeConvertResult> (uploading, [] (TranscriptionSession& s, const YoutubeConvertResult& r)
                                 {
                                     s.handleYoutubeFetched (r);
                                 }));
        return;
    }

    setState (uploading, uploadingText());

    if (state != uploading)
        return;

    api.uploadAudio (conversionId, audioFile, guardedOrAbandoned<UploadResult> (uploading, [] (TranscriptionSession& s, const UploadResult& r)
    {
        s.handleUploaded (r);
    }));
}

// Ends a run whose conversion was refused. Without credits a full run rests in outOfCredits, from
// where requestFull can try again, while a preview goes to failed.
void TranscriptionSession::failCreate (const CreateResult& result)
{
    if (result.unauthorized)
        sessionExpired = true;

    if (result.insufficientCredits && isFull == 1)
    {
        // Set before setState, so that the handler can already read the code.
        creditsCode = result.code;
        setState (outOfCredits, outOfCreditsText());
    }
    else if (result.insufficientCredits)
    {
        setState (failed, utf8 ("Insufficient credits \xe2\x80\x94 see your plan on the website"));
    }
    else
    {
        setState (failed, result.error);
    }
}

// Goes on to the trigger after an upload, whether the first or a repeated one. The stage is noted
// for full runs alone, as previews are not put in the journal.
void TranscriptionSession::handleUploaded (const UploadResult& result)
{
    if (result.ok)
    {
        if (isFull == 1)
            journal.setStage (conversionId, "uploaded");

        beginTrigger();
        return;
    }

    // An expired session on the upload signs the user out like everywhere else.
    if (result.unauthorized)
    {
        sessionExpired = true;
        setState (failed, sessionExpiredText());
        return;
    }

    setState (failed, result.error);
}

void TranscriptionSession::handleYoutubeFetched (const YoutubeConvertResult& result)
{
    if (result.ok)
    {
        beginTrigger();
        return;
    }

    if (result.unauthorized)
        sessionExpired = true;

    setState (failed, result.text.isNotEmpty() ? result.text
                                               : utf8 ("Couldn\xe2\x80\x99t fetch this video \xe2\x80\x94 try again, or use an audio file"));
}

//==============================================================================
juce::String TranscriptionSession::triggerMessage() const
{
    if (youtubeUrl.isNotEmpty())
        return utf8 ("Fetching from YouTube and transcribing\xe2\x80\xa6");

    if (isFull == 0)
        return utf8 ("Transcribing preview (first 30 seconds)\xe2\x80\xa6");

    return utf8 ("Transcribing\xe2\x80\xa6");
}

// Sends the trigger and starts the status polls beside it, so the result is found even if the
// trigger's own answer is late or lost. Each call counts as an attempt and sets a fresh deadline,
// unlike resendLostTrigger. The timer starts before the request goes out.
void TranscriptionSession::beginTrigger()
{
    ++triggerAttempts;
    triggerUnanswered = false;
    stalledPolls = 0;
    resendingTrigger = false;

    const auto expectedGeneration = generation;
    setState (processing, triggerMessage());

    // The state handler may have cancelled or restarted the run.
    if (state != processing || generation != expectedGeneration)
        return;

    // The sum may wrap past the end of the 32-bit counter. With a deadline of 5 and a counter of
    // 4294967290 the difference in timerCallback is -11 when read as signed, so the time is
    // rightly not up yet.
    deadlineMs = millisecondCounter() + (juce::uint32) timeoutMs;
    startTimer (pollIntervalMs);

    api.triggerTranscription (conversionId, guarded<TriggerResult> (processing, [] (TranscriptionSession& s, const TriggerResult& r)
    {
        s.handleTriggered (r);
    }));
}

// Handles the trigger's answer, which races with the polls. Once a poll has started the download
// the state is no longer processing, and the guard drops the answer.
void TranscriptionSession::handleTriggered (const TriggerResult& result)
{
    switch (result.outcome)
    {
        case TriggerResult::started:
            // Asks at once instead of waiting for the next tick. If there is no key yet nothing is
            // lost, as the timer goes on polling.
            api.fetchStatus (conversionId, guarded<StatusResult> (processing, [] (TranscriptionSession& s, const StatusResult& r)
            {
                if (r.ok && r.keyObject.isNotEmpty())
                    s.beginDownload();
            }));
            break;

        // The first time, the file is sent again and handleUploaded returns to beginTrigger, which
        // raises triggerAttempts from 1 to 2. A second notUploaded then ends the run, so the two
        // steps can't circle without end.
        case TriggerResult::notUploaded:
        {
            // A run with a file of its own sends it again, also to the full conversion of its
            // preview; only a YouTube run or a history re-conversion has nothing to send.
            if (followedFromRecord && youtubeUrl.isEmpty() && !audioFile.existsAsFile())
                setState (failed, audioGoneText());
            else if (triggerAttempts >= 2 || audioFile == juce::File())
                setState (failed, neverSawUploadText());
            else
                reuploadAudio();

            break;
        }

        case TriggerResult::transientFailure:
            if (transientRetried)
            {
                setState (failed, result.message);
                break;
            }

            // One retry per run. The mark is set before the delay, so a second transient failure
            // goes to failed.
            transientRetried = true;
            logMessage ("session: trigger retry after transient (status " + juce::String (result.httpStatus) + ")");

            {
                // The int is a dummy that gives guarded a result type. Through the guard the
                // delayed call does nothing if the run was cancelled, or left processing because a
                // poll found the result, during the wait.
                auto retry = guarded<int> (processing, [] (TranscriptionSession& s, int) { s.beginTrigger(); });
                juce::Timer::callAfterDelay (retryDelayMs, [retry] { retry (0); });
            }
            break;

        case TriggerResult::failed:
            if (result.httpStatus == 401)
            {
                sessionExpired = true;
                setState (failed, sessionExpiredText());
            }
            else
            {
                setState (failed, result.message);
            }
            break;

        default:
            // No answer: the status poll decides. A status that shows no progress means the
            // trigger never reached the service, which would leave the run waiting for nothing.
            triggerUnanswered = true;
            stalledPolls = 0;
            logMessage ("session: trigger got no answer, following the status");
            break;
    }
}

// Decides from an answered poll whether a trigger without an answer got through. It returns true
// when the poll must not be handled further, because the trigger was sent again or the state
// handler ended this run. A status of "failed" counts as progress too: the service knew of the
// run, and handlePolled then ends it.
bool TranscriptionSession::followUnansweredTrigger (const StatusResult& result)
{
    if (!triggerUnanswered && !resendingTrigger)
        return false;

    // "created" is a conversion that was never triggered.
    const auto progress = result.keyObject.isNotEmpty() || (result.status.isNotEmpty() && result.status != "created");

    if (progress)
    {
        triggerUnanswered = false;
        stalledPolls = 0;

        // The message still speaks of trying again, so the normal one is put back. If the handler
        // leaves the run as it is, false lets handlePolled use this same poll, for instance to
        // start the download.
        if (resendingTrigger)
        {
            resendingTrigger = false;
            const auto expectedGeneration = generation;
            setState (processing, triggerMessage());
            return state != processing || generation != expectedGeneration;
        }

        return false;
    }

    // The test itself counts. Were the limit 3, the first two polls without progress would return
    // false here and the third would send the trigger again.
    if (!triggerUnanswered || ++stalledPolls < stalledPollsBeforeResend)
        return false;

    resendLostTrigger();
    return true;
}

void TranscriptionSession::resendLostTrigger()
{
    // Polls stop counting against the trigger until handleTriggered reports another missing
    // answer, so the new request gets its own time.
    triggerUnanswered = false;
    stalledPolls = 0;

    // With a limit of 2, the first two calls send the trigger again and the third ends the run.
    // The journal record stays, so the conversion can still be taken up from disk.
    if (lostTriggerResends >= maxLostTriggerResends)
    {
        logMessage ("session: the trigger never reached the service");
        resendingTrigger = false;
        setState (failed, unreachableText());
        return;
    }

    ++lostTriggerResends;
    resendingTrigger = true;
    logMessage ("session: trigger sent again (" + juce::String (lostTriggerResends) + " of " +
                juce::String (maxLostTriggerResends) + ")");

    // The deadline of the first trigger stands: sending again buys no more time.
    const auto expectedGeneration = generation;
    setState (processing, resendingText (lostTriggerResends, maxLostTriggerResends));

    if (state != processing || generation != expectedGeneration)
        return;

    api.triggerTranscription (conversionId,
                              guarded<TriggerResult> (processing, [] (TranscriptionSession& s, const TriggerResult& r)
                                                      { s.handleTriggered (r); }));
}

// Sends the file to the conversion that already exists instead of creating another. The timer
// keeps running meanwhile, but its ticks do nothing until beginTrigger returns to processing.
void TranscriptionSession::reuploadAudio()
{
    setState (uploading, uploadingText());

    if (state != uploading)
        return;

    api.uploadAudio (conversionId, audioFile, guardedOrAbandoned<UploadResult> (uploading, [] (TranscriptionSession& s, const UploadResult& r)
    {
        s.handleUploaded (r);
    }));
}

//==============================================================================
void TranscriptionSession::timerCallback()
{
    // The timer is not stopped for a repeated upload or for the download. Without this check a
    // tick could end such a run by the deadline of its trigger.
    if (state != processing)
        return;

    // A signed difference stays right across the wrap of the 32-bit counter.
    if ((juce::int32) (millisecondCounter() - deadlineMs) >= 0)
    {
        api.releaseTrigger (conversionId);
        setState (failed, "Timed out waiting for the transcription (15 min)");
        return;
    }

    pollNow();
}

// Sends a status request unless one is still out. Code that raises generation in the middle of a
// run also clears pollInFlight, since the guard drops the old answer and would leave the flag set.
void TranscriptionSession::pollNow()
{
    const auto now = millisecondCounter();

    // One status request at a time; one that never came back was dropped by a cancel.
    if (pollInFlight && now - pollSentMs < (juce::uint32) pollLostAfterMs)
        return;

    pollInFlight = true;
    pollSentMs = now;
    const auto serial = ++pollSerial;

    // The -1 lets the answer through in any state, so that the flag is cleared even when the run
    // has meanwhile moved on to the download; the result itself is used only while processing.
    api.fetchStatus (conversionId, guarded<StatusResult> (-1, [serial] (TranscriptionSession& s, const StatusResult& r)
    {
        // A poll written off as lost may still answer after a newer one was sent. Its serial no
        // longer matches, so it can't clear the newer one's flag.
        if (serial == s.pollSerial)
            s.pollInFlight = false;

        if (s.state == processing)
            s.handlePolled (r);
    }));
}

// Works through an answer from the most final news to the least: an expired session, a conversion
// that is gone, then no answer at all. Only after these may the missing trigger answer be judged,
// and the key is looked at last.
void TranscriptionSession::handlePolled (const StatusResult& result)
{
    if (result.unauthorized)
    {
        sessionExpired = true;
        api.releaseTrigger (conversionId);
        setState (failed, result.message);
        return;
    }

    // Waiting would only run into the deadline.
    if (result.notFound)
    {
        // Removed because a record of a conversion the service doesn't know would be taken up
        // again by followRecordedRun, to fail in the same way.
        journal.remove (conversionId);
        api.releaseTrigger (conversionId);
        setState (failed, conversionGoneText());
        return;
    }

    // A status request that got no answer tells nothing about the run: only answered ones that
    // show no progress may count against the trigger.
    if (!result.ok)
        return;

    if (followUnansweredTrigger (result))
        return;

    // Set by resumeFollowing and used up by the first answered poll. A taken-up conversion that is
    // still "created" without a key was never triggered, so it is triggered now; if its audio is
    // missing as well, the notUploaded answer deals with that.
    if (triggerIfNeverStarted)
    {
        triggerIfNeverStarted = false;

        if (result.status == "created" && result.keyObject.isEmpty())
        {
            beginTrigger();
            return;
        }
    }

    if (result.status == "failed")
    {
        journal.remove (conversionId);

        // Let go of the trigger long-poll that still waits for this conversion.
        api.releaseTrigger (conversionId);
        setState (failed, "Transcription failed on the server");
        return;
    }

    if (result.keyObject.isNotEmpty())
        beginDownload();
}

// The status asked for after the trigger and a regular poll can both find the key. downloadStarted
// lets the first through and turns the other away, so the MIDI is requested once.
void TranscriptionSession::beginDownload()
{
    if (downloadStarted)
        return;

    downloadStarted = true;
    downloadRetryGapMs = 0;

    // The result is there: the trigger long-poll would otherwise hold a transfer thread until the
    // service lets it go.
    api.releaseTrigger (conversionId);

    const auto expectedGeneration = generation;
    setState (downloading, downloadingText());

    if (state != downloading || generation != expectedGeneration)
        return;

    requestDownload();
}

void TranscriptionSession::requestDownload()
{
    // Both values are captured with the request, so the answer is filed under the conversion it
    // was asked for. This method doesn't touch the state, which lets the delayed retry call it
    // directly.
    const auto fullRun = isFull == 1;
    const auto id = conversionId;

    api.downloadMidi (conversionId, options.appName,
                      guardedOrAbandoned<DownloadResult> (downloading, [fullRun, id] (TranscriptionSession& s, const DownloadResult& r)
                      {
                          s.handleDownloaded (fullRun, id, r);
                      }));
}

// Saves the MIDI and ends the run. A failed download ends a preview at once, but for a full run it
// first asks for the status, which may lead back to requestDownload. A failure to write goes to
// failDownload, so a paid result can be fetched again.
void TranscriptionSession::handleDownloaded (bool fullRun, const juce::String& id, const DownloadResult& result)
{
    if (result.unauthorized)
        sessionExpired = true;

    if (result.unauthorized)
    {
        setState (failed, result.error);
        return;
    }

    if (!result.ok)
    {
        if (!fullRun)
        {
            failDownload (result.error);
            return;
        }

        // The credit is spent: while the service reports the conversion completed, its MIDI is
        // only late, and giving up would leave the user to pay for it again.
        const auto error = result.error;
        api.fetchStatus (conversionId, guardedOrAbandoned<StatusResult> (
                                           downloading, [error] (TranscriptionSession& s, const StatusResult& r)
                                           { s.handleStatusAfterFailedDownload (error, r); }));
        return;
    }

    // Without a safe folder there is no file: a child of the empty file would land in "/".
    const auto folder = TempLayout::conversionFolder (id);
    const auto file = folder == juce::File() ? juce::File()
                                             : folder.getChildFile (TempLayout::resultMidiName (title, options.appName));

    if (! TempLayout::writeFileReplacing (file, result.data))
    {
        logMessage ("session: could not write the MIDI file ("
                    + sanitiseForLog (TempLayout::resultMidiName (title, options.appName), 160) + ")");
        failDownload (saveFailedText());
        return;
    }

    if (! fullRun)
    {
        // The path is stored before setState, so that the handler can already use the file.
        previewMidiPath = file.getFullPathName();
        setState (previewReady, previewReadyText());
        return;
    }

    unlockedFullConversionId.clear();
    fullMidiPath = file.getFullPathName();
    setState (done, doneText());
    reportCredits();
}

// Chooses between waiting and giving up after a full run's download failed. Waiting needs an
// answered status that shows a key and isn't "failed"; otherwise the error of the download is
// shown, not that of the status.
void TranscriptionSession::handleStatusAfterFailedDownload (const juce::String& downloadError,
                                                            const StatusResult& result)
{
    if (result.unauthorized)
    {
        sessionExpired = true;
        setState (failed, result.message);
        return;
    }

    if (result.notFound)
    {
        journal.remove (conversionId);
        setState (failed, conversionGoneText());
        return;
    }

    if (!result.ok || result.keyObject.isEmpty() || result.status == "failed")
    {
        failDownload (downloadError);
        return;
    }

    // The gap doubles up to the longest. Were the first 1000 ms and the longest 5000, the waits
    // would be 1000, 2000, 4000, 5000 and 5000 again. No count limits them: the loop goes on while
    // the status shows a key.
    downloadRetryGapMs = downloadRetryGapMs == 0 ? downloadRetryFirstGapMs
                                                 : juce::jmin (downloadRetryGapMs * 2, downloadRetryLongestGapMs);
    logMessage ("session: the MIDI is not ready yet, asking again in " + juce::String (downloadRetryGapMs) + " ms");

    const auto expectedGeneration = generation;
    setState (downloading, stillPreparingText());

    if (state != downloading || generation != expectedGeneration)
        return;

    // If the run is cancelled or held during the wait, the guard turns the delayed call into
    // nothing.
    auto retry = guarded<int> (downloading, [] (TranscriptionSession& s, int) { s.requestDownload(); });
    juce::Timer::callAfterDelay (downloadRetryGapMs, [retry] { retry (0); });
}

// Ends the run but leaves downloadAgain possible. The mark is set first, so the handler called by
// setState already gets the right answer from canDownloadAgain.
void TranscriptionSession::failDownload (const juce::String& message)
{
    // Only a paid conversion is worth downloading again; any later state clears the mark.
    downloadFailed = creditSpent();
    setState (failed, message);
}

// Fetches the balance and passes it on. It is not tied to the generation, as it belongs to the
// account and not to a run: the request made by cancel must still report after the run is gone. A
// negative number is not passed on.
void TranscriptionSession::reportCredits()
{
    juce::WeakReference<TranscriptionSession> self (this);

    api.fetchCredits ([self] (int credits)
    {
        auto* session = self.get();

        if (session != nullptr && credits >= 0 && session->onCreditsChanged)
            session->onCreditsChanged (credits);
    });
}

//==============================================================================
void TranscriptionSession::requestFull()
{
    if (state != previewReady && state != outOfCredits)
        return;

    // With a preview the service converts from that conversion, so no new one is created here.
    // Without one, as when a full run was refused for lack of credits, the run starts over from
    // its link or file.
    if (previewConversionId.isNotEmpty())
    {
        ++generation;
        pollInFlight = false;
        runAccountId = api.accountId(); // the account that pays for the unlock
        setState (upgrading, upgradingText());

        if (state != upgrading)
            return;

        // An unlocked conversion that has not yet given its MIDI is triggered again; reconvertFull
        // would ask for another one.
        if (unlockedFullConversionId.isNotEmpty())
            restartTriggerFor (unlockedFullConversionId);
        else
            beginReconvertFull();

        return;
    }

    // The link is tried first, since a YouTube run has no file. A measured length is handed on, so
    // the file isn't probed a second time.
    if (youtubeUrl.isNotEmpty())
        startFromYouTube (youtubeUrl, title, options, false, durationSeconds);
    else if (audioFile.existsAsFile())
        start (audioFile, title, options, false,
               durationMeasured ? std::optional<double> (durationSeconds) : std::nullopt);
    else
        setState (failed, utf8 ("Source audio no longer available \xe2\x80\x94 please drop your file again"));
}

// Moves the session over to the full conversion and starts its trigger. The counters begin afresh,
// so attempts used up by the preview don't shorten those of the full run.
void TranscriptionSession::restartTriggerFor (const juce::String& id)
{
    conversionId = id;
    isFull = 1;
    triggerAttempts = 0;
    transientRetried = false;
    downloadStarted = false;
    lostTriggerResends = 0;
    beginTrigger();
}

void TranscriptionSession::requestFullFor (const juce::String& previewId, const juce::String& newTitle,
                                           const ConversionOptions& newOptions)
{
    if (! canStart())
        return;

    const auto titleCopy = validatedText (newTitle); // may come from a file name on disk
    const auto optionsCopy = newOptions;

    stopTimer();

    audioFile = juce::File();
    // A run from the history has no link of its own.
    youtubeUrl.clear();
    title = titleCopy;
    options = optionsCopy;
    options.isFree = false;
    options.youtubeUrl.clear();
    // Stays 0 until handleReconverted has the new conversion. creditSpent and cancel go by this
    // flag, and no credit is known to be spent before then.
    isFull = 0;
    resetRun();
    // Has to follow resetRun, which clears it.
    previewConversionId = previewId;

    ++generation;
    durationSeconds = 0.0;
    durationMeasured = false;

    setState (upgrading, upgradingText());

    if (state == upgrading)
        beginReconvertFull();
}

void TranscriptionSession::beginReconvertFull()
{
    api.reconvertFull (previewConversionId, guardedPaying (upgrading, [] (TranscriptionSession& s, const CreateResult& r)
    {
        s.handleReconverted (r);
    }));
}

void TranscriptionSession::handleReconverted (const CreateResult& result)
{
    if (result.ok)
    {
        // Kept until the MIDI is saved, so that a repeated requestFull goes on with this
        // conversion. conversionId must also be set before recordPaidRun, which reads it.
        unlockedFullConversionId = result.conversionId;
        conversionId = result.conversionId;
        isFull = 1;
        recordPaidRun ("created");
        restartTriggerFor (result.conversionId);
        reportCredits(); // the unlock took the credit
        return;
    }

    if (result.insufficientCredits)
    {
        // previewConversionId is left as it is, so requestFull can ask for the unlock again from
        // outOfCredits.
        creditsCode = result.code;
        setState (outOfCredits, outOfCreditsText());
        return;
    }

    if (result.unauthorized)
        sessionExpired = true;

    setState (failed, result.error);
}

//==============================================================================
juce::File TranscriptionSession::quantizedMidiPathFor (const juce::String& id) const
{
    if (id.isEmpty())
        return {};

    const auto folder = TempLayout::conversionFolder (id);
    return folder == juce::File() ? juce::File() : folder.getChildFile (TempLayout::quantizedMidiName (title, options.appName));
}

juce::File TranscriptionSession::quantizedMidiFileForCurrent() const
{
    const auto file = quantizedMidiPathFor (conversionId);
    // An empty file counts as missing, here and in fetchQuantizedMidi, which then downloads it
    // again.
    return file.existsAsFile() && file.getSize() > 0 ? file : juce::File();
}

// Gets the quantized MIDI without touching the state. A file already on disk, or a run without an
// id or folder, is answered before this method returns, so the callback must be ready for that;
// otherwise the answer comes later. A new run begun in the meantime or empty data gives false, and
// a destroyed session gives no answer.
void TranscriptionSession::fetchQuantizedMidi (std::function<void (bool, juce::File)> callback)
{
    const auto target = quantizedMidiPathFor (conversionId);

    const auto reply = [callback] (bool ok, const juce::File& file)
    {
        if (callback)
            callback (ok, file);
    };

    if (target.existsAsFile() && target.getSize() > 0)
    {
        reply (true, target);
        return;
    }

    if (conversionId.isEmpty() || target == juce::File())
    {
        reply (false, {});
        return;
    }

    juce::WeakReference<TranscriptionSession> self (this);
    const auto expectedGeneration = generation;

    std::function<void (DownloadResult)> continuation = [self, expectedGeneration, target, reply] (DownloadResult result)
    {
        auto* session = self.get();

        // Once the session is gone nobody is left to hear the answer.
        if (session == nullptr)
            return;

        if (session->generation != expectedGeneration || ! result.ok || result.data.isEmpty())
        {
            reply (false, {});
            return;
        }

        if (! TempLayout::writeFileReplacing (target, result.data))
        {
            logMessage ("session: could not write the quantized MIDI file (" + sanitiseForLog (target.getFileName(), 160) + ")");
            reply (false, {});
            return;
        }

        reply (true, target);
    };

    // A download dropped by a cancel still gets its one answer, while the session lives.
    api.downloadArtifact (conversionId, "midi",
                          whenDropped<DownloadResult> (std::move (continuation), [self, reply]
                          {
                              if (self.get() != nullptr)
                                  reply (false, {});
                          }));
}

void TranscriptionSession::cancel()
{
    // Taken before abandonRun, after which the session is at rest and canStart would make this
    // false.
    const auto spent = !canStart() && creditSpent();

    // The user gives the run up: nobody follows it later.
    if (isFull == 1)
        journal.remove (conversionId);

    // Comes before cancelAll: it raises generation and payingSerial, so the answers dropped by
    // that cancel find the run already over and don't abandon it a second time.
    abandonRun();
    api.cancelAll();

    // After the cancel of every request, or the balance would be cut off with the rest.
    if (spent)
        reportCredits();
}

// A full run counts as paid from the moment its conversion id is known. While the paying request
// is out this is false, and payingRequestOpen stands for the credit that may be spent.
bool TranscriptionSession::creditSpent() const { return isFull == 1 && conversionId.isNotEmpty(); }

bool TranscriptionSession::startedBySignedInAccount() const
{
    // Two empty ids would compare equal, so a run begun without an account is ruled out first.
    return runAccountId.isNotEmpty() && api.accountId() == runAccountId;
}

bool TranscriptionSession::canFollowAfterExpiry() const
{
    return state == failed && endedByExpiry && (creditSpent() || payingRequestOpen) && startedBySignedInAccount();
}

void TranscriptionSession::followAfterExpiry()
{
    if (!canFollowAfterExpiry())
        return;

    // The paying request is still out: its answer carries the run on from where it was held.
    if (!creditSpent())
    {
        logMessage ("session: the paid run waits for its conversion again");
        // Must be the state the paying request expects, or guardedPaying would skip its handler:
        // upgrading for reconvertFull, uploading for createConversion. Nothing is sent again, as
        // payingSerial was left alone and the open request still counts.
        const auto back = heldState == upgrading ? upgrading : uploading;
        endedByExpiry = false;
        sessionExpired = false;
        setState (back, back == upgrading ? upgradingText() : startingText());
        return;
    }

    logMessage ("session: following the paid run again (conv " + sanitiseForLog (conversionId, 128) + ")");
    resumeFollowing();
}

// Takes up a paid conversion whose id is already in conversionId, after an expiry or from the
// journal. The service may have gone on without us, so the status is asked for first and a trigger
// is sent only if that shows none ever arrived. All counters and the deadline start anew.
void TranscriptionSession::resumeFollowing()
{
    ++generation;
    endedByExpiry = false;
    sessionExpired = false;
    triggerAttempts = 0;
    transientRetried = false;
    downloadStarted = false;
    lostTriggerResends = 0;
    resendingTrigger = false;
    triggerUnanswered = false;
    stalledPolls = 0;
    pollInFlight = false;
    triggerIfNeverStarted = true;

    const auto expectedGeneration = generation;
    setState (processing, triggerMessage());

    if (state != processing || generation != expectedGeneration)
        return;

    deadlineMs = millisecondCounter() + (juce::uint32) timeoutMs;
    startTimer (pollIntervalMs);
    pollNow();
}

bool TranscriptionSession::canDownloadAgain() const
{
    return state == failed && downloadFailed && !endedByExpiry && creditSpent() && startedBySignedInAccount();
}

void TranscriptionSession::downloadAgain()
{
    if (!canDownloadAgain())
        return;

    logMessage ("session: downloading the paid conversion again (conv " + sanitiseForLog (conversionId, 128) + ")");

    ++generation;
    pollInFlight = false;
    // Left true by the first try; beginDownload would otherwise return at once.
    downloadStarted = false;
    beginDownload();
}

// Ends the run locally and leaves the client's requests alone; cancel adds cancelAll. Raising both
// numbers disowns the answers still to come, that of an open paying request included. A run
// cancelled while processing goes to idle.
void TranscriptionSession::abandonRun()
{
    ++generation;
    ++payingSerial;
    payingRequestOpen = false;
    pollInFlight = false;

    const auto noted = state;
    stopTimer();

    // A cancelled upgrade goes back to its preview, but only when there is one to show.
    if (noted == upgrading && juce::File (previewMidiPath).existsAsFile())
        setState (previewReady, previewReadyText());
    else
        setState (idle, "Canceled");
}

//==============================================================================
bool TranscriptionSession::isHeldForExpiry() const
{
    // A run ended by a plain 401 has endedByExpiry as well, but its heldState is idle; only
    // holdForExpiry sets another value.
    return state == failed && endedByExpiry && heldState != idle;
}

// Keeps the conversion bought by a request that was answered during the hold. The state stays
// failed and nothing is sent, but creditSpent is now true, so followAfterExpiry goes to
// resumeFollowing.
void TranscriptionSession::adoptHeldConversion (const CreateResult& result)
{
    // Refused (no credit, say): nothing was bought, and the run stays ended as it is.
    if (!result.ok || result.conversionId.isEmpty())
        return;

    if (heldState == upgrading)
        unlockedFullConversionId = result.conversionId;

    conversionId = result.conversionId;
    isFull = 1;
    logMessage ("session: the held run's conversion is known (conv " + sanitiseForLog (conversionId, 128) + ")");
    recordPaidRun ("created");
}

void TranscriptionSession::recordPaidRun (const juce::String& stage)
{
    // The journal is searched by account, so a run without one could not be found again and is not
    // written.
    if (conversionId.isEmpty() || runAccountId.isEmpty())
        return;

    PaidRunRecord record;
    record.conversionId = conversionId;
    record.accountId = runAccountId;
    record.title = title;
    record.options = options;
    record.audioPath = audioFile == juce::File() ? juce::String() : audioFile.getFullPathName();
    record.youtubeUrl = youtubeUrl;
    record.stage = stage;
    journal.put (record);
}

// Stops a paid run at sign-out so that its account can go on with it later. An upgrade is held
// too: its isFull is still 0, but its paying request may already have bought the conversion.
void TranscriptionSession::holdForExpiry()
{
    const auto busy = state == uploading || state == processing || state == downloading || state == upgrading;

    // A free preview costs nothing: it is cut as any request is.
    if (!busy || (isFull != 1 && state != upgrading))
        return;

    logMessage ("session: signed out during a paid run - kept for its account");

    // Silences the uploads, polls and downloads under way. payingSerial is not raised, so that a
    // conversion paid for just now is still adopted.
    ++generation;
    pollInFlight = false;
    stopTimer();
    heldState = state;

    // Set around the setState call alone. It makes setState mark the end as an expiry and keeps it
    // from asking for a balance while nobody is signed in.
    holdingForExpiry = true;
    setState (failed, sessionExpiredText());
    holdingForExpiry = false;
}

// Leaves nothing of the old account's run to the next one. Unlike cancel it doesn't touch the
// journal, so the old account can take up its paid run after signing in again.
void TranscriptionSession::endForAccountChange()
{
    stopTimer();

    if (state != idle)
        abandonRun();

    // A cancelled upgrade falls back to its preview first.
    if (state != idle)
        abandonRun();

    // Repeated here because an idle session skips abandonRun.
    ++payingSerial;
    payingRequestOpen = false;
    heldState = idle;
    isFull = 0;
    sessionExpired = false;
    endedByExpiry = false;
    followedFromRecord = false;
    audioFile = juce::File();
    youtubeUrl.clear();
    title.clear();
    runAccountId.clear();
    conversionId.clear();
    previewConversionId.clear();
    unlockedFullConversionId.clear();
    fullMidiPath.clear();
    previewMidiPath.clear();
    statusMessage.clear();
    durationSeconds = 0.0;
    durationMeasured = false;
}

// Takes up the latest paid run recorded for the account, from idle only, so it can't replace a run
// or a result on show. It returns true once the record is taken, whatever becomes of the run
// afterwards.
bool TranscriptionSession::followRecordedRun (const juce::String& accountId)
{
    if (state != idle || accountId.isEmpty() || api.accountId() != accountId)
        return false;

    const auto record = journal.latestFor (accountId);

    if (!record)
        return false;

    stopTimer();
    audioFile = record->audioPath.isNotEmpty() ? juce::File (record->audioPath) : juce::File();
    youtubeUrl = record->youtubeUrl;
    title = record->title;
    options = record->options;
    options.isFree = false;
    isFull = 1;
    resetRun();
    // Set after resetRun, which clears it. The same call took runAccountId from the client, which
    // the check at the top has shown to be this account.
    conversionId = record->conversionId;
    // Makes handleTriggered check that the recorded audio file still exists before it tries to
    // upload it again.
    followedFromRecord = true;
    durationSeconds = 0.0;
    durationMeasured = false;

    logMessage ("session: taking up a paid run kept on disk (conv " + sanitiseForLog (conversionId, 128) + ", "
                + sanitiseForLog (record->stage, 20) + ")");

    // The recorded stage is only logged; the first answered status decides where the run goes on.
    resumeFollowing();
    return true;
}
} // namespace qv

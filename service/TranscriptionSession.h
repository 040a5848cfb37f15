#pragma once

#include "core/BoundedWorker.h"
#include "core/ConversionOptions.h"
#include "service/IApiClient.h"
#include "service/PaidRunJournal.h"

#include <juce_events/juce_events.h>

#include <functional>
#include <memory>
#include <optional>

namespace qv
{
/** Drives one transcription run from the chosen audio (a file or a YouTube link) to a MIDI file in
    the private temporary layout: create the conversion, send the audio, trigger, poll the status,
    download, and report a free preview or a full result; also turns a preview into a full run.
    The processor owns one, so a run goes on while editors come and go. Message thread only. */
class TranscriptionSession : private juce::Timer
{
public:
    enum State : int
    {
        idle = 0,
        uploading = 1,
        processing = 2,
        downloading = 3,
        previewReady = 4,
        upgrading = 5,
        outOfCredits = 6,
        done = 7,
        failed = 8
    };

    explicit TranscriptionSession (IApiClient& client);
    ~TranscriptionSession() override;

    /** The state's name as the log and the support report write it; "?" outside 0 to 8. */
    static juce::String stateName (int state);

    /** What a run says when the service no longer takes the account's token. */
    static juce::String sessionExpiredText();

    /** Starts a run from an audio file; ignored while a run is busy. The file's duration is
        measured on a worker unless the caller already measured it (0 when its length is unknown):
        counting a long stream's frames once is enough. */
    void start (const juce::File& audio, const juce::String& title, const ConversionOptions& options, bool preview,
                std::optional<double> measuredSeconds = std::nullopt);

    /** Starts a run from a YouTube link whose length is already known; ignored while busy. */
    void startFromYouTube (juce::String url, juce::String title, ConversionOptions options, bool preview,
                           double knownDurationSeconds);

    /** The one place where the state changes: logs, stores, stops the timer in final states and
        tells onStateChanged. */
    void setState (State newState, const juce::String& message);

    /** Enters processing and sends the trigger long-poll; the timer polls the status beside it. */
    void beginTrigger();

    /** One status request for the current conversion (at most one is outstanding). */
    void pollNow();

    /** Downloads and stores the MIDI of the current conversion, once per run. */
    void beginDownload();

    /** Unlocks the full transcription of the current run (from previewReady or outOfCredits). */
    void requestFull();

    /** Unlocks the full transcription of a past preview picked in the history. */
    void requestFullFor (const juce::String& previewId, const juce::String& newTitle, const ConversionOptions& newOptions);

    /** Asks the service to reconvert the preview in full. */
    void beginReconvertFull();

    /** Where the quantized MIDI of a conversion lives (the folder is not created). */
    juce::File quantizedMidiPathFor (const juce::String& id) const;

    /** The quantized MIDI of the current conversion when it is on disk and not empty. */
    juce::File quantizedMidiFileForCurrent() const;

    /** Gives the quantized MIDI of the current conversion, downloading it when needed; the
        callback is called exactly once with (true, file) or (false, no file). */
    void fetchQuantizedMidi (std::function<void (bool, juce::File)> callback);

    /** Abandons the run; every answer still in flight is ignored. */
    void cancel();

    /** The service has taken a credit for this run: its full conversion was made. */
    bool creditSpent() const;

    /** The account signed in now is known to be the one that started the run. */
    bool startedBySignedInAccount() const;

    /** The run failed because the service stopped taking the sign-in, after it had taken the
        run's credit, and the account now signed in is the one that started it: the service goes
        on with that conversion, so it can be followed to its result at no new cost. */
    bool canFollowAfterExpiry() const;

    /** Follows such a run again by its conversion id: its status first, and the trigger only when
        the conversion was never started (the expiry met the trigger or the upload itself). A run
        whose paying request is still unanswered waits for that answer in the state it was in. */
    void followAfterExpiry();

    /** The service stopped taking the sign-in while this run was busy: a paid run ends as by the
        expiry, left for the account that started it, whose next sign-in follows it with no
        second credit. Its requests may be cut now: their answers no longer end the run. */
    void holdForExpiry();

    /** Another account, or none, takes over: the run, its result, title and input go, without a
        word to the service. A paid run's record stays for its own account. */
    void endForAccountChange();

    /** Takes up the account's most recent paid run that was never followed to its result (kept
        on disk across restarts and instances). Only while idle; false when there is none. */
    bool followRecordedRun (const juce::String& accountId);

    /** The paid runs kept on disk until their result is in. */
    PaidRunJournal journal;

    /** The paid run failed at its download, signed in as the account that started it: the
        service keeps the conversion, so it can be downloaded again at no new cost. */
    bool canDownloadAgain() const;

    /** Downloads such a run's conversion again; no new conversion, no credit. */
    void downloadAgain();

    /** The download waits for a MIDI that the service reports completed but does not give yet. */
    bool midiStillPreparing() const { return state == downloading && downloadRetryGapMs > 0; }

    std::function<void (State, juce::String)> onStateChanged;
    std::function<void (int)> onCreditsChanged;
    std::function<void (double)> onDurationKnown;

    IApiClient& api;
    State state = idle;
    int isFull = 0;
    juce::File audioFile;
    juce::String fullMidiPath;
    juce::String previewMidiPath;
    juce::String youtubeUrl;
    juce::String title;
    juce::String conversionId;
    juce::String previewConversionId;
    juce::String statusMessage;
    juce::String creditsCode;
    ConversionOptions options;
    int triggerAttempts = 0;
    bool transientRetried = false;
    int retryDelayMs = 1800;
    int timeoutMs = 900000;
    double durationSeconds = 0.0;
    bool durationMeasured = false; // durationSeconds is the audio file's measured length
    juce::uint32 deadlineMs = 0;
    bool downloadStarted = false;
    bool sessionExpired = false;
    /** The run failed with sessionExpired set; unlike that flag, which the sign-out clears, this
        lasts until the next run, so whoever signs in next can still tell. */
    bool endedByExpiry = false;
    /** The service's id of the account that started the run (empty when it was unknown). */
    juce::String runAccountId;
    int generation = 0;
    juce::String unlockedFullConversionId;

    /** A trigger that got no answer while the status shows no progress never reached the
        service: after this many such status answers it is sent again, at most
        maxLostTriggerResends times, and then the run fails, long before the deadline. */
    int stalledPollsBeforeResend = 2;
    int maxLostTriggerResends = 2;
    int lostTriggerResends = 0;

    /** The trigger is being sent again after it got no answer; the state message says so until
        the status shows progress. */
    bool resendingTrigger = false;

    int pollIntervalMs = 4000;
    /** A status request unanswered for this long counts as lost (dropped by someone's cancel),
        so the next tick asks again; just above the request's own 15000 ms time-out. */
    int pollLostAfterMs = 20000;
    bool pollInFlight = false;
    juce::uint32 pollSentMs = 0;

    /** A followed run's next status still decides whether its trigger must be sent. */
    bool triggerIfNeverStarted = false;

    /** A create or unlock request is on its way: the service may take the credit before it
        answers, and only the answer names the conversion. */
    bool payingRequestOpen = false;

    /** The busy state a held run was in, until it is followed or ends. */
    State heldState = idle;

    /** The run was taken up from the record on disk. */
    bool followedFromRecord = false;

    /** A paid run's download that fails while the service reports the conversion completed is
        sent again after a gap that starts here and doubles up to the longest. */
    int downloadRetryFirstGapMs = 2000;
    int downloadRetryLongestGapMs = 60000;

    /** The millisecond counter; replaceable so that tests can cross its 32-bit wrap. */
    std::function<juce::uint32()> millisecondCounter;

private:
    void timerCallback() override;

    bool canStart() const;
    void resetRun();
    void probeDuration (const juce::File& file);
    void handleCreated (const CreateResult& result, bool fromYoutube);
    void handleUploaded (const UploadResult& result);
    void handleYoutubeFetched (const YoutubeConvertResult& result);
    void handleTriggered (const TriggerResult& result);
    void handlePolled (const StatusResult& result);
    void handleDownloaded (bool fullRun, const juce::String& id, const DownloadResult& result);
    void requestDownload();
    void handleStatusAfterFailedDownload (const juce::String& downloadError, const StatusResult& result);
    void failDownload (const juce::String& message);
    void handleReconverted (const CreateResult& result);
    void failCreate (const CreateResult& result);
    void reuploadAudio();
    void restartTriggerFor (const juce::String& id);
    juce::String triggerMessage() const;

    /** Watches the answered status after a trigger that got no answer; true when the answer was used up. */
    bool followUnansweredTrigger (const StatusResult& result);
    void resendLostTrigger();

    /** A continuation that runs handler only while this session exists, the generation is the
        one of now and, when expected is not negative, the state is expected. */
    template <typename Result, typename Handler>
    std::function<void (Result)> guarded (int expected, Handler handler);

    /** As guarded; and when the client drops the answer without calling it (someone else's
        cancelAll, such as the editor's sign-out), the run is given up instead of staying busy. */
    template <typename Result, typename Handler>
    std::function<void (Result)> guardedOrAbandoned (State expected, Handler handler);

    /** What cancel does to the run, without cancelling the client's requests. */
    void abandonRun();

    /** The continuation of a request that may spend a credit: it outlives a hold for the expiry,
        whose run then keeps the conversion the credit bought; a new run or a cancel drops it. */
    template <typename Handler>
    std::function<void (CreateResult)> guardedPaying (State expected, Handler handler);

    /** A paying request answered while its run was held: the run keeps what the credit bought. */
    void adoptHeldConversion (const CreateResult& result);

    bool isHeldForExpiry() const;
    void recordPaidRun (const juce::String& stage);

    /** Polls the followed conversion from its status: the trigger only if it never started. */
    void resumeFollowing();

    /** Asks for the balance and tells onCreditsChanged. */
    void reportCredits();

    int pollSerial = 0;
    int payingSerial = 0;
    bool holdingForExpiry = false;
    int downloadRetryGapMs = 0;
    bool downloadFailed = false; // the run failed at its download, with its conversion kept
    bool triggerUnanswered = false;
    int stalledPolls = 0;
    std::unique_ptr<BoundedWorker> durationProbe;

    JUCE_DECLARE_WEAK_REFERENCEABLE (TranscriptionSession)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TranscriptionSession)
};
} // namespace qv

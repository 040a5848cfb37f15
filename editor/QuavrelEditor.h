#pragma once

#include "core/BoundedWorker.h"
#include "core/PendingInputStore.h"
#include "editor/QueuedWindowEventDispatcher.h"
#include "service/ApiResults.h"
#include "service/ConversionHistory.h"
#include "service/TranscriptionSession.h"
#include "ui/AccountMenu.h"
#include "ui/CachedGradient.h"
#include "ui/CaptureCard.h"
#include "ui/ConfigPanel.h"
#include "ui/CreditsPill.h"
#include "ui/CvnLookAndFeel.h"
#include "ui/DragOutCard.h"
#include "ui/DropZone.h"
#include "ui/FooterBar.h"
#include "ui/Format.h"
#include "ui/FormatMenu.h"
#include "ui/HistoryOverlay.h"
#include "ui/InputModeRow.h"
#include "ui/LoadedCard.h"
#include "ui/OnboardingOverlay.h"
#include "ui/PianoRoll.h"
#include "ui/ProgressScreen.h"
#include "ui/ResultTitleRow.h"
#include "ui/Screens.h"
#include "ui/SignIn.h"
#include "ui/TermsGate.h"
#include "ui/TransportBar.h"
#include "ui/UpdateNotices.h"
#include "ui/WizardStepper.h"
#include "ui/YoutubeInput.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <vector>

class QuavrelProcessor;
class EditorSnapshotWriter;

/** The plug-in window. It holds only a reference to the processor and reaches every service
    through it; it may be destroyed and re-created while the processor lives on, so it rebuilds
    its screen from what the processor holds and its destructor removes every callback it put on
    a processor-owned object.

    Every screen is a set of member components made visible or hidden; the screen-selection
    functions read the session, the pending input, the capture engine and the saved options
    afresh, so any caller may run them at any time. The member functions live in one source file
    per concern: construction, layout, screens, session, inputs, result, downloads, history,
    account, updates and log export. */
class QuavrelEditor : public juce::AudioProcessorEditor
{
public:
    explicit QuavrelEditor (QuavrelProcessor& processor);
    ~QuavrelEditor() override;

    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;

    /** The out-of-credits poll: a timer that calls onTick. */
    class CreditsPollTimer : public juce::Timer
    {
    public:
        static constexpr int periodMs = 15000;

        std::function<void()> onTick;
        void timerCallback() override
        {
            if (onTick)
                onTick();
        }
    };

    /** Where a sign-out starts; each site runs its own prefix before the shared steps. */
    enum class SignOutSite
    {
        logOut,         // the account menu's "Log out"
        sessionExpired, // the session failed with its session-expired flag
        construction,   // the flag was already set when this editor was built
        unauthorized    // any service answer with HTTP 401
    };

    //==============================================================================
    // Construction and lifetime
    void showTransientStatus (const juce::String& text);

    // Layout
    void fitWindowToContent();
    /** The result's roll, title row, player and drag-out card in what the body leaves them; the
        spacing gives a status line statusDebt pixels, and the roll its readable height first. */
    void layOutResult (juce::Rectangle<int>& room, int statusDebt);
    /** The drag-out card's height with every row it has. */
    int dragOutCardHeight() const;
    /** The lowest the host or the user may make the window: what the wizard's step needs, else 420. */
    void keepMinimumHeight (int height);

    // Screen selection
    void showMain();
    /** The sign-in screen; keepLoadedInput leaves the pending input and the YouTube link as they
        are, for the next sign-in to take up. */
    void showLogin (bool keepLoadedInput = false);
    void updateInputCards();
    void updateFlightVisuals();
    void updateStageScreens();
    void updateFooter();
    void updateFooterHint();
    void updateResultTitle();

    // Facts the screens are chosen from, read afresh at every call.
    int sessionState() const;
    bool hasPendingInput() const;
    int captureState() const;
    int inputMode() const;
    bool isBand() const;
    /** Credits of every kind from a known entitlement (-1 when it was refused), else the spendable count. */
    int totalCredits() const;
    /** Whether the footer may offer the full run for an instrument without an unlock wording. */
    bool isCovered (const juce::String& appName) const;
    /** The wizard step shown (a qv::WizardStep value). */
    int wizardStepValue() const;

    /** The track summaries of a full-band MIDI file: tracks without notes are skipped, unnamed
        tracks are numbered among the summaries; an unreadable file gives none. */
    static std::vector<qv::MidiTrackSummary> buildTrackSummaries (const juce::File& midiFile);

    // Session state handling
    void handleSessionState (qv::TranscriptionSession::State state, const juce::String& message);
    void handleDurationKnown (double seconds);
    void applySelectorLock (int state);
    void resetMidiVariant();
    void resetCaptureCard();

    // Input sources and transcription start
    void acceptPendingFile (const juce::File& file, const juce::String& title, qv::PendingInput::Source source);
    void startPendingTranscription (bool preview);
    void transcribeFullIfCredits();
    void fetchYoutube (const juce::String& videoId, const juce::String& link);
    void armCapture();
    void handleCaptureFinished (const juce::File& file, bool hadOverruns);
    void handleCaptureError (const juce::String& message);
    void handlePendingInputChanged();
    /** No reader opens the pending file: it is refused before any upload, saying which file. */
    void handlePendingInputUnreadable();
    /** Says why a file was refused in the drop zone, where it stays until the next input. */
    void showDropZoneRefusal (const juce::String& text);
    /** Takes the refusal of an unreadable file off the drop zone once another input is chosen. */
    void forgetRefusedFile();
    void clearPendingInput();
    void renamePendingInput (const juce::String& newTitle);
    void handleInputModeChanged();
    void handleConfigChanged();
    void resetForNewInput();
    void retryFailedRun();
    /** Makes the run's own input (its file, or its YouTube link) the pending input again; false
        when the run has none left. */
    bool restoreRunInput();
    /** The run's input back at the wizard's last step, ready to run. */
    void resumeRunInput();
    void showResumedInput();

    /** A change of account the processor has applied; a sign-in that did not come through this
        window's sign-in screen (a token read again from the keyring) shows here. */
    void handleAccountChanged (const qv::AccountChange& change);
    /** The title of a capture handed over at a given local time. */
    static juce::String captureTitle (juce::Time handedOverAt);

    // Result display and playback
    juce::File displayMidiFile() const;
    void loadPlaybackMidi (const juce::File& file);
    void applyMidiVariant();
    void handleMidiVariantChange (bool quantized);
    void togglePlayPause();
    /** Whether play can be heard: a host that prepared us, or a private output device to open. */
    bool hasAudioOutput() const;
    /** Says there is no audio output where the user is looking. */
    void reportNoAudioOutput();
    static juce::String noAudioOutputText();
    /** Takes the no-output message off the history row that says it. */
    void forgetNoOutputMessage();
    /** Takes that message away once something plays or a host has given us its output. */
    void settleNoOutputMessage();
    void restoreSessionPlayback();
    /** The player no longer holds a history item: its bar goes with it. */
    void releaseHistoryPlayer();
    /** The sound a result plays with: General MIDI program (-1 keeps the file's), drums flag, name. */
    struct Sound
    {
        int program = 0;
        bool drums = false;
        juce::String name;
    };
    static Sound soundFor (const juce::String& appName);

    // Artefact downloads
    void openFormatMenu (const juce::String& conversionId, const juce::String& appName, const juce::String& title,
                         juce::Rectangle<int> anchor);
    void beginArtifactDownload (const juce::String& conversionId, const juce::String& appName,
                                const juce::String& title, qv::Format format, FormatMenuComponent* menu);
    void saveArtifactBytes (const juce::MemoryBlock& data, const juce::String& title, const juce::String& appName,
                            qv::Format format);
    void openFormatMenuForSession();
    /** Forgets a download chain whose answer a cancel of all requests may have swallowed. */
    void abandonArtifactDownload();

    // History actions
    void openMyTranscriptions();
    void fetchHistoryMidi (const qv::ConversionHistoryItem& item, std::function<void (juce::File)> done);
    void closeHistoryOverlay();
    void unlockHistoryItem (const qv::ConversionHistoryItem& item);
    void openHistoryFormatMenu (const qv::ConversionHistoryItem& item);
    void playHistoryItem (const qv::ConversionHistoryItem& item);
    juce::String historyPlayingId() const;
    MyTranscriptionsOverlay::PlayerState historyPlayerState() const;
    void toggleHistoryPlayback();
    void nudgeHistoryPlayback (double seconds);
    void seekHistoryPlayback (double proportion);
    void closeHistoryPlayer();

    // Account, credits and entitlement
    void fetchEntitlementChecked (std::function<void (const qv::EntitlementResult&)> handler);
    void refreshEntitlement();
    void applySpendable();
    void updateAccountInfo();
    void refreshAccountEmail();
    void handleSignedIn();
    /** Decides between the sign-in and the main screen from the stored token, which is looked up
        off the message thread; until it is known the window shows neither. */
    void beginAccountRestore();
    /** The sign-in screen as the stored token's lookup leaves it: no token, or none yet. */
    void showSignInForRestore();
    /** What follows the choice of screen at construction: the account's figures and the run. */
    void settleAccount();
    void signOut (SignOutSite site);
    void openUpgradePage (const juce::String& campaign);
    void openWebsite();
    void toggleAccountMenu();

    // Update check, terms and onboarding
    void applyAppVersion();
    void openUpdateDownload();
    void dismissUpdateBanner();
    void acceptTerms();
    void declineTerms();
    void openTermsPage();
    void finishOnboarding();
    void showQuickTour();

    // Log export
    void beginLogExport();
    void exportLogsTo (const juce::File& destination, const juce::String& reportText, const juce::File& logFile);
    juce::String buildSupportReport() const;

    //==============================================================================
    // Members, in construction order.
    juce::String playingHistoryConvId;
    /** The height the user (or the host) last gave the window; a fit to the content never leaves
        the window lower, and the window comes back to it when the content shrinks. */
    int userHeight = 540;
    /** The wizard content's height the window was last fitted to; -1 outside the wizard. */
    int fittedHeight = -1;
    QuavrelProcessor& processor;
    CvnLookAndFeel lookAndFeel;
    LoginComponent login;
    LaunchSplashComponent launchSplash;
    DropZoneComponent dropZone;
    HeaderLogoComponent headerLogo;
    AccountAvatarButton avatarButton;
    juce::Label transientStatus;
    CreditsPill creditsPill;
    UpgradeLinkComponent upgradeLink;
    ResultTitleRowComponent resultTitleRow;
    MidiVariantToggleComponent midiVariantToggle;
    int midiVariant = 0;
    PianoRollComponent pianoRoll;
    ConfigPanelComponent configPanel;
    juce::Component popupLayer;
    AccountMenuComponent accountMenu;
    FormatMenuComponent formatMenu;
    InputModeRowComponent inputModeRow;
    YoutubeInputComponent youtubeInput;
    LoadedCardComponent loadedCard;
    DragOutCardComponent dragOutCard;
    UpsellScreenComponent upsellScreen;
    PostPaymentScreenComponent postPaymentScreen;
    ErrorScreenComponent errorScreen;
    FooterBarComponent footer;
    ProgressScreenComponent progressScreen;
    SelectorsVeilComponent selectorsVeil;
    juce::uint8 wizardStep = 0;
    bool hadPendingInput = false;
    StepperComponent stepper;
    bool mainShown = false;
    bool accountPending = false;             // the window waits for the stored token before it shows a screen
    bool tokenLookupOpen = false;            // the stored token's lookup has not answered
    bool signInShownWhileLookupOpen = false; // the wait ran out first; a later answer may still sign in
    int spendableCredits = -1;
    int accountGeneration = 0;
    bool termsAccepted = false;
    bool pendingStartPreview = false;
    bool creditsArrived = false;
    qv::EntitlementResult entitlement;
    bool entitlementKnown = false;
    CaptureCardComponent captureCard;
    TransportBarComponent transportBar;
    UpdateBannerComponent updateBanner;
    TermsGateComponent termsGate;
    OnboardingOverlayComponent onboarding;
    MyTranscriptionsOverlay historyOverlay;
    UpdateGateComponent updateGate;
    CreditsPollTimer creditsPollTimer;
    std::unique_ptr<juce::FileChooser> logExportChooser;
    std::unique_ptr<qv::BoundedWorker> logExport; // the latest; an earlier one still writing finishes alone
    std::unique_ptr<juce::FileChooser> fileChooser;
    bool artifactDownloadActive = false;

    //==============================================================================
    // Diagnostics: the window described as JSON for tests and support (only when asked for).
    std::unique_ptr<EditorSnapshotWriter> snapshotWriter;

    /** One-shot delayed calls owned by the window: each runs once after its delay, none runs
        after the window is gone, and none is left behind when the program ends first. */
    class DelayedCalls
    {
    public:
        DelayedCalls() = default;
        void callAfter (int milliseconds, std::function<void()> function);

    private:
        struct Call : public juce::Timer
        {
            DelayedCalls* owner = nullptr;
            std::function<void()> function;
            void timerCallback() override;
        };

        std::vector<std::unique_ptr<Call>> calls;

        JUCE_DECLARE_NON_COPYABLE (DelayedCalls)
    };

    DelayedCalls delayedCalls;

    //==============================================================================
    // Members added by the downloads, history, account, update and log-export concerns.
    // (append below)

    /** Bumped whenever a download chain is abandoned; answers of an older chain are dropped. */
    int artifactDownloadGeneration = 0;

    /** Requests of one kind asked and answered, by serial: one still open after a cancel of
        every request lost its answer and is asked again. */
    struct RequestCount
    {
        int asked = 0;
        int answered = 0;
        bool open() const noexcept { return answered < asked; }
        void answer (int serial) noexcept { answered = juce::jmax (answered, serial); }
    };

    RequestCount entitlementRequests, emailRequests;

    /** Cancels the session's run, a second time when untilIdle and the first only fell back to
        the preview, and with it every request: the download chain is forgotten and whatever
        the cut left unanswered is asked again. */
    void cancelRun (bool untilIdle);

    /** The window's radial background, rendered once per size. */
    qv::CachedAreaGradient backdrop;

    /** The history row that says there is no audio output; one at most. */
    juce::String noOutputRowId;

    /** The height the window last gave itself, and its height at the last layout: a new height
        that is neither is the user's. */
    int ownHeight = -1, laidOutHeight = -1;

    /** Shows the tooltips of texts that are cut for want of room (and the buttons' own). */
    juce::TooltipWindow tooltipWindow{this};

    /** Clicks and keys that Xlib queued while the window waited on the server reach it at once. */
    QueuedWindowEventDispatcher queuedWindowEvents;

private:
    void restorePanelFromOptions();
    /** Rebuilds the screen from a run that went on while no window was open. */
    void restoreFromSession (bool entitlementJustRequested);
    void writeLastInstrumentSlug();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuavrelEditor)
};

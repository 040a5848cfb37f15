// Construction and lifetime: members, callbacks, restoring the screen, paint, keys, status line.
#include "editor/QuavrelEditor.h"

#include "core/AppConfig.h"
#include "core/Instruments.h"
#include "core/Log.h"
#include "editor/EditorSnapshot.h"
#include "plugin/PluginProcessor.h"
#include "service/UrlLauncher.h"
#include "ui/Fonts.h"
#include "ui/Palette.h"

namespace
{
constexpr int transientStatusMs = 4000;
} // namespace

QuavrelEditor::QuavrelEditor (QuavrelProcessor& p)
    : juce::AudioProcessorEditor (p), processor (p), login (p.auth), dropZone (p.session), captureCard (p.capture),
      transportBar (p.playback)
{
    setLookAndFeel (&lookAndFeel);

    // Children in z-order, all hidden except the popup layer.
    for (auto* child : std::initializer_list<juce::Component*>{
             &login,          &launchSplash,   &dropZone,          &headerLogo,  &avatarButton,   &creditsPill,
             &upgradeLink,    &resultTitleRow, &midiVariantToggle, &pianoRoll,   &configPanel,    &inputModeRow,
             &youtubeInput,   &captureCard,    &loadedCard,        &footer,      &transportBar,   &stepper,
             &dragOutCard,    &upsellScreen,   &postPaymentScreen, &errorScreen, &progressScreen, &selectorsVeil,
             &transientStatus})
        addChildComponent (child);

    // Menus, lists and dialogs open in front of the update banner, never behind it.
    addChildComponent (updateBanner);

    popupLayer.setVisible (true);
    addAndMakeVisible (popupLayer);
    popupLayer.setInterceptsMouseClicks (false, true);
    configPanel.picker.overlayHost = &popupLayer;
    popupLayer.addChildComponent (accountMenu);
    addChildComponent (formatMenu);

    accountMenu.anchor = &avatarButton;

    // The account menu items.
    accountMenu.onSeePlan = [this] { openUpgradePage ("account_menu"); };
    accountMenu.onQuickTour = [this] { showQuickTour(); };
    accountMenu.onExportLogs = [this] { beginLogExport(); };
    accountMenu.onLogOut = [this] { signOut (SignOutSite::logOut); };
    accountMenu.onMyTranscriptions = [this] { openMyTranscriptions(); };

    // The version item names a non-production service.
    {
        const auto env = qv::AppConfig::envLabel (qv::AppConfig::load().hubUrl);
        auto text = juce::String ("Version ") + QV_VERSION_STRING;

        if (env != "production")
            text << juce::String::fromUTF8 (u8" \u00b7 ") << env.substring (0, 1).toUpperCase() << env.substring (1)
                 << " build";

        if (accountMenu.versionItem.getButtonText() != text)
        {
            accountMenu.versionItem.setButtonText (text);
            accountMenu.versionItem.repaint();
        }
    }

    // The history overlay and the header's upgrade link.
    historyOverlay.onClose = [this]
    {
        // The format menu opens over the history window: an Escape the window takes while the menu
        // is open closes the menu first, as the front-most pop-up always goes first.
        if (formatMenu.isVisible())
        {
            formatMenu.close();
            return;
        }

        closeHistoryOverlay();
    };
    historyOverlay.onUnlock = [this] (const qv::ConversionHistoryItem& item) { unlockHistoryItem (item); };
    historyOverlay.fetchMidi = [this] (const qv::ConversionHistoryItem& item, std::function<void (juce::File)> done)
    { fetchHistoryMidi (item, std::move (done)); };
    historyOverlay.onDownload = [this] (const qv::ConversionHistoryItem& item) { openHistoryFormatMenu (item); };
    historyOverlay.onPlay = [this] (const qv::ConversionHistoryItem& item) { playHistoryItem (item); };
    historyOverlay.getPlayingId = [this]
    {
        // The overlay's poll: a no-output message that no longer holds goes with it.
        settleNoOutputMessage();
        return historyPlayingId();
    };
    historyOverlay.getPlayerState = [this] { return historyPlayerState(); };
    historyOverlay.onTogglePlay = [this] { toggleHistoryPlayback(); };
    historyOverlay.onNudge = [this] (double seconds) { nudgeHistoryPlayback (seconds); };
    historyOverlay.onSeek = [this] (double proportion) { seekHistoryPlayback (proportion); };
    historyOverlay.onClosePlayer = [this] { closeHistoryPlayer(); };
    upgradeLink.onClick = [this] { openUpgradePage ("upgrade_header"); };

    addChildComponent (onboarding);
    addChildComponent (historyOverlay);

    login.signupUrl = qv::signupPageUrl (qv::AppConfig::load().hubUrl);

    addChildComponent (termsGate);
    addChildComponent (updateGate);

    // The inputs, footer, transport and roll.
    captureCard.onArm = [this] { armCapture(); };
    captureCard.onStateChanged = [this]
    {
        updateInputCards();
        updateFooter();
    };
    processor.capture.onFinished = [this] (juce::File file, double, bool hadOverruns)
    { handleCaptureFinished (file, hadOverruns); };
    processor.capture.onError = [this] (juce::String message) { handleCaptureError (message); };
    dropZone.onFileChosen = [this] (const juce::File& file)
    { acceptPendingFile (file, file.getFileNameWithoutExtension(), qv::PendingInput::Source::droppedFile); };
    loadedCard.onClear = [this] { clearPendingInput(); };
    loadedCard.onRename = [this] (juce::String newTitle) { renamePendingInput (newTitle); };
    processor.pendingInput.onChanged = [this] { handlePendingInputChanged(); };
    processor.pendingInput.onUnreadable = [this] { handlePendingInputUnreadable(); };
    processor.pendingInput.onAnswered = [this] { updateFooter(); };
    footer.onCancelCapture = [this]
    {
        processor.capture.cancel();
        updateFooter();
    };
    footer.onStopCapture = [this]
    {
        processor.capture.stop();
        updateFooter();
    };
    footer.onCancel = [this]
    {
        cancelRun (false);

        // A cancelled upgrade goes back to its preview; any other run keeps the input it took.
        if (processor.session.state == qv::TranscriptionSession::idle && !processor.pendingInput.hasPending)
            resumeRunInput();
    };
    footer.onContinue = [this]
    {
        wizardStep = 1;
        updateInputCards();
        updateFooter();
    };
    footer.onBack = [this]
    {
        wizardStep = 0;
        updateInputCards();
        updateFooter();
    };
    footer.onPreview = [this] { startPendingTranscription (true); };
    footer.onTranscribeFull = [this] { transcribeFullIfCredits(); };
    footer.onNewTranscription = [this] { resetForNewInput(); };
    footer.onDownload = [this] { openFormatMenuForSession(); };
    footer.onUnlockFull = [this] { processor.session.requestFull(); };
    footer.onContinueAfterPayment = [this] { processor.session.requestFull(); };
    footer.onTryAgain = [this] { retryFailedRun(); };
    footer.onSeePlan = [this] { openUpgradePage ("out_of_credits"); };
    upsellScreen.onBack = [this] { resetForNewInput(); };
    transportBar.onPlayPause = [this] { togglePlayPause(); };
    transportBar.onStop = [this] { processor.playback.stop(); };
    processor.playback.onOutputUnavailable = [this] { reportNoAudioOutput(); };
    transportBar.onProgress = [this] (float proportion) { pianoRoll.setProgress (proportion); };
    midiVariantToggle.onChange = [this] (bool quantized) { handleMidiVariantChange (quantized); };
    {
        auto& engine = processor.playback;
        pianoRoll.playhead = [&engine] { return engine.getSampleRate() > 0.0 ? engine.positionSeconds() : 0.0; };
        pianoRoll.isPlaying = [&engine] { return engine.isPlaying(); };
    }
    avatarButton.onClick = [this] { toggleAccountMenu(); };

    transientStatus.setColour (juce::Label::textColourId, cvn::textSecondary);
    transientStatus.setFont (cvn::uiFont (12.0f, cvn::FontWeight::regular));
    transientStatus.setJustificationType (juce::Justification::centredRight);

    headerLogo.onClick = [this] { openWebsite(); };

    restorePanelFromOptions();

    configPanel.onChange = [this] { handleConfigChanged(); };
    configPanel.onLayoutChanged = [this]
    {
        fitWindowToContent();
        resized();
    };

    applySelectorLock (sessionState());

    // The rest of the inputs and the session.
    dropZone.onRejected = [this] (const juce::String& message) { showDropZoneRefusal (message); };
    inputModeRow.onModeChanged = [this] { handleInputModeChanged(); };
    youtubeInput.onFetch = [this] (juce::String videoId, juce::String link) { fetchYoutube (videoId, link); };
    youtubeInput.onLinkChanged = [this] { updateFooterHint(); };
    creditsPollTimer.onTick = [this] { refreshEntitlement(); };
    processor.session.onCreditsChanged = [this] (int) { refreshEntitlement(); };
    processor.session.onDurationKnown = [this] (double seconds) { handleDurationKnown (seconds); };
    login.onSignedIn = [this] { handleSignedIn(); };
    processor.onAccountChanged = [this] (const qv::AccountChange& change) { handleAccountChanged (change); };
    processor.session.onStateChanged = [this] (qv::TranscriptionSession::State state, juce::String message)
    { handleSessionState (state, message); };

    creditsPill.setVisible (creditsPill.text.isNotEmpty());
    launchSplash.setVisible (false);

    // The account: a stored token, or a session that expired while no window was open.
    beginAccountRestore();

    // The update notices and the version answer.
    updateBanner.onDownload = [this] { openUpdateDownload(); };
    updateBanner.onDismiss = [this] { dismissUpdateBanner(); };
    updateGate.onDownload = [this] { openUpdateDownload(); };
    processor.onAppVersion = [this] { applyAppVersion(); };

    processor.startVersionCheck();
    applyAppVersion();

    onboarding.onDone = [this] { finishOnboarding(); };
    onboarding.setVisible (!qv::AppConfig::load().onboardingSeen);
    termsAccepted = qv::AppConfig::load().termsAccepted;

    termsGate.onOpenTerms = [this] { openTermsPage(); };
    termsGate.onDisagree = [this] { declineTerms(); };
    termsGate.onAgree = [this] { acceptTerms(); };

    setResizable (true, true);
    setResizeLimits (460, 420, 1600, 1200);
    setWantsKeyboardFocus (true);
    setSize (560, 540);

    // The fits made while building ran before the first size; this one starts from it.
    fittedHeight = -1;
    fitWindowToContent();

    // A capture that ended while no window was open is taken as it would have been then.
    const auto held = std::exchange (processor.heldCapture, {});

    if (held.message.isNotEmpty())
        handleCaptureError (held.message);

    if (held.file != juce::File())
        handleCaptureFinished (held.file, held.hadOverruns);

    snapshotWriter = EditorSnapshotWriter::createFromEnvironment (*this);
}

QuavrelEditor::~QuavrelEditor()
{
    setLookAndFeel (nullptr);
    creditsPollTimer.stopTimer();

    // A plug-in plays through the host's output: history audio left playing would outlive every
    // control that could stop it. The player gets the session's own result back, paused.
    restoreSessionPlayback();

    // A host closes the window while it plays on: a capture ends as Stop ends it, and the
    // processor keeps what it gives for the next window. An armed capture holds nothing yet.
    processor.capture.stop();

    if (processor.capture.getState() == qv::CaptureState::armed)
        processor.capture.cancel();

    processor.holdCaptureReports();

    processor.session.onStateChanged = {};
    processor.session.onCreditsChanged = {};
    processor.session.onDurationKnown = {};
    processor.pendingInput.onChanged = {};
    processor.pendingInput.onUnreadable = {};
    processor.pendingInput.onAnswered = {};
    processor.onAppVersion = {};
    processor.onAccountChanged = {};
    processor.playback.onOutputUnavailable = {};

    logExport.reset(); // an export stuck on a stalled disk is let go after a short wait
}

void QuavrelEditor::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    juce::ColourGradient gradient (cvn::radialCentre, 0.5f * w, -0.1f * h, cvn::radialEdge, w, h, true);
    gradient.addColour (0.6, cvn::radialMid);

    // Kept as an image: the spinner and other small repaints would otherwise evaluate the radial
    // gradient at every pixel beneath them, sixty times a second.
    backdrop.fill (g, getLocalBounds(), gradient);
}

bool QuavrelEditor::keyPressed (const juce::KeyPress& key)
{
    // Typing in a text field is never taken, nor a key with a modifier.
    if (dynamic_cast<juce::TextEditor*> (juce::Component::getCurrentlyFocusedComponent()) != nullptr)
        return false;

    if (key.getModifiers().isAnyModifierKeyDown())
        return false;

    if (key.getKeyCode() == juce::KeyPress::escapeKey)
    {
        // The front-most pop-up goes first: the format menu opens over the history window.
        if (formatMenu.isVisible())
        {
            formatMenu.close();
            return true;
        }

        if (accountMenu.isVisible())
        {
            accountMenu.setVisible (false);
            return true;
        }

        if (historyOverlay.isVisible())
        {
            if (historyOverlay.onClose)
                historyOverlay.onClose();
            return true;
        }

        auto& picker = configPanel.picker;
        if (picker.overlay != nullptr && picker.overlay->getParentComponent() != nullptr)
        {
            picker.overlay->getParentComponent()->removeChildComponent (picker.overlay.get());
            picker.repaint();
            return true;
        }

        return false;
    }

    if (key.getKeyCode() == juce::KeyPress::spaceKey && transportBar.isVisible())
    {
        togglePlayPause();
        return true;
    }

    return false;
}

void QuavrelEditor::showTransientStatus (const juce::String& text)
{
    transientStatus.setText (text, juce::dontSendNotification);

    // The line lies behind the history window; a download made from there is confirmed in it.
    if (historyOverlay.isVisible())
        historyOverlay.showStatus (text);

    // The layout gives the line its own strip while it shows.
    if (!transientStatus.isVisible())
    {
        transientStatus.setVisible (true);
        resized();
    }

    if (snapshotWriter != nullptr)
        snapshotWriter->lookSoon();

    // Each call hides after its own delay; an earlier call's hide is not cancelled.
    delayedCalls.callAfter (transientStatusMs,
                            [this]
                            {
                                historyOverlay.showStatus ({});

                                if (transientStatus.isVisible())
                                {
                                    transientStatus.setVisible (false);
                                    resized();
                                }
                            });
}

void QuavrelEditor::DelayedCalls::callAfter (int milliseconds, std::function<void()> function)
{
    auto call = std::make_unique<Call>();
    call->owner = this;
    call->function = std::move (function);
    call->startTimer (milliseconds);
    calls.push_back (std::move (call));
}

void QuavrelEditor::DelayedCalls::Call::timerCallback()
{
    stopTimer();
    auto run = std::move (function);
    auto& list = owner->calls;

    // Erasing destroys this timer, which JUCE allows from its own callback; nothing of it is
    // touched afterwards.
    list.erase (std::remove_if (list.begin(), list.end(), [this] (const auto& c) { return c.get() == this; }),
                list.end());

    if (run)
        run();
}

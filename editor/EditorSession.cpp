// Session state handling: what each state of the run does to the window.
#include "editor/QuavrelEditor.h"

#include "core/AppConfig.h"
#include "core/Instruments.h"
#include "plugin/PluginProcessor.h"
#include "ui/Palette.h"

namespace
{
using State = qv::TranscriptionSession::State;

constexpr int creditsPollMs = QuavrelEditor::CreditsPollTimer::periodMs;
constexpr int refreshAfterDoneMs = 12000;
// Start of the region the roll is told to lock under a preview: a 200 s piece gives 30 to 200.
// Where no part is locked, 0 to 0 is passed.
constexpr double previewSeconds = 30.0;
} // namespace

// The switch sets what belongs to the one state: roll, player, credits poll and capture card. The
// steps after it run for whichever state came in and choose cards, screens and footer again, with
// the layout last because it must see the final visibilities.
void QuavrelEditor::handleSessionState (qv::TranscriptionSession::State state, const juce::String& message)
{
    auto& session = processor.session;
    auto& playback = processor.playback;

    creditsArrived = false;

    // The caller loads the roll first. A result that arrives while the main screen is not shown
    // still reaches the player, but roll and transport bar stay hidden; the bar copies the roll's
    // flag so the two cannot differ here.
    auto showResult = [this] (const juce::File& file)
    {
        pianoRoll.setVisible (mainShown);
        transportBar.setVisible (pianoRoll.isVisible());
        loadPlaybackMidi (file);
    };

    switch (state)
    {
        case State::idle:
            pianoRoll.setLockedRegion (0.0, 0.0);
            pianoRoll.setVisible (false);
            transportBar.setVisible (false);
            playback.stop();
            creditsPollTimer.stopTimer();
            resetCaptureCard();
            break;

        case State::uploading:
            processor.pendingInput.release();
            playback.stop();
            writeLastInstrumentSlug();
            creditsPollTimer.stopTimer();
            resetCaptureCard();
            break;

        case State::previewReady:
        {
            // Done before the new file is loaded, so the result starts on variant 0 and a busy
            // toggle left from the previous one is stopped.
            resetMidiVariant();
            const juce::File file (session.previewMidiPath);
            pianoRoll.loadMidiFile (file);
            pianoRoll.setLockedRegion (previewSeconds, session.durationSeconds);
            showResult (file);
            creditsPollTimer.stopTimer();
            break;
        }

        case State::upgrading:
            playback.stop();
            creditsPollTimer.stopTimer();
            break;

        case State::outOfCredits:
            pianoRoll.setVisible (false);
            transportBar.setVisible (false);
            playback.stop();
            // A repeated outOfCredits must not restart the 15 s period or send another request.
            // The refresh asks at once, since the timer's first tick comes a full period later.
            if (! creditsPollTimer.isTimerRunning())
            {
                creditsPollTimer.startTimer (creditsPollMs);
                refreshEntitlement();
            }
            break;

        case State::done:
        {
            resetMidiVariant();
            // The argument says done, but the session may hold another state by the time this
            // runs. An empty file is then handed on instead of the session's path.
            const auto file = session.state == State::done ? juce::File (session.fullMidiPath) : juce::File();
            pianoRoll.loadMidiFile (file);
            pianoRoll.setLockedRegion (0.0, 0.0);
            showResult (file);

            delayedCalls.callAfter (refreshAfterDoneMs, [this] { refreshEntitlement(); });

            creditsPollTimer.stopTimer();
            resetCaptureCard();
            break;
        }

        case State::failed:
            if (session.sessionExpired)
                signOut (SignOutSite::sessionExpired);

            pianoRoll.setLockedRegion (0.0, 0.0);
            creditsPollTimer.stopTimer();

            // The reason goes on the card in capture mode; an empty message leaves the card's text
            // as it was.
            if (inputMode() == (int) qv::InputMode::capture && message.isNotEmpty())
            {
                captureCard.message = message;
                captureCard.updateFromEngine();
            }
            break;

        case State::processing:
        case State::downloading:
        default:
            creditsPollTimer.stopTimer();
            break;
    }

    updateInputCards();

    // A run that starts, or a result that arrives, ends a capture that was still armed.
    if (state != State::idle && state != State::failed && processor.capture.getState() != qv::CaptureState::idle)
        processor.capture.cancel();

    // A run that ended, or one that took another input, may leave a capture nobody needs.
    processor.releaseUnusedCaptures();

    applySelectorLock (state);

    updateFlightVisuals();
    updateStageScreens();
    updateFooter();
    resized();
}

// In these three states the roll may still hold a preview, so its locked part must end at the real
// length: 95.5 s gives 30 to 95.5. In done the roll holds the full run, whose 0 to 0 region must
// stay.
void QuavrelEditor::handleDurationKnown (double seconds)
{
    const auto s = sessionState();

    if (s == State::previewReady || s == State::upgrading || s == State::outOfCredits)
        pianoRoll.setLockedRegion (previewSeconds, seconds);
}

void QuavrelEditor::applySelectorLock (int state)
{
    const auto busy = state == State::uploading || state == State::processing || state == State::downloading
                      || state == State::upgrading;

    // A visible update gate wins over the session state: the panel stays disabled even when idle.
    // Finished, failed and preview states are not busy, so the instrument can be changed there.
    configPanel.setEnabled (! updateGate.isVisible() && ! busy);
    configPanel.instrumentTitle.setColour (juce::Label::textColourId,
                                           state == State::idle ? cvn::accent : cvn::textSecondary);
    configPanel.picker.highlighted = state == State::idle;
    configPanel.picker.repaint();
}

// Repaints are asked for just where a flag changes; clearing busy also has to stop the toggle's
// timer, which would otherwise go on ticking.
void QuavrelEditor::resetMidiVariant()
{
    midiVariant = 0;

    if (midiVariantToggle.quantized)
    {
        midiVariantToggle.quantized = false;
        midiVariantToggle.repaint();
    }

    if (midiVariantToggle.busy)
    {
        midiVariantToggle.busy = false;
        midiVariantToggle.stopTimer();
        midiVariantToggle.repaint();
    }
}

void QuavrelEditor::resetCaptureCard()
{
    captureCard.message = {};
    captureCard.updateFromEngine();
}

void QuavrelEditor::writeLastInstrumentSlug()
{
    if (! qv::AppConfig::writeKey ("lastInstrumentSlug", qv::instrumentSlug (processor.getOptions().appName)))
        showTransientStatus ("Save failed");
}

//==============================================================================
void QuavrelEditor::restorePanelFromOptions()
{
    const auto options = processor.getOptions();
    auto& picker = configPanel.picker;

    for (int row = 0; row < (int) qv::kInstruments.size(); ++row)
    {
        if (options.appName == qv::kInstruments[(size_t) row].appName)
        {
            picker.selected = row;
            break;
        }
    }

    picker.repaint();
    if (picker.overlay != nullptr)
        picker.overlay->repaint();

    // Comes before the stored mode is assigned below, so whatever mode the rebuild leaves is
    // overwritten.
    configPanel.rebuildModeBox();

    // Corrects what the panel shows, not the stored options: bandzeph falls back to solo from any
    // other mode, while drumzeph loses arrangement but keeps extraction.
    auto mode = (int) options.mode;
    if (options.appName == "bandzeph" && mode != (int) qv::Mode::solo)
        mode = (int) qv::Mode::solo;
    if (options.appName == "drumzeph" && mode == (int) qv::Mode::arrangement)
        mode = (int) qv::Mode::solo;
    configPanel.modeSegment.mode = mode;

    const auto simplified = options.arrangedDifficulty == "simplified";
    // Any value but "simplified", an empty one included, selects full. Without notification the
    // buttons' click handlers do not run, so restoring is not taken for a user's change.
    configPanel.simplifiedButton.setToggleState (simplified, juce::dontSendNotification);
    configPanel.fullButton.setToggleState (! simplified, juce::dontSendNotification);

    const auto electric = options.guitarType == "electric";
    configPanel.electricButton.setToggleState (electric, juce::dontSendNotification);
    configPanel.acousticButton.setToggleState (! electric, juce::dontSendNotification);

    configPanel.applyRules();
}

// State changes made while no window existed never reached this window's handleSessionState, so
// the parts it would have set are rebuilt here from the processor's session.
void QuavrelEditor::restoreFromSession (bool entitlementJustRequested)
{
    auto& session = processor.session;
    const auto s = sessionState();

    if (s != State::outOfCredits)
    {
        creditsPollTimer.stopTimer();

        const juce::File preview (session.previewMidiPath);

        // The path may outlive its file, so existence is checked; without the file or the main
        // screen the roll is left alone.
        if (s == State::previewReady && preview.existsAsFile() && mainShown)
        {
            pianoRoll.loadMidiFile (preview);
            pianoRoll.setLockedRegion (previewSeconds, session.durationSeconds);
            pianoRoll.setVisible (true);
            transportBar.setVisible (true);
            loadPlaybackMidi (preview);
            updateResultTitle();
        }
    }
    else if (! creditsPollTimer.isTimerRunning())
    {
        creditsPollTimer.startTimer (creditsPollMs);

        // The signed-in restore has just asked; a second request at once would tell nothing new.
        if (! entitlementJustRequested)
            refreshEntitlement();
    }

    if (processor.pendingInput.hasPending)
    {
        loadedCard.setPending (processor.pendingInput.pending);
        updateInputCards();
        updateFooter();
    }

    // The session's stored message takes the place of the argument that handleSessionState would
    // have received.
    if (s == State::failed && inputMode() == (int) qv::InputMode::capture)
    {
        captureCard.message = session.statusMessage;
        captureCard.updateFromEngine();
    }

    const juce::File full (session.fullMidiPath);

    if (s == State::done && full.existsAsFile() && mainShown)
    {
        pianoRoll.loadMidiFile (full);
        pianoRoll.setLockedRegion (0.0, 0.0);
        pianoRoll.setVisible (true);
        transportBar.setVisible (true);
        loadPlaybackMidi (full);
        updateResultTitle();
    }
}

// Input sources and transcription start.
#include "editor/QuavrelEditor.h"

#include "core/Log.h"
#include "plugin/PluginProcessor.h"

namespace
{
using State = qv::TranscriptionSession::State;

bool isBusyState (int s)
{
    return s == State::uploading || s == State::processing || s == State::downloading || s == State::upgrading;
}

void setTextIfChanged (juce::Button& button, const juce::String& text)
{
    if (button.getButtonText() != text)
    {
        button.setButtonText (text);
        button.repaint();
    }
}
} // namespace

juce::String QuavrelEditor::captureTitle (juce::Time handedOverAt)
{
    return juce::String::fromUTF8 (u8"Track capture \u2014 ") + handedOverAt.formatted ("%Y-%m-%d %H.%M");
}

void QuavrelEditor::acceptPendingFile (const juce::File& file, const juce::String& title,
                                       qv::PendingInput::Source source)
{
    if (processor.capture.getState() != qv::CaptureState::idle)
        processor.capture.cancel();

    auto& session = processor.session;

    if (isBusyState (session.state))
        return;

    if (session.state != State::idle)
        cancelRun (true);

    processor.pendingInput.set (file, title, source);
    processor.releaseUnusedCaptures();
    loadedCard.setPending (processor.pendingInput.pending);
    forgetRefusedFile();

    updateInputCards();
    updateFooter();
}

void QuavrelEditor::startPendingTranscription (bool preview)
{
    auto& store = processor.pendingInput;

    if (!store.hasPending || store.isMeasuring())
        return;

    if (! termsAccepted)
    {
        pendingStartPreview = preview;
        termsGate.checkBox.checked = false;
        termsGate.checkBox.repaint();
        termsGate.agreeButton.setEnabled (false);
        termsGate.repaint();
        termsGate.setVisible (true);
        termsGate.toFront (true);
        return;
    }

    const auto pending = store.pending;
    auto options = configPanel.getOptions();

    if (pending.source == qv::PendingInput::Source::youtubeLink)
    {
        options.inputMode = qv::InputMode::youtube;
        processor.session.startFromYouTube (pending.youtubeUrl, pending.title, options, preview,
                                            pending.durationSeconds);
    }
    else
    {
        // The input probe has measured the file already: the session need not count it again.
        processor.session.start (pending.file, pending.title, options, preview,
                                 pending.probedOk ? std::optional<double> (pending.durationSeconds) : std::nullopt);
    }
}

void QuavrelEditor::transcribeFullIfCredits()
{
    const auto canStart = entitlementKnown
                              ? entitlement.ok
                                    && entitlement.credits + entitlement.offerCredits + entitlement.purchasedCredits > 0
                              : spendableCredits > 0;

    if (canStart)
        startPendingTranscription (false);
}

void QuavrelEditor::fetchYoutube (const juce::String& videoId, const juce::String& link)
{
    juce::Component::SafePointer<QuavrelEditor> safeThis (this);

    youtubeInput.fetching = true;
    setTextIfChanged (youtubeInput.fetchButton, juce::String::fromUTF8 (u8"Fetching\u2026"));
    youtubeInput.linkField.setEnabled (false);
    youtubeInput.pasteButton.setEnabled (false);
    youtubeInput.refreshFetchEnablement();
    youtubeInput.message = juce::String::fromUTF8 (u8"Checking the video\u2026");
    youtubeInput.messageIsError = false;
    youtubeInput.repaint();

    // An answer already on its way when a sign-out cut every request off belongs to nobody now:
    // the sign-in screen has emptied the field it was fetched for, or ended its fetch.
    processor.api.fetchYoutubeInfo (
        videoId,
        [safeThis, link, generation = accountGeneration] (qv::YoutubeInfoResult result)
        {
            if (safeThis == nullptr || safeThis->accountGeneration != generation)
                return;

            auto& self = *safeThis;
            auto& input = self.youtubeInput;

            input.endFetch();

            // The service no longer takes the sign-in: signed out as by any request, the link kept
            // in its field to fetch again once signed in.
            if (result.unauthorized)
            {
                input.message.clear();
                input.messageIsError = false;
                input.repaint();
                self.signOut (SignOutSite::unauthorized);
                return;
            }

            if (result.ok && result.found)
            {
                const auto title = result.title.isNotEmpty() ? result.title : juce::String ("YouTube video");
                self.processor.setInputMode (qv::InputMode::youtube);
                self.processor.pendingInput.setYoutube (link, title, result.durationSeconds);
                self.loadedCard.setPending (self.processor.pendingInput.pending);
                self.forgetRefusedFile();
                input.message = {};
                input.messageIsError = false;
                input.repaint();
                self.updateInputCards();
                self.updateFooter();
                self.resized();
                return;
            }

            input.message =
                result.error.isNotEmpty()
                    ? result.error
                    : juce::String::fromUTF8 (
                          u8"We couldn\u2019t fetch this video \u2014 it may be private, restricted, or unavailable.");
            input.messageIsError = true;
            input.repaint();
        });
}

void QuavrelEditor::armCapture()
{
    processor.playback.stop();

    // Without an input device the engine cannot arm; say so instead of doing nothing.
    if (processor.capture.sampleRate.load() <= 0.0)
    {
        showTransientStatus (juce::String::fromUTF8 (u8"No audio input \u2014 check your audio settings"));
        return;
    }

    processor.capture.arm();
}

void QuavrelEditor::handleCaptureFinished (const juce::File& file, bool hadOverruns)
{
    // A capture stopped by a failed write says that, which matters more than a glitch.
    if (hadOverruns && captureCard.message.isEmpty())
    {
        captureCard.message = juce::String::fromUTF8 (u8"Capture may have glitches \u2014 the system was overloaded");
        captureCard.updateFromEngine();
    }

    acceptPendingFile (file, captureTitle (juce::Time::getCurrentTime()), qv::PendingInput::Source::trackCapture);

    // The loaded capture takes the card's place: its notice would go unread there.
    if (captureCard.message.isNotEmpty() && !captureCard.isVisible())
        showTransientStatus (captureCard.message);
}

void QuavrelEditor::handleCaptureError (const juce::String& message)
{
    captureCard.message = message;
    captureCard.updateFromEngine();
}

void QuavrelEditor::handlePendingInputChanged()
{
    if (processor.pendingInput.hasPending)
        loadedCard.setPending (processor.pendingInput.pending);
}

void QuavrelEditor::handlePendingInputUnreadable()
{
    auto& store = processor.pendingInput;

    if (!store.hasPending || store.pending.file == juce::File())
        return;

    const auto refusal = juce::String::fromUTF8 (u8"We couldn’t open “") + store.pending.file.getFileName() +
                         juce::String::fromUTF8 (u8"” as audio — try another file.");
    qv::logMessage (
        "input: no reader opens the file (" +
        qv::sanitiseForLog (store.pending.file.getFileExtension().trimCharactersAtStart (".").toLowerCase(), 16) +
        "), refused before upload");
    store.clear();

    // Said where the file was taken; a capture's card says it itself.
    if (inputMode() == (int) qv::InputMode::capture)
    {
        captureCard.message = refusal;
        captureCard.updateFromEngine();
    }
    else
    {
        showDropZoneRefusal (refusal);
    }

    updateInputCards();
    updateFooter();
    resized();
}

void QuavrelEditor::showDropZoneRefusal (const juce::String& text)
{
    // In the zone the file was given to, until the next input: a refusal on the status line
    // went after a few seconds, easily missed.
    if (dropZone.message != text)
    {
        dropZone.message = text;
        dropZone.repaint();
    }
}

void QuavrelEditor::forgetRefusedFile()
{
    // The refusal names its file: beside any later choice it would name the wrong one.
    if (dropZone.message.isNotEmpty())
    {
        dropZone.message = {};
        dropZone.repaint();
    }
}

void QuavrelEditor::clearPendingInput()
{
    processor.pendingInput.clear();
    processor.releaseUnusedCaptures();
    updateInputCards();
    updateFooter();
}

void QuavrelEditor::renamePendingInput (const juce::String& newTitle)
{
    if (processor.pendingInput.hasPending && newTitle.isNotEmpty())
        processor.pendingInput.pending.title = newTitle;
}

void QuavrelEditor::handleInputModeChanged()
{
    const auto mode = (qv::InputMode) inputModeRow.mode;
    processor.setInputMode (mode);

    if (mode == qv::InputMode::capture && processor.session.state == State::failed)
    {
        captureCard.message = processor.session.statusMessage;
        captureCard.updateFromEngine();
    }
    else if (mode != qv::InputMode::capture && processor.capture.getState() != qv::CaptureState::idle)
    {
        processor.capture.cancel();
    }

    updateInputCards();
    updateFooter();
    resized();
}

void QuavrelEditor::handleConfigChanged()
{
    const auto chosen = configPanel.getOptions();
    processor.updateOptions (
        [&chosen] (qv::ConversionOptions& options)
        {
            const auto mode = options.inputMode; // the input tab is not the panel's to set
            options = chosen;
            options.inputMode = mode;
        });

    if (entitlementKnown)
        applySpendable();

    // The instrument decides the wizard's steps and the footer's offer (band or not), whether
    // or not the account's figures are known yet.
    updateInputCards();
    updateFooter();
    fitWindowToContent();
    resized();
}

void QuavrelEditor::resetForNewInput()
{
    auto& session = processor.session;

    if (session.state != State::idle)
        cancelRun (true);

    youtubeInput.clear();
}

void QuavrelEditor::retryFailedRun()
{
    auto& session = processor.session;

    // A paid conversion that the service keeps is fetched again, never paid for again.
    if (session.canDownloadAgain())
    {
        session.downloadAgain();
        updateStageScreens();
        updateFooter();
        return;
    }

    const auto audio = session.audioFile;
    const auto link = session.youtubeUrl;

    // Before its trigger a YouTube run only fetched the video: such a reason is about the link
    // and stays under it. A later one (a failed download) would be stale there.
    const auto reason =
        session.state == State::failed && session.triggerAttempts == 0 ? session.statusMessage : juce::String();

    if (session.state != State::idle)
        cancelRun (false);

    // A YouTube run goes back to its link.
    if (link.isNotEmpty() && audio == juce::File())
    {
        youtubeInput.clear();
        youtubeInput.linkField.setText (link, false);
        youtubeInput.message = reason;
        youtubeInput.messageIsError = reason.isNotEmpty();
        youtubeInput.refreshFetchEnablement();
        youtubeInput.repaint();
    }
    else
    {
        restoreRunInput();
    }

    updateInputCards();
    updateStageScreens();
    updateFooter();
    resized();
}

bool QuavrelEditor::restoreRunInput()
{
    if (!processor.restoreRunInput())
        return false;

    loadedCard.setPending (processor.pendingInput.pending);
    forgetRefusedFile();
    return true;
}

void QuavrelEditor::resumeRunInput()
{
    if (restoreRunInput())
        showResumedInput();
}

void QuavrelEditor::showResumedInput()
{
    // The input counts as new once; then the wizard stands where the run was started from.
    updateInputCards();
    wizardStep = 1;
    updateInputCards();
    updateFooter();
    resized();
}

// Screen selection: which components show, from the session, the input and the account.
#include "editor/QuavrelEditor.h"

#include "core/Instruments.h"
#include "plugin/PluginProcessor.h"
#include "ui/Fonts.h"
#include "ui/Palette.h"

namespace
{
using State = qv::TranscriptionSession::State;

// The input cards, the progress screen and the footer all ask here whether a run is in flight. A
// new in-flight state has to be added to this list, or the inputs would stay open beside a running
// job.
bool isBusyState (int s)
{
    return s == State::uploading || s == State::processing || s == State::downloading || s == State::upgrading;
}

// Stores the value and tells whether it differed, which lets the refresh methods run often and
// repaint only on a real change. Because it also assigns, it must not stand to the right of an ||
// that could skip it; callers put it first or keep its result in a variable.
template <typename T>
bool assignIfChanged (T& target, const T& value)
{
    if (target == value)
        return false;

    target = value;
    return true;
}
} // namespace

//==============================================================================
int QuavrelEditor::sessionState() const { return (int) processor.session.state; }
bool QuavrelEditor::hasPendingInput() const { return processor.pendingInput.hasPending; }
int QuavrelEditor::captureState() const { return processor.capture.state.load(); }
int QuavrelEditor::inputMode() const { return (int) processor.getOptions().inputMode; }
bool QuavrelEditor::isBand() const { return processor.getOptions().appName == "bandzeph"; }

// Derives the step from the session instead of trusting wizardStep alone. Anything short of a
// loaded input, an idle or failed session and a resting capture counts as the audio step. Band
// then stays on the instrument step whatever wizardStep says, since it has no mode step.
int QuavrelEditor::wizardStepValue() const
{
    const auto s = sessionState();
    const auto ready = hasPendingInput() && (s == State::idle || s == State::failed) && captureState() == 0;

    if (! ready)
        return (int) qv::WizardStep::audio;

    if (isBand())
        return (int) qv::WizardStep::instrument;

    return wizardStep == 0 ? (int) qv::WizardStep::instrument : (int) qv::WizardStep::mode;
}

// Adds up the credit kinds once the entitlement is known: 2 plan, 1 offer and 3 purchased credits
// make 6. Until then spendableCredits stands in. A failed entitlement answer gives -1 for
// "unknown", which must not be read as a balance.
int QuavrelEditor::totalCredits() const
{
    if (! entitlementKnown)
        return spendableCredits;

    return entitlement.ok ? entitlement.credits + entitlement.offerCredits + entitlement.purchasedCredits : -1;
}

// Leans towards "covered": a failed entitlement answer, an empty list or any offer credits let
// every instrument through. Only a valid entitlement with a list, no all-apps flag and no offer
// credits can exclude an app.
bool QuavrelEditor::isCovered (const juce::String& appName) const
{
    if (! entitlement.ok)
        return true;

    if (entitlement.coveredApps.isEmpty() || entitlement.coversAllApps || entitlement.offerCredits != 0)
        return true;

    return entitlement.coveredApps.contains (appName);
}

//==============================================================================
void QuavrelEditor::showMain()
{
    mainShown = true;
    accountPending = false;
    launchSplash.setVisible (false);
    login.setVisible (false);

    headerLogo.setVisible (true);
    avatarButton.setVisible (true);
    creditsPill.setVisible (creditsPill.text.isNotEmpty());

    updateAccountInfo();

    const auto s = sessionState();
    const auto hasResult = s == State::previewReady || s == State::done;
    // For states without a result this still names the preview path; hasResult below keeps such a
    // file from showing.
    const juce::File file (s == State::done ? processor.session.fullMidiPath : processor.session.previewMidiPath);

    // A result whose file the temporary-folder cleaner removed shows no roll, title or transport.
    pianoRoll.setVisible (hasResult && file.existsAsFile());
    transportBar.setVisible (pianoRoll.isVisible());

    // A result that arrived while the sign-in screen showed (a 401 sign-out keeps the run) has
    // not been loaded into this window's roll yet.
    if (pianoRoll.isVisible() && pianoRoll.notes.empty())
    {
        pianoRoll.loadMidiFile (file);
        // A finished run gets an empty locked region. A preview is locked from 30 seconds to the
        // end, so a recording of 185 seconds is locked from 30 to 185.
        pianoRoll.setLockedRegion (s == State::done ? 0.0 : 30.0,
                                   s == State::done ? 0.0 : processor.session.durationSeconds);
        loadPlaybackMidi (file);
    }

    // The order matters. The flight visuals hide the roll during a run, and the stage screens end
    // by fitting the title row and the variant toggle to the roll's visibility. Run the other way
    // round, both could stay visible over a hidden roll.
    updateInputCards();
    updateFlightVisuals();
    updateStageScreens();
    updateFooter();
    resized();
}

// Takes the window back to the sign-in form and clears what belonged to the account. Some hidden
// parts, such as the progress and error screens, are not tracked elsewhere as signed out:
// mainShown is what keeps the later update methods from showing them again, so it is cleared
// before anything else is refreshed.
void QuavrelEditor::showLogin (bool keepLoadedInput)
{
    ++accountGeneration;
    mainShown = false;
    accountPending = false;
    launchSplash.setVisible (false);

    // Nobody's credits are awaited on the sign-in screen; a run left out of credits by a 401
    // would otherwise refresh without a token every period.
    creditsPollTimer.stopTimer();

    for (auto* c : std::initializer_list<juce::Component*> { &dropZone, &inputModeRow, &youtubeInput, &stepper,
                                                             &configPanel, &loadedCard, &headerLogo, &avatarButton,
                                                             &upgradeLink, &accountMenu, &historyOverlay })
        c->setVisible (false);

    // A status about the account's work ("Saved …", "Download failed") ends with the account.
    transientStatus.setVisible (false);

    // A history row may own the player, and its window has just been hidden, so the session's file
    // is put back for the next sign-in.
    restoreSessionPlayback();

    // A pick in a format menu left open would ask the service with no token.
    formatMenu.setVisible (false);
    formatMenu.stopTimer();

    accountMenu.myTranscriptionsItem.badgeCount = -1;
    accountMenu.myTranscriptionsItem.repaint();

    creditsPill.text = {};
    creditsPill.setVisible (false);
    creditsPill.repaint();

    // These are reset together because totalCredits() falls back to spendableCredits while
    // entitlementKnown is false. Clearing only the entitlement would go on showing the previous
    // account's balance.
    spendableCredits = -1;
    creditsArrived = false;
    entitlement = {};
    entitlementKnown = false;
    configPanel.setUncoveredApps ({}, false);

    processor.accountEmail = {};
    updateAccountInfo();

    // When the input is kept, the pending file stays in the processor, and showMain() brings its
    // cards back through updateInputCards(). Otherwise both the file and the link are dropped.
    if (!keepLoadedInput)
    {
        processor.pendingInput.clear();
        youtubeInput.clear();
    }
    else if (youtubeInput.fetching)
    {
        // Its answer is an older account's now and will be dropped: the link stays, to fetch again.
        youtubeInput.endFetch();
        youtubeInput.message.clear();
        youtubeInput.repaint();
    }

    loadedCard.setVisible (false);

    footer.credits = -1;
    if (footer.transcribeFullButton.getButtonText() != footer.fullLabel())
    {
        footer.transcribeFullButton.setButtonText (footer.fullLabel());
        footer.transcribeFullButton.repaint();
    }
    footer.resized();
    footer.setVisible (false);

    for (auto* c : std::initializer_list<juce::Component*> { &pianoRoll, &resultTitleRow, &midiVariantToggle,
                                                             &transportBar, &progressScreen, &selectorsVeil,
                                                             &dragOutCard, &upsellScreen, &postPaymentScreen,
                                                             &errorScreen })
        c->setVisible (false);

    // restoreSessionPlayback() returns early when no history row was in the player, so a session
    // file still sounding is stopped here.
    processor.playback.stop();
    captureCard.setVisible (false);
    configPanel.setVisible (false);

    login.resetForm();
    // The form may have been left waiting for the browser, with other controls showing. The entry
    // controls and the waiting pair are set in opposite directions, so that the two sets never
    // show together.
    for (auto* c : std::initializer_list<juce::Component*> { &login.browserButton, &login.orLabel, &login.emailField,
                                                             &login.passwordField, &login.signInButton,
                                                             &login.signupLink })
        c->setVisible (true);
    login.waitingLabel.setVisible (false);
    login.cancelButton.setVisible (false);
    login.setVisible (true);

    fitWindowToContent();
    resized();
}

//==============================================================================
void QuavrelEditor::updateInputCards()
{
    const auto s = sessionState();
    const auto pending = hasPendingInput();
    const auto idleOrFailed = s == State::idle || s == State::failed;
    // configuring means that an input is loaded and no run is active; ready also asks for a
    // resting capture. The loaded card needs only the first, the option panel needs both.
    const auto configuring = pending && idleOrFailed;
    const auto ready = configuring && captureState() == 0;
    const auto busy = isBusyState (s);
    const auto mode = inputMode();
    const auto capture = mode == (int) qv::InputMode::capture;
    // Results and the credit screens take the place of the inputs. So does a failed file or
    // YouTube run, whose error screen appears there; capture mode is left out because its own card
    // reports the failure.
    const auto hideInputs = s == State::previewReady || s == State::outOfCredits || s == State::done
                            || (s == State::failed && ! configuring && ! capture);

    if (assignIfChanged (inputModeRow.mode, mode))
        inputModeRow.repaint();

    // Every new pending input starts the wizard again at its instrument step.
    wizardStep = (hadPendingInput && configuring) ? wizardStep : (juce::uint8) 0;
    // Stored after the comparison above, so the step is reset only on the first refresh with a new
    // input. The next refresh finds true here and keeps the step the user has reached.
    hadPendingInput = configuring;

    // Read after the possible reset, since wizardStepValue() depends on wizardStep. Read earlier,
    // a new input could open at the previous input's mode step.
    const auto step = (qv::WizardStep) wizardStepValue();

    // Section 1 is the instrument choice and 2 the mode choice. The texts, fonts and rules below
    // are applied only when the section changes, which spares the panel a new layout on each
    // refresh.
    if (assignIfChanged (configPanel.section, step == qv::WizardStep::mode ? 2 : 1))
    {
        if (assignIfChanged (configPanel.modeSegment.cardLayout, step == qv::WizardStep::mode))
            configPanel.modeSegment.repaint();

        configPanel.instrumentTitle.setText ("Which instrument should your MIDI play?", juce::dontSendNotification);
        configPanel.instrumentHint.setText (
            juce::String::fromUTF8 (u8"We load a dedicated AI model for it \u2014 you can pick an instrument even if it isn\u2019t in the audio."),
            juce::dontSendNotification);
        configPanel.modeTitle.setText ("What does your audio file contain?", juce::dontSendNotification);
        configPanel.modeHint.setText (
            juce::String::fromUTF8 (u8"This tells us how to read the file \u2014 it changes nothing about the instrument you picked."),
            juce::dontSendNotification);

        const auto titleFont = cvn::uiFont (15.0f, cvn::FontWeight::semiBold);
        for (auto* title : { &configPanel.instrumentTitle, &configPanel.modeTitle })
        {
            title->setColour (juce::Label::textColourId, cvn::textMain);
            if (title->getFont() != titleFont)
            {
                title->setFont (titleFont);
                title->repaint();
            }
        }

        configPanel.repaint();
        configPanel.applyRules();

        if (configPanel.onLayoutChanged)
            configPanel.onLayoutChanged();
    }

    configPanel.setVisible (mainShown && ready);

    // Assigned in its own statement so that a change of bandMode cannot short-circuit it and leave
    // the stepper on an old step.
    const auto stepChanged = assignIfChanged (stepper.step, step);
    if (assignIfChanged (stepper.bandMode, isBand()) || stepChanged)
        stepper.repaint();
    // Besides a loaded input, an empty idle start shows the stepper too. It is hidden during a
    // capture without input, a run or a result.
    stepper.setVisible (mainShown && (configuring || (! pending && s == State::idle && captureState() == 0)));

    if (assignIfChanged (loadedCard.compact, ready))
    {
        loadedCard.resized();
        loadedCard.repaint();
    }
    loadedCard.setVisible (mainShown && configuring);

    inputModeRow.setVisible (mainShown && ! configuring && ! busy && ! hideInputs);

    const auto inputsOpen = mainShown && ! hideInputs && ! configuring && ! busy;
    dropZone.setVisible (inputsOpen && mode == (int) qv::InputMode::drop);
    youtubeInput.setVisible (inputsOpen && mode == (int) qv::InputMode::youtube);

    // Unlike the other inputs, this card also stays up after a failure, as it is where a failed
    // capture is explained.
    captureCard.setVisible (mainShown && ! configuring && ! busy && capture && idleOrFailed);

    fitWindowToContent();
}

void QuavrelEditor::updateFlightVisuals()
{
    const auto s = sessionState();
    const auto busy = isBusyState (s);

    auto changed = assignIfChanged (progressScreen.fromYoutube, processor.session.youtubeUrl.isNotEmpty());

    // The time is taken only when the state changes. Refreshes within one state must not move it,
    // or the time spent in that state would start from zero on each call.
    if (progressScreen.state != s)
    {
        progressScreen.state = s;
        progressScreen.stateSinceMs = juce::Time::getMillisecondCounterHiRes();
        changed = true;
    }

    changed = assignIfChanged (progressScreen.fullRun, processor.session.isFull != 0) || changed;

    // The service asked again for a trigger that got lost, or for a late MIDI: the session's
    // message says so.
    const auto& session = processor.session;
    // The status message is passed on only in these two cases; otherwise an empty string removes a
    // notice shown earlier.
    const auto notice = (s == State::processing && session.resendingTrigger) || session.midiStillPreparing();
    changed = assignIfChanged (progressScreen.notice, notice ? session.statusMessage : juce::String()) || changed;
    progressScreen.repaint();
    juce::ignoreUnused (changed);

    progressScreen.setVisible (mainShown && busy);
    selectorsVeil.setVisible (mainShown && busy && configPanel.isVisible());

    // showMain() can have shown the roll, or an earlier result may still be up; a running job
    // takes its place. The title row follows later, in updateStageScreens().
    if (busy)
    {
        pianoRoll.setVisible (false);
        transportBar.setVisible (false);
    }
}

void QuavrelEditor::updateStageScreens()
{
    const auto s = sessionState();
    auto& session = processor.session;

    if (s == State::done && mainShown)
    {
        // The file can vanish from disk while the state stays done, so the card is offered only
        // while there is something to drag.
        if (juce::File (session.fullMidiPath).existsAsFile())
        {
            const auto shown = displayMidiFile();
            const auto app = session.options.appName;

            // File and instrument together identify the card's content. Switching between raw and
            // quantized changes the path, so the band tracks are read again then, while an
            // ordinary refresh does not parse the MIDI file a second time.
            if (shown != dragOutCard.midiFile || app != dragOutCard.appName)
            {
                dragOutCard.midiFile = shown;
                dragOutCard.appName = app;
                dragOutCard.tracks.clear();

                if (app == "bandzeph")
                    dragOutCard.tracks = buildTrackSummaries (shown);

                dragOutCard.repaint();
            }

            if (assignIfChanged (dragOutCard.quantized, midiVariant == 1))
                dragOutCard.repaint();

            dragOutCard.setVisible (true);
        }
        else
        {
            dragOutCard.setVisible (false);
        }

        upsellScreen.setVisible (false);
        postPaymentScreen.setVisible (false);
    }
    else
    {
        dragOutCard.setVisible (false);

        // The session stays out of credits after a purchase until the user goes on, so
        // creditsArrived decides between the offer and the screen that follows payment.
        // updateFooter() makes the same choice with modes 9 and 8, and the two have to agree.
        if (s == State::outOfCredits && creditsArrived)
        {
            upsellScreen.setVisible (false);
            postPaymentScreen.setVisible (mainShown);
        }
        else if (s == State::outOfCredits)
        {
            // An instrument is named only when the plan excludes it. For a plain lack of credits
            // the label is empty, which also clears a name left by an earlier run.
            const auto label = session.creditsCode == "PLAN_NOT_COVERING_APP"
                                   ? qv::instrumentLabel (session.options.appName)
                                   : juce::String();

            if (assignIfChanged (upsellScreen.instrumentLabel, label))
                upsellScreen.repaint();

            upsellScreen.setVisible (mainShown);
            postPaymentScreen.setVisible (false);
        }
        else
        {
            upsellScreen.setVisible (false);
            postPaymentScreen.setVisible (false);
        }
    }

    // A failed file or YouTube run says why where its input was; a capture's card says it itself.
    if (s == State::failed && inputMode() != (int) qv::InputMode::capture && !hasPendingInput())
    {
        // The title is chosen by the opening words of the message, so rewording "No internet
        // connection" in the session would turn "Connection lost" into "Transcription failed".
        if (session.statusMessage != errorScreen.message)
        {
            errorScreen.message = session.statusMessage;
            errorScreen.title = session.statusMessage.startsWith ("No internet connection") ? "Connection lost"
                                                                                            : "Transcription failed";
            errorScreen.repaint();
        }

        errorScreen.setVisible (mainShown);
    }
    else
    {
        errorScreen.setVisible (false);
    }

    updateResultTitle();
}

// Lists the tracks that contain notes, with their names, for the drag-out card. A file that cannot
// be opened or parsed gives an empty list instead of an error.
std::vector<qv::MidiTrackSummary> QuavrelEditor::buildTrackSummaries (const juce::File& midiFile)
{
    std::vector<qv::MidiTrackSummary> summaries;

    juce::FileInputStream stream (midiFile);
    juce::MidiFile file;

    if (! stream.openedOk() || ! file.readFrom (stream))
        return summaries;

    for (int t = 0; t < file.getNumTracks(); ++t)
    {
        // Works on a copy because the file hands out its tracks as const and matching changes the
        // sequence. The matching ties note-ons to their note-offs, so it has to precede the
        // extraction of notes.
        juce::MidiMessageSequence track (*file.getTrack (t));
        track.updateMatchedPairs();
        auto notes = qv::extractNotes (track);

        if (notes.empty())
            continue;

        juce::String name;
        for (const auto* event : track)
        {
            if (event->message.isTrackNameEvent())
            {
                name = event->message.getTextFromTextMetaEvent().trim();
                break;
            }
        }

        // Counts the tracks kept so far, not the position in the file: if track 0 holds only tempo
        // data and track 1 the first unnamed notes, those are called "Track 1".
        if (name.isEmpty())
            name = "Track " + juce::String ((int) summaries.size() + 1);

        summaries.push_back ({ name, std::move (notes) });
    }

    return summaries;
}

//==============================================================================
void QuavrelEditor::updateFooterHint()
{
    // Both values are stored before the test, so neither update is skipped. Only footer mode 0 is
    // repainted here; in other modes the new values simply wait.
    const auto linkTab = assignIfChanged (footer.linkTab, inputMode() == (int) qv::InputMode::youtube);
    const auto linkEntered = assignIfChanged (footer.linkEntered, youtubeInput.linkField.getText().trim().isNotEmpty());

    if ((linkTab || linkEntered) && footer.footerMode == 0)
        footer.repaint();
}

void QuavrelEditor::updateFooter()
{
    footer.credits = spendableCredits;
    // The button's label depends on the credits just stored, so it is compared after that
    // assignment. Coverage and instrument name can change it again, hence the second comparison
    // further down.
    if (footer.transcribeFullButton.getButtonText() != footer.fullLabel())
    {
        footer.transcribeFullButton.setButtonText (footer.fullLabel());
        footer.transcribeFullButton.repaint();
    }
    footer.resized();

    const auto step = (qv::WizardStep) wizardStepValue();
    const auto band = isBand();
    const auto total = totalCredits();
    const auto app = configPanel.getOptions().appName;
    const auto covered = isCovered (app);
    const auto label = qv::instrumentLabel (app);

    if (footer.instrumentCovered != covered || footer.instrumentLabel != label)
    {
        footer.instrumentCovered = covered;
        footer.instrumentLabel = label;
        if (footer.transcribeFullButton.getButtonText() != footer.fullLabel())
            footer.transcribeFullButton.setButtonText (footer.fullLabel());
        footer.resized();
    }

    const auto s = sessionState();
    const auto pending = hasPendingInput();
    const auto capture = captureState();
    // The first match wins, so the order sets the priority. A new input loaded after a failure
    // gives 11, 3 or 4 and not the failure mode 10, because pending is tested earlier. A total of
    // 1 or more gives 3, while 0 and the unknown -1 both give 4. A failed capture takes its mode
    // from the capture state and never reaches 10.
    int mode = 0;

    if (isBusyState (s))
        mode = 5;
    else if (s == State::previewReady)
        mode = 7;
    else if (s == State::outOfCredits)
        mode = creditsArrived ? 9 : 8;
    else if (s == State::done)
        mode = 6;
    else if (pending && ! band && step == qv::WizardStep::instrument)
        mode = 11;
    else if (pending)
        mode = total >= 1 ? 3 : 4;
    else if (inputMode() == (int) qv::InputMode::capture)
        mode = capture == 1 ? 1 : (capture == 2 || capture == 3 ? 2 : 0);
    else if (s == State::failed)
        mode = 10;

    // Stored first so that the || below cannot leave the mode unassigned. A change in either value
    // applies the mode anew, as measuring can begin or end within one mode.
    const auto modeChanged = assignIfChanged (footer.footerMode, mode);

    if (assignIfChanged (footer.inputBeingRead, pending && processor.pendingInput.isMeasuring()) || modeChanged)
    {
        footer.applyMode();
        footer.resized();
        footer.repaint();
    }

    // Runs after the mode is set, because the hint is repainted only when footerMode is already 0.
    updateFooterHint();

    if (assignIfChanged (footer.showBack, ! band && step == qv::WizardStep::mode))
    {
        footer.applyMode();
        footer.resized();
        footer.repaint();
    }

    footer.setVisible (mainShown);
    resized();
}

// Titles the result and ties the title row and the variant toggle to the roll: both appear and
// vanish with it. The text is rebuilt only while the roll shows, so callers have to settle the
// roll's visibility first.
void QuavrelEditor::updateResultTitle()
{
    if (pianoRoll.isVisible())
    {
        const auto s = sessionState();
        const auto app = processor.session.options.appName;
        const auto band = app == "bandzeph";
        const auto preview = s == State::previewReady;

        juce::String title;
        if (preview)
            title = (band ? juce::String ("Mix") : qv::instrumentLabel (app))
                    + juce::String::fromUTF8 (u8" preview \u2014 first 30 seconds");
        else if (band)
            title = juce::String::fromUTF8 (u8"Mix transcribed \u2014 one MIDI track per instrument");
        else
            title = qv::instrumentLabel (app) + juce::String::fromUTF8 (u8" transcribed \u2014 MIDI ready");

        // Evaluated on its own line so that a change of isPreview does not skip the new title.
        const auto titleChanged = assignIfChanged (resultTitleRow.title, title);
        if (assignIfChanged (resultTitleRow.isPreview, preview) || titleChanged)
            resultTitleRow.repaint();
    }

    resultTitleRow.setVisible (pianoRoll.isVisible());
    midiVariantToggle.setVisible (pianoRoll.isVisible());
}

/*
 * Takes the editor through choosing an input, starting, cancelling and retrying a run, and showing
 * its result. Many tests set the session or the options by hand and call the callback that a
 * control would call, then read the session, the pending input and the panels on screen. Tests
 * that need the service use WindowFixture with the local hub instead of EditorFixture. A chosen
 * file becomes the pending input at once, is measured on a worker, and opens the runs only when
 * that has succeeded, so the tests pump messages until the worker has answered.
 */
#include "service/TempLayout.h"
#include "tests/editor/EditorTestSupport.h"
#include "tests/editor/FileSizeLimit.h"
#include "tests/editor/WindowFixture.h"
#include "tests/support/HeldAudioFormat.h"
#include "tests/support/HeldOutputDevice.h"
#include "ui/Palette.h"

using qvtest::EditorFixture;
using State = qv::TranscriptionSession::State;

namespace
{
/** A file named like audio that holds only random bytes, which no reader opens. */
juce::File writeNoise (const juce::File& file)
{
    juce::MemoryBlock bytes (4096);
    // The fixed seed keeps the bytes the same from run to run.
    juce::Random (3).fillBitsRandomly (bytes.getData(), bytes.getSize());
    file.replaceWithData (bytes.getData(), bytes.getSize());
    return file;
}
} // namespace

TEST (EditorInputs, AcceptPendingFileBySessionState)
{
    struct Case
    {
        State state;
        bool accepted;
    };

    // The states of a run under way refuse a new file, because the run would lose its place on
    // screen. A result or a failure gives way to it.
    const Case cases[] = { { State::idle, true },          { State::processing, false },
                           { State::upgrading, false },    { State::previewReady, true },
                           { State::outOfCredits, true },  { State::done, true },
                           { State::failed, true } };

    for (const auto& c : cases)
    {
        // Each case gets a new fixture, since an accepted file leaves an idle session and a
        // pending input behind.
        EditorFixture f;
        auto& p = *f.processor;
        auto& e = f.open();
        p.session.state = c.state;
        const auto wav = qvtest::writeToneWav (f.home.tempDir().getChildFile ("Song name.wav"), { { 440.0, 0.5 } });

        e.dropZone.onFileChosen (wav);

        EXPECT_EQ (p.pendingInput.hasPending, c.accepted) << (int) c.state;
        if (c.accepted)
        {
            // Accepting a file also ends the old result or failure by taking the session back to
            // idle; a refusal must leave the state as it was.
            EXPECT_EQ (p.session.state, State::idle) << (int) c.state;
            // The title is the file name without its extension.
            EXPECT_EQ (e.loadedCard.title, "Song name");
            EXPECT_TRUE (e.loadedCard.isVisible());
        }
        else
        {
            EXPECT_EQ (p.session.state, c.state);
        }
    }
}

TEST (EditorInputs, CaptureTitlesAndOverruns)
{
    // juce::Time counts months from 0, hence the 4. The title puts the month back to 05 and writes
    // the time with a dot, as 14.07.
    const juce::Time at (2024, 4, 1, 14, 7, 0, 0, true); // 1 May 2024, local time
    EXPECT_EQ (QuavrelEditor::captureTitle (at), juce::String::fromUTF8 (u8"Track capture \u2014 2024-05-01 14.07"));

    EditorFixture f;
    auto& p = *f.processor;
    auto& e = f.open();
    const auto wav = qvtest::writeToneWav (f.home.tempDir().getChildFile ("cap.wav"), { { 440.0, 0.5 } });
    // Reports a finished capture without recording one. The last argument brings up the warning
    // about glitches, yet the capture is loaded all the same.
    p.capture.onFinished (wav, 3.0, true);

    EXPECT_EQ (e.captureCard.message, juce::String::fromUTF8 (u8"Capture may have glitches \u2014 the system was overloaded"));
    ASSERT_TRUE (p.pendingInput.hasPending);
    EXPECT_EQ (p.pendingInput.pending.source, qv::PendingInput::Source::trackCapture);
    // Only the start of the title is compared, since the rest depends on the time of the test run.
    EXPECT_TRUE (p.pendingInput.pending.title.startsWith (juce::String::fromUTF8 (u8"Track capture \u2014 ")));

    // Renaming to blank keeps the title.
    e.loadedCard.onRename ("");
    EXPECT_TRUE (p.pendingInput.pending.title.startsWith ("Track capture"));
    e.loadedCard.onRename ("Verse");
    EXPECT_EQ (p.pendingInput.pending.title, "Verse");
}

// Lets the disk fill up in the middle of a capture. The part already written has to survive as a
// pending input, and the reason has to stay readable although the card that carries it is hidden
// by then.
TEST (EditorInputs, ACaptureStoppedByAFailedWriteSaysSoAndLoadsWhatWasWritten)
{
    EditorFixture f;
    auto& p = *f.processor;
    p.setInputMode (qv::InputMode::capture);
    auto& e = f.open();

    // Gives the capture a sample rate and a block size, without which arming finds no input. A
    // block of 441 samples lasts 10 ms at 44100 Hz.
    p.capture.prepare (44100.0, 441);
    e.captureCard.onArm();

    {
        // Room for three seconds; the host plays five, and on.
        const qvtest::FileSizeLimit limit (3 * 44100 * 2);
        // 500 blocks of 10 ms make five seconds. The limit of 3 * 44100 * 2 = 264600 bytes is
        // reached after about three of them, so a write fails while the host is still playing.
        f.hostPlays (500);
        // The limit stays on until the capture has been handed over. It is lifted before
        // keepRender below, which writes a file of its own.
        ASSERT_TRUE (qvtest::pumpUntil ([&] { return p.pendingInput.hasPending && e.loadedCard.isVisible(); }));
    }

    EXPECT_EQ (e.captureCard.message,
               juce::String::fromUTF8 (u8"Could not write the capture file \u2014 capture stopped"));
    EXPECT_EQ (p.capture.getState(), qv::CaptureState::idle);
    // The shortened recording is taken in like any other track capture, so it can still be
    // transcribed.
    EXPECT_EQ (p.pendingInput.pending.source, qv::PendingInput::Source::trackCapture);
    EXPECT_TRUE (p.pendingInput.pending.file.existsAsFile());

    // The loaded capture hides the card, so the line below says it too.
    EXPECT_FALSE (e.captureCard.isVisible());
    EXPECT_TRUE (e.transientStatus.isVisible());
    EXPECT_EQ (e.transientStatus.getText(), e.captureCard.message);
    qvtest::keepRender (e, "capture-write-failed");
}

TEST (EditorInputs, ArmingWithoutAnInputDeviceSaysSo)
{
    EditorFixture f;
    auto& e = f.open();

    // The capture has not been prepared in this test, so arming has no input to record from and
    // the state stays idle.
    e.captureCard.onArm();

    EXPECT_EQ (f.processor->capture.getState(), qv::CaptureState::idle);
    EXPECT_TRUE (e.transientStatus.isVisible());
    EXPECT_EQ (e.transientStatus.getText(), juce::String::fromUTF8 (u8"No audio input \u2014 check your audio settings"));
}

TEST (EditorInputs, StartWaitsForTheTermsAndTheFullRunForCredits)
{
    // The terms are not accepted in this fixture. A start that passes the other checks therefore
    // ends at the gate, where the test can see it without running anything.
    EditorFixture f (true, true, false);
    auto& p = *f.processor;
    auto& e = f.open();
    f.pendingWav();
    // No run starts while the file is still being measured, so this has to be over before the
    // first press.
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return !p.pendingInput.isMeasuring(); }));

    e.footer.onPreview();
    EXPECT_TRUE (e.termsGate.isVisible());
    EXPECT_FALSE (e.termsGate.checkBox.checked);
    EXPECT_FALSE (e.termsGate.agreeButton.isEnabled());
    // Remembers which run was asked for while the gate is up: true for the preview, false for the
    // full run in the table below.
    EXPECT_TRUE (e.pendingStartPreview);
    EXPECT_EQ (p.session.state, State::idle);

    struct Case
    {
        bool known;
        bool ok;
        int credits, offer, purchased, spendable;
        bool starts;
    };

    // Once the entitlement is known, it alone decides: one offer credit is enough, and an answer
    // that is not ok stops the run even with 5 credits. Until then the cached spendable count
    // decides, so 2 starts a run and 0 does not.
    const Case cases[] = {
        { true, true, 0, 0, 0, 5, false },   // the entitlement says zero, whatever the cache says
        { true, true, 0, 1, 0, -1, true },
        { true, false, 5, 0, 0, 5, false },
        { false, false, 0, 0, 0, 2, true },
        { false, false, 0, 0, 0, 0, false },
    };

    for (const auto& c : cases)
    {
        // Hidden before each case, so that its visibility afterwards answers for this press alone.
        e.termsGate.setVisible (false);
        e.entitlementKnown = c.known;
        e.entitlement.ok = c.ok;
        e.entitlement.credits = c.credits;
        e.entitlement.offerCredits = c.offer;
        e.entitlement.purchasedCredits = c.purchased;
        e.spendableCredits = c.spendable;

        e.footer.onTranscribeFull();

        // Without accepted terms a start that passes the credit test ends at the gate.
        EXPECT_EQ (e.termsGate.isVisible(), c.starts) << c.credits << " " << c.offer << " " << c.spendable;
        if (c.starts)
            EXPECT_FALSE (e.pendingStartPreview);
    }
}

// Runs several changes of input in one window. The steps share the session and the pending input,
// so a later check can rest on an earlier step, as the last one does on the retry.
TEST (EditorInputs, InputModeRetryAndNewInput)
{
    EditorFixture f;
    auto& p = *f.processor;
    auto& e = f.open();
    auto& s = p.session;

    // Entering capture after a failed run shows why; leaving it while armed cancels the capture.
    s.state = State::failed;
    s.statusMessage = "Transcription failed on the service";
    // A click on the row would set the mode and then report the change; both are done here by
    // hand.
    e.inputModeRow.mode = (int) qv::InputMode::capture;
    e.inputModeRow.onModeChanged();
    EXPECT_EQ (p.getOptions().inputMode, qv::InputMode::capture);
    EXPECT_EQ (e.captureCard.message, "Transcription failed on the service");

    s.state = State::idle;
    // Prepared first so that arming succeeds; otherwise the idle state checked below would prove
    // nothing about the cancel.
    p.capture.prepare (44100.0, 512);
    p.capture.arm();
    e.inputModeRow.mode = (int) qv::InputMode::youtube;
    e.inputModeRow.onModeChanged();
    EXPECT_EQ (p.capture.getState(), qv::CaptureState::idle);
    EXPECT_TRUE (e.youtubeInput.isVisible());

    // Retry of a failed file run puts the file back with the run's title.
    const auto wav = qvtest::writeToneWav (f.home.tempDir().getChildFile ("retry.wav"), { { 440.0, 0.5 } });
    // A retry rebuilds the pending input from what the session still holds, so both the file and
    // the title are set there.
    s.audioFile = wav;
    s.title = "Second take";
    s.state = State::failed;
    e.footer.onTryAgain();
    EXPECT_EQ (s.state, State::idle);
    ASSERT_TRUE (p.pendingInput.hasPending);
    EXPECT_EQ (p.pendingInput.pending.title, "Second take");
    EXPECT_EQ (p.pendingInput.pending.source, qv::PendingInput::Source::droppedFile);

    // New transcription from a result: back to idle, the pending input untouched.
    s.state = State::done;
    // Left here by hand, to see that a new transcription clears it.
    e.youtubeInput.message = "stale";
    e.footer.onNewTranscription();
    EXPECT_EQ (s.state, State::idle);
    // Still the input that the retry above put back.
    EXPECT_TRUE (p.pendingInput.hasPending);
    EXPECT_TRUE (e.youtubeInput.message.isEmpty());
}

// Retry puts the link back in its field in both cases. Whether the reason comes along depends on
// where the run failed, and the text, the error flag and the painted pixels must all agree on it.
TEST (EditorInputs, RetryOfAFailedLinkShowsTheLinkAndWhyTheVideoCouldNotBeFetched)
{
    struct Case
    {
        const char* name;
        const char* reason;
        int triggers; // none: the run failed while the service fetched the video
        bool reasonStays;
    };

    // With no trigger the video itself could not be fetched, so the reason belongs beside the
    // link. With one trigger the fetch had worked and the failure came later, so the reason would
    // only mislead there.
    const Case cases[] = {
        {"video refused", "This video is private and cannot be fetched", 0, true},
        {"preview's download failed", "Invalid download (status 404)", 1, false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EditorFixture f;
        auto& p = *f.processor;
        auto& e = f.open();
        auto& s = p.session;

        qvtest::changeOptions (p, [&] (auto& o) { o.inputMode = qv::InputMode::youtube; });
        s.youtubeUrl = "https://youtu.be/lhPrivate01";
        s.triggerAttempts = c.triggers;
        // Brings up the error screen first, so that the checks after the retry show it being left.
        f.enterState (State::failed, c.reason);
        ASSERT_TRUE (e.errorScreen.isVisible());
        EXPECT_EQ (e.errorScreen.message, c.reason);

        e.footer.onTryAgain();

        EXPECT_EQ (s.state, State::idle);
        EXPECT_FALSE (e.errorScreen.isVisible());
        ASSERT_TRUE (e.youtubeInput.isVisible());
        EXPECT_EQ (e.youtubeInput.linkField.getText(), "https://youtu.be/lhPrivate01");
        EXPECT_EQ (e.youtubeInput.message, c.reasonStays ? juce::String (c.reason) : juce::String());
        EXPECT_EQ (e.youtubeInput.messageIsError, c.reasonStays);
        EXPECT_TRUE (e.youtubeInput.fetchButton.isEnabled()) << "the same link can be fetched again";

        // The footer says what the link in the field is waiting for.
        EXPECT_EQ (e.footer.footerMode, 0);
        EXPECT_EQ (e.footer.hintText(), "Press Fetch to load the video");

        const auto image = qvtest::render (e);
        const auto messageArea = e.getLocalArea (&e.youtubeInput, e.youtubeInput.messageArea());
        // Tests both directions at once: more than 20 pixels near the error colour when the reason
        // stays, and no more than that when it goes.
        EXPECT_EQ (qvtest::countNear (image, messageArea, cvn::errorText, 30) > 20, c.reasonStays);
        qvtest::keepRender (e, juce::String ("youtube-try-again-") + (c.reasonStays ? "refused" : "download"));
    }
}

// After a cancel the user should be able to start the same run again without choosing the input
// anew. The file or link comes back out of the session, together with the title.
TEST (EditorInputs, CancelKeepsTheRunsInputReadyToRunAgain)
{
    struct Case
    {
        const char* name;
        const char* link; // a YouTube run's link, else a file run
        State runState;
        bool keepsInput;
    };

    // An unlock from the history has no input of its own to put back, so after its cancel the drop
    // zone shows and not the loaded card.
    const Case cases[] = {
        {"file run waiting for the service", nullptr, State::processing, true},
        {"file run uploading", nullptr, State::uploading, true},
        {"YouTube run", "https://youtu.be/lhShortTune", State::processing, true},
        {"unlock from the history, no file of its own", "", State::upgrading, false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EditorFixture f;
        auto& p = *f.processor;
        // An instrument is already chosen, so that the wizard can stand at the mode step after the
        // cancel.
        qvtest::changeOptions (p, [&] (auto& o) { o.appName = "pianozeph"; });
        auto& e = f.open();
        auto& s = p.session;

        if (c.link == nullptr)
            s.audioFile = qvtest::writeToneWav (f.home.tempDir().getChildFile ("take.wav"), {{440.0, 0.5}});
        else
            s.youtubeUrl = c.link;

        s.title = "Second take";
        s.durationSeconds = 8.0;
        f.enterState (c.runState, "working");
        // The run must be on screen before it is cancelled, or the idle state below would say
        // nothing.
        ASSERT_TRUE (e.progressScreen.isVisible());

        e.footer.onCancel();

        EXPECT_EQ (s.state, State::idle);
        EXPECT_EQ (p.pendingInput.hasPending, c.keepsInput);
        EXPECT_EQ (e.loadedCard.isVisible(), c.keepsInput);
        EXPECT_EQ (e.dropZone.isVisible(), !c.keepsInput);

        if (!c.keepsInput)
            continue;

        EXPECT_EQ (p.pendingInput.pending.title, "Second take");
        EXPECT_EQ (p.pendingInput.pending.source,
                   c.link == nullptr ? qv::PendingInput::Source::droppedFile : qv::PendingInput::Source::youtubeLink);
        EXPECT_EQ (e.loadedCard.title, "Second take");

        // Where the run was started from: the mode step, with the runs on offer.
        EXPECT_EQ (e.stepper.step, qv::WizardStep::mode);
        EXPECT_TRUE (e.footer.footerMode == 3 || e.footer.footerMode == 4) << e.footer.footerMode;
    }
}

// Offers three files that have an audio name but cannot be read. Each is taken in first and then
// refused by the worker, and one window takes them all in turn, so a refusal must also leave the
// editor able to accept the next file.
TEST (EditorInputs, AFileNoReaderOpensIsRefusedBeforeAnyUpload)
{
    qvtest::HeldAudioFormat held; // outlives the processor, whose probe it holds
    EditorFixture f;
    auto& p = *f.processor;
    auto& e = f.open();

    struct Case
    {
        const char* name;
        juce::File file;
    };

    // Random bytes; a pipe nobody writes to; and a reader whose open never returns, which is
    // refused once its probe has read nothing for a while.
    const Case cases[] = {
        {"noise", writeNoise (f.home.tempDir().getChildFile ("field notes.wav"))},
        {"a pipe", qvtest::makeFifo (f.home.tempDir().getChildFile ("pipe.wav"))},
        {"a stuck reader", qvtest::HeldAudioFormat::makeFile (f.home.tempDir(), "held take.wav")},
    };

    // The log is not emptied between the cases, so each refusal has to add exactly one line to
    // this count.
    int refused = 0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        e.dropZone.onFileChosen (c.file);
        ASSERT_TRUE (e.loadedCard.isVisible()) << "taken first, measured on the worker";
        // The stuck reader is given up only after the stall limit, so the wait is three times as
        // long.
        ASSERT_TRUE (
            qvtest::pumpUntil ([&] { return !p.pendingInput.hasPending; }, 3 * qv::PendingInputStore::stallLimitMs));
        ++refused;

        EXPECT_TRUE (e.dropZone.isVisible());
        EXPECT_FALSE (e.loadedCard.isVisible());
        EXPECT_FALSE (e.configPanel.isVisible());
        EXPECT_EQ (e.dropZone.message, juce::String::fromUTF8 (u8"We couldn\u2019t open \u201c") +
                                           c.file.getFileName() +
                                           juce::String::fromUTF8 (u8"\u201d as audio \u2014 try another file."));
        EXPECT_EQ (p.session.state, State::idle);
        EXPECT_EQ (f.home.countLogLines ("input: no reader opens the file (wav), refused before upload"), refused);

        // The next file that reads is taken, and the refusal goes.
        const auto wav = qvtest::writeToneWav (f.home.tempDir().getChildFile ("take.wav"), {{440.0, 0.5}});
        e.dropZone.onFileChosen (wav);
        EXPECT_TRUE (e.dropZone.message.isEmpty());
        // A pending input alone would prove nothing, as the refused files are pending at first
        // too. probedOk tells that the measuring has succeeded.
        ASSERT_TRUE (qvtest::pumpUntil ([&] { return p.pendingInput.pending.probedOk; }));
        EXPECT_TRUE (e.loadedCard.isVisible());
    }

    // The stuck open has still not returned, so the refusal came from giving up on it and not from
    // its end.
    EXPECT_EQ (held.opensEnded(), 0);
}

namespace
{
// Clears away the other things that can hold back a run, namely the onboarding, the terms and the
// choice of an instrument. What remains to stop a start is a file that has not been read yet.
class InputBeingRead : public qvtest::WindowFixture
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (hub.isRunning());
        // Written before a test opens the editor, so neither the onboarding nor the terms gate
        // stands between a press and a run.
        const auto config = home.configDir().getChildFile ("Quavrel/config.json");
        config.getParentDirectory().createDirectory();
        config.replaceWithText (R"({ "onboardingSeen": true, "termsAccepted": true })");

        auto band = processor->getOptions(); // no instrument step: the runs are on offer at once
        band.appName = "bandzeph";
        processor->setOptions (band);
    }
};
} // namespace

// Tries both runs while the file's reads are held, and checks the session, the requests and the
// credits. A run started too early could spend a credit on a file that turns out to be unreadable.
TEST_F (InputBeingRead, NoRunStartsNorSpendsACreditBeforeTheFileHasBeenRead)
{
    qvtest::HeldAudioFormat held; // a file whose reads wait, as on a hung network mount
    auto& e = openSignedIn();
    auto& session = processor->session;
    // Compared again after each refusal, so that a run charged and then dropped would show.
    const auto credits = hub.credits ("ada@example.com");

    struct Case
    {
        const char* name;
        std::function<void()> run;
    };

    const Case cases[] = {
        {"free preview first", [&] { e.footer.previewFirstButton.triggerClick(); }},
        {"full run", [&] { e.footer.transcribeFullButton.triggerClick(); }},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        e.dropZone.onFileChosen (
            qvtest::HeldAudioFormat::makeFile (home.tempDir(), juce::String ("held ") + c.name + ".wav"));
        ASSERT_TRUE (qvtest::pumpUntil ([&] { return e.footer.footerMode == 3; })) << e.footer.footerMode;
        EXPECT_TRUE (e.footer.previewFirstButton.isVisible());
        // The buttons are shown but disabled while the file is being read; hiding them would make
        // the footer jump once it has been measured.
        EXPECT_FALSE (e.footer.previewFirstButton.isEnabled());
        EXPECT_FALSE (e.footer.transcribeFullButton.isEnabled());

        // Pressed anyway (a click, or a key): nothing starts, nothing reaches the service.
        hub.clearJournal();
        c.run();
        // Goes past the disabled buttons, so the guard in the start itself is tested and not just
        // the look of the footer.
        e.startPendingTranscription (true);
        // The click is delivered through the message loop, so an unchanged state means something
        // only after the loop has run.
        qvtest::pumpFor (300);
        EXPECT_EQ (session.state, State::idle);
        EXPECT_TRUE (requestsEndingWith ("/conversion-app-create").isEmpty());

        // It is refused once its probe has read nothing for a while; the runs stay shut.
        ASSERT_TRUE (qvtest::pumpUntil ([&] { return !processor->pendingInput.hasPending; },
                                        3 * qv::PendingInputStore::stallLimitMs));
        EXPECT_EQ (session.state, State::idle);
        EXPECT_EQ (hub.credits ("ada@example.com"), credits);
    }

    // A file that reads, however late, opens the runs once it has been measured.
    const auto wav = qvtest::writeToneWav (home.tempDir().getChildFile ("take.wav"), {{440.0, 0.5}});
    e.dropZone.onFileChosen (wav);
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return processor->pendingInput.pending.probedOk; }));
    EXPECT_TRUE (e.footer.previewFirstButton.isEnabled());
    EXPECT_TRUE (e.footer.transcribeFullButton.isEnabled());
    // The same press that did nothing above now starts a run, which shows that the file was the
    // only thing in its way.
    e.footer.previewFirstButton.triggerClick();
    EXPECT_TRUE (qvtest::pumpUntil ([&] { return session.state != State::idle; }));
}

TEST (EditorInputs, EveryRefusedFileIsSaidInTheDropZoneUntilTheNextInput)
{
    // A type we never take and a file no reader opens: the same message place and look.
    struct Case
    {
        const char* name;
        std::function<void (EditorFixture&, QuavrelEditor&)> refuse;
        juce::String message;
    };

    const Case cases[] = {
        {"a text file",
         [] (EditorFixture& f, QuavrelEditor& e)
         {
             const auto notes = f.home.tempDir().getChildFile ("notes.txt");
             notes.replaceWithText ("not audio");
             e.dropZone.filesDropped ({notes.getFullPathName()}, 10, 10);
         },
         "This file type isn't supported"},
        {"two files at once",
         [] (EditorFixture& f, QuavrelEditor& e)
         {
             const auto folder = f.home.tempDir().getFullPathName();
             // Neither file exists: their number alone is enough for the refusal.
             e.dropZone.filesDropped ({folder + "/a.wav", folder + "/b.wav"}, 10, 10);
         },
         "Drop one file at a time"},
        {"an unreadable audio file",
         [] (EditorFixture& f, QuavrelEditor& e)
         {
             e.dropZone.onFileChosen (writeNoise (f.home.tempDir().getChildFile ("field notes.wav")));
             // The other two refusals are made inside filesDropped, but here the worker has to
             // find out that the bytes cannot be read, so the message comes later.
             ASSERT_TRUE (qvtest::pumpUntil ([&] { return !f.processor->pendingInput.hasPending; }));
         },
         juce::String::fromUTF8 (
             u8"We couldn\u2019t open \u201cfield notes.wav\u201d as audio \u2014 try another file.")},
    };

    for (const auto& c : cases)
    {
        for (const auto size : {juce::Point<int> (560, 540), juce::Point<int> (460, 420)})
        {
            const auto where = juce::String (c.name) + " at " + size.toString();
            // A new window for each size and case, so that no message is left over from the one
            // before.
            EditorFixture f;
            auto& e = f.open();
            e.setSize (size.x, size.y);
            c.refuse (f, e);

            EXPECT_EQ (e.dropZone.message, c.message) << where;
            // The refusal is said in one place only, so the status line must stay hidden.
            EXPECT_FALSE (e.transientStatus.isVisible()) << where;
            ASSERT_TRUE (e.dropZone.isVisible()) << where;

            // In the zone, in its warning colour, and nowhere else in the window.
            const auto image = qvtest::render (e);
            EXPECT_TRUE (qvtest::textPresent (image, e.dropZone.getBounds(), cvn::warnAmber, 40)) << where;
            qvtest::keepRender (e, "refused-" + juce::String (c.name).replace (" ", "-") + "-" + juce::String (size.x) +
                                       "x" + juce::String (size.y));

            // The next input takes it away.
            e.dropZone.onFileChosen (qvtest::writeToneWav (f.home.tempDir().getChildFile ("take.wav"), {{440.0, 0.5}}));
            EXPECT_TRUE (e.dropZone.message.isEmpty()) << where;
            ASSERT_TRUE (qvtest::pumpUntil ([&] { return f.processor->pendingInput.pending.probedOk; })) << where;
        }
    }
}

namespace
{
// Adds nothing to WindowFixture. Its tests fetch a YouTube link, which needs the hub to answer.
class InputsOnTheService : public qvtest::WindowFixture
{
};
} // namespace

TEST_F (InputsOnTheService, ARefusedFilesMessageGoesWithTheNextChoice)
{
    const auto noise = writeNoise (home.tempDir().getChildFile ("noise.wav"));

    auto& window = openSignedIn();
    auto& store = processor->pendingInput;

    // A choice can take effect at once or only after the service has answered, so each case brings
    // its own condition for having been made.
    struct Case
    {
        const char* name;
        std::function<void()> choose;
        std::function<bool()> chosen;
        juce::String messageAfter;
    };

    // notes.txt is not created here: the type is refused by the name alone. The new refusal
    // replaces the old message, while the link leaves the zone without one.
    const Case cases[] = {
        {"a file of a type we refuse",
         [&] { window.dropZone.filesDropped ({home.tempDir().getChildFile ("notes.txt").getFullPathName()}, 0, 0); },
         [&] { return !window.dropZone.message.contains ("noise.wav"); }, "This file type isn't supported"},
        {"a YouTube link", [&] { window.fetchYoutube ("lhShortTune", "https://www.youtube.com/watch?v=lhShortTune"); },
         [&] { return store.hasPending && store.pending.youtubeUrl.isNotEmpty(); }, ""},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Takes away what the previous case left pending.
        store.clear();
        window.dropZone.onFileChosen (noise);
        // The old message has to be there first, or its absence after the choice would prove
        // nothing.
        ASSERT_TRUE (qvtest::pumpUntil ([&] { return window.dropZone.message.contains ("noise.wav"); }));

        c.choose();
        ASSERT_TRUE (qvtest::pumpUntil (c.chosen));
        EXPECT_EQ (window.dropZone.message, c.messageAfter);
    }
}

TEST (EditorInputs, ConfigurationChangeReplacesTheSavedOptionsButTheInputMode)
{
    EditorFixture f;
    auto& p = *f.processor;
    qvtest::changeOptions (p,
                           [&] (auto& o)
                           {
                               o.inputMode = qv::InputMode::youtube;
                               o.appName = "bandzeph";
                           });
    auto& e = f.open();

    e.configPanel.picker.selected = 2; // guitar
    e.configPanel.onChange();

    // The panel's choice replaces the saved bandzeph. The panel does not hold the input mode, so
    // youtube has to be carried over from the saved options.
    EXPECT_EQ (p.getOptions().appName, "guitarzeph");
    EXPECT_EQ (p.getOptions().inputMode, qv::InputMode::youtube);

    // With an input pending and no account figures yet, the wizard still follows the instrument.
    f.pendingWav();
    // Entry 0 is the band, which puts the stepper in band mode; entry 1 takes it out again.
    e.configPanel.picker.selected = 0;
    e.configPanel.onChange();
    EXPECT_TRUE (e.stepper.bandMode);
    e.configPanel.picker.selected = 1;
    e.configPanel.onChange();
    EXPECT_FALSE (e.stepper.bandMode);
    EXPECT_EQ (e.footer.footerMode, 11);
}

//==============================================================================
TEST (EditorResult, SoundOfEachInstrument)
{
    struct Case
    {
        const char* app;
        int program;
        bool drums;
        const char* name;
    };

    // The programs are General MIDI numbers counted from 0. Drums are chosen by the flag and leave
    // the program at 0, the band has no single program and gives -1, and a name that is not in the
    // table, such as kazoozeph, falls back to the piano.
    const Case cases[] = {
        { "pianozeph", 0, false, "Grand Piano" },    { "guitarzeph", 25, false, "Steel Guitar" },
        { "basszeph", 33, false, "Electric Bass" },  { "drumzeph", 0, true, "Drum Kit" },
        { "violinzeph", 40, false, "Violin" },       { "saxzeph", 65, false, "Alto Sax" },
        { "singzeph", 52, false, "Choir Aahs" },     { "flutezeph", 73, false, "Flute" },
        { "trumpetzeph", 56, false, "Trumpet" },     { "organzeph", 19, false, "Church Organ" },
        { "bandzeph", -1, false, "Multi-instrument" }, { "kazoozeph", 0, false, "Grand Piano" },
    };

    for (const auto& c : cases)
    {
        const auto sound = QuavrelEditor::soundFor (c.app);
        EXPECT_EQ (sound.program, c.program) << c.app;
        EXPECT_EQ (sound.drums, c.drums) << c.app;
        EXPECT_EQ (sound.name, c.name) << c.app;
    }
}

TEST (EditorResult, TheRunsOwnInstrumentPlaysNotThePanels)
{
    EditorFixture f;
    auto& p = *f.processor;
    qvtest::changeOptions (p, [&] (auto& o) { o.appName = "pianozeph"; }); // the panel
    auto& e = f.open();
    auto& s = p.session;
    s.options.appName = "guitarzeph"; // a history unlock of a guitar preview
    // The file holds a single note, which is where the label's count of 1 comes from.
    s.fullMidiPath = f.writeMidi ("g.mid", { { "", 1 } }).getFullPathName();

    f.enterState (State::done);

    // The label and the title both follow the session's options. The saved options still say
    // piano, so reading those by mistake would show here.
    EXPECT_EQ (e.transportBar.soundLabel, juce::String::fromUTF8 (u8"\U0001F50A Steel Guitar \u00b7 1 notes"));
    EXPECT_EQ (e.resultTitleRow.title, juce::String::fromUTF8 (u8"Guitar transcribed \u2014 MIDI ready"));
}

TEST (EditorResult, DisplayedFileAndPlayWithoutOutput)
{
    EditorFixture f;
    auto& e = f.open();
    auto& s = f.processor->session;
    s.previewMidiPath = f.writeMidi ("p.mid", { { "", 1 } }).getFullPathName();
    s.fullMidiPath = f.writeMidi ("full.mid", { { "", 1 } }).getFullPathName();

    // The state picks the file: the preview while only that is ready, the full result when done,
    // and none while a run is under way, even though both paths are still set.
    s.state = State::previewReady;
    EXPECT_EQ (e.displayMidiFile().getFullPathName(), s.previewMidiPath);
    s.state = State::done;
    EXPECT_EQ (e.displayMidiFile().getFullPathName(), s.fullMidiPath);
    e.midiVariant = 1; // chosen, but no quantized file: the raw one
    EXPECT_EQ (e.displayMidiFile().getFullPathName(), s.fullMidiPath);
    s.state = State::processing;
    EXPECT_EQ (e.displayMidiFile(), juce::File());

    // No host rate and no own output here.
    e.togglePlayPause();
    EXPECT_FALSE (f.processor->playback.isPlaying());
    EXPECT_EQ (e.transientStatus.getText(), juce::String::fromUTF8 (u8"No audio output \u2014 check your audio settings"));

    // The history player gives the session's result back only when it held another item.
    e.playingHistoryConvId = "c7";
    e.restoreSessionPlayback();
    EXPECT_TRUE (e.playingHistoryConvId.isEmpty());
}

// An audio driver can block for as long as it likes while opening or closing. Neither the play
// button nor the closing of the window and the plug-in may wait for it, so each of those calls is
// checked or timed while the device is held.
TEST (EditorResult, APrivateOutputThatWaitsInOpenOrCloseHoldsNoControlAndNoDeparture)
{
    using Holds = qvtest::HeldOutputDevice::Holds;
    // The worker's own wait at departure plus four seconds: enough for a slow machine, while a
    // call that waits for the held device would exceed it.
    const auto generousMs = qv::BoundedWorker::departureWaitMs + 4000;

    for (const auto holds : {Holds::open, Holds::close})
    {
        const auto where = holds == Holds::open ? "held in open" : "held in close";
        qvtest::HeldOutputDevice held (holds); // outlives the processor
        EditorFixture f;
        auto& p = *f.processor;
        auto& engine = p.playback;
        engine.setOwnOutput (true); // as in a host
        // Has to be in place before the first play, which is what opens the output.
        engine.outputDeviceType = held.factory();
        engine.startLoader (juce::File ("/usr/share/sounds/sf2/TimGM6mb.sf2"));
        ASSERT_TRUE (qvtest::pumpUntil ([&] { return engine.isReady(); })) << where;

        auto& e = f.open();
        p.session.options.appName = "pianozeph";
        p.session.fullMidiPath = f.writeMidi ("full.mid", {{"", 4}}).getFullPathName();
        f.enterState (State::done);

        e.transportBar.onPlayPause();
        // Reported straight after the press, with no pumping: the button does not wait for the
        // device to open.
        EXPECT_TRUE (engine.isPlaying()) << where;

        if (holds == Holds::open)
        {
            // An open that does not come back is given up after a while. The play state then has
            // to go back as well, or the bar would show a score running without sound.
            EXPECT_TRUE (qvtest::pumpUntil ([&] { return e.transientStatus.getText() == e.noAudioOutputText(); }))
                << where;
            EXPECT_FALSE (engine.isPlaying()) << where;

            e.transportBar.onPlayPause(); // tried again: this open waits too
            ASSERT_TRUE (qvtest::pumpUntil ([&] { return held.opensStarted() == 2; })) << where;
        }
        else
        {
            // Here the open succeeds and the hold comes at the close, so the device must be open
            // before the window goes.
            ASSERT_TRUE (qvtest::pumpUntil ([&] { return engine.isOwnOutputOpen(); })) << where;
        }

        // The window closes, and the host frees the plug-in, while the device waits.
        EXPECT_LT (qvtest::millisecondsFor ([&] { f.close(); }), generousMs) << where;
        // Timed apart from the window's closing, so that a wait in either one shows.
        EXPECT_LT (qvtest::millisecondsFor ([&] { f.processor.reset(); }), generousMs) << where;
    }
}

TEST (EditorResult, FailedQuantizedFetchStaysOnRaw)
{
    EditorFixture f;
    auto& e = f.open();
    auto& s = f.processor->session;
    s.options.appName = "pianozeph";
    s.fullMidiPath = f.writeMidi ("full.mid", { { "", 2 } }).getFullPathName();
    f.enterState (State::done);

    // No conversion id: the session answers "not ok" at once.
    e.midiVariantToggle.onChange (true);

    // Read without pumping. The toggle, which the press had moved to quantized, has to be back on
    // raw and no longer busy, and the roll keeps the two raw notes.
    EXPECT_EQ (e.midiVariant, 0);
    EXPECT_FALSE (e.midiVariantToggle.quantized);
    EXPECT_FALSE (e.midiVariantToggle.busy);
    EXPECT_EQ (e.transientStatus.getText(), juce::String::fromUTF8 (u8"Quantized MIDI not available \u2014 showing raw"));
    EXPECT_EQ (e.pianoRoll.notes.size(), 2u);
}

// Swaps the raw score for a shorter one in the middle of playback. The position, the play state
// and the lock have to carry over, and a position past the new end has to move to that end.
TEST (EditorResult, SwitchingToQuantizedKeepsThePlaceThePlayStateAndTheLock)
{
    struct Case
    {
        State state;
        bool playing;
        double at;
        bool clamped; // resumes at the end of the shorter quantized score
    };

    // The quantized score ends at about 90 s. A position of 95 s lies beyond it and is clamped to
    // the end, while 40 s lies inside both scores and is kept.
    const Case cases[] = {
        {State::done, true, 95.0, true},
        {State::done, true, 40.0, false},
        {State::done, false, 95.0, true},
        {State::previewReady, true, 95.0, true},
    };

    for (const auto& c : cases)
    {
        const auto where = juce::String (c.state == State::done ? "done" : "preview") +
                           (c.playing ? " playing at " : " paused at ") + juce::String (c.at);
        EditorFixture f;
        auto& p = *f.processor;
        auto& e = f.open();
        auto& s = p.session;
        s.options.appName = "pianozeph";
        s.title = "Song";
        s.conversionId = "conv-quantized";
        s.durationSeconds = 120.0;

        // The raw result runs 100 s (200 notes), the quantized rendering about 90 s (180 notes).
        const auto raw = f.writeMidi ("raw.mid", {{"", 200}});
        (c.state == State::done ? s.fullMidiPath : s.previewMidiPath) = raw.getFullPathName();
        juce::MemoryBlock quantized;
        ASSERT_TRUE (f.writeMidi ("q.mid", {{"", 180}}).loadFileAsData (quantized));
        // Put where the session keeps the quantized file for this conversion id, so that the
        // switch finds it on disk.
        ASSERT_TRUE (qv::TempLayout::writeFileReplacing (s.quantizedMidiPathFor (s.conversionId), quantized));

        auto& engine = p.playback;
        engine.setOwnOutput (false);
        engine.prepare (44100.0, 512);
        engine.startLoader (juce::File ("/usr/share/sounds/sf2/TimGM6mb.sf2"));
        ASSERT_TRUE (qvtest::pumpUntil ([&] { return engine.isReady(); }));

        f.enterState (c.state);
        // The raw score must be on screen first, so that the 180 notes below come from the switch.
        ASSERT_EQ (e.pianoRoll.notes.size(), 200u) << where;
        engine.seek (c.at);
        if (c.playing)
            engine.play();
        ASSERT_EQ (engine.isPlaying(), c.playing) << where;

        e.midiVariantToggle.onChange (true);

        // With the file already there the switch is finished within the call, so nothing is pumped
        // before these checks.
        EXPECT_EQ (e.midiVariant, 1) << where;
        EXPECT_TRUE (e.midiVariantToggle.quantized) << where;
        EXPECT_FALSE (e.midiVariantToggle.busy) << where;
        EXPECT_EQ (e.pianoRoll.notes.size(), 180u) << where;
        EXPECT_TRUE (e.transportBar.soundLabel.endsWith ("180 notes")) << where;
        // The card is checked for a finished run only; a preview passes through the second half of
        // the condition.
        EXPECT_TRUE (e.dragOutCard.quantized || c.state != State::done) << where;

        const auto length = engine.lengthSeconds();
        // A note takes half a second, so 180 of them make 90 s, against 100 s for the raw 200.
        EXPECT_NEAR (length, 90.0, 0.5) << where;
        // The tolerance is the length of one sample, so neither the clamped nor the kept position
        // may drift in the swap.
        EXPECT_NEAR (engine.positionSeconds(), c.clamped ? length : c.at, 1.0 / 44100.0) << where;
        EXPECT_EQ (engine.isPlaying(), c.playing) << where;

        // A preview stays locked from 30 s to the run's length.
        EXPECT_EQ (e.pianoRoll.lockStart, c.state == State::previewReady ? 30.0 : 0.0) << where;
        // The end of the lock is the session's 120 s and not the length of the score, so the
        // shorter quantized score must not move it.
        EXPECT_EQ (e.pianoRoll.lockEnd, c.state == State::previewReady ? 120.0 : 0.0) << where;
        engine.stop();
    }
}

#include "tests/editor/EditorTestSupport.h"

#include "core/Instruments.h"
#include "tests/support/HeldAudioFormat.h"
#include "tests/support/SecretStores.h"
#include "ui/Palette.h"

#include <fcntl.h>
#include <unistd.h>

using qvtest::EditorFixture;
using State = qv::TranscriptionSession::State;

TEST (EditorConstruction, FirstSizeLimitsAndLookAndFeel)
{
    EditorFixture f;
    auto& e = f.open();

    EXPECT_EQ (e.getWidth(), 560);
    EXPECT_EQ (e.getHeight(), 540);
    ASSERT_NE (e.getConstrainer(), nullptr);
    EXPECT_EQ (e.getConstrainer()->getMinimumWidth(), 460);
    EXPECT_EQ (e.getConstrainer()->getMaximumWidth(), 1600);
    EXPECT_EQ (e.getConstrainer()->getMaximumHeight(), 1200);
    EXPECT_EQ (e.getConstrainer()->getMinimumHeight(), 420);
    EXPECT_EQ (&e.getLookAndFeel(), &e.lookAndFeel);

    // Only the popup layer is shown by construction itself; the gates are in front of everything.
    EXPECT_TRUE (e.popupLayer.isVisible());
    const auto index = [&e] (juce::Component& c) { return e.getIndexOfChildComponent (&c); };
    EXPECT_GT (index (e.updateGate), index (e.termsGate));
    EXPECT_GT (index (e.termsGate), index (e.historyOverlay));
    EXPECT_GT (index (e.historyOverlay), index (e.onboarding));
    EXPECT_GT (index (e.formatMenu), index (e.popupLayer));
    EXPECT_GT (index (e.progressScreen), index (e.configPanel));
    EXPECT_EQ (e.accountMenu.getParentComponent(), &e.popupLayer);
    EXPECT_EQ (e.configPanel.picker.overlayHost, &e.popupLayer);
}

TEST (EditorConstruction, VersionItemNamesANonProductionService)
{
    struct Case
    {
        const char* hub;
        const char* expected;
    };

    const Case cases[] = {
        {"http://127.0.0.1:9", "Version 0.26.2 \xc2\xb7 Local build"},
        {"https://preprod.corvane.example", "Version 0.26.2 \xc2\xb7 Preprod build"},
        {nullptr, "Version 0.26.2"},
    };

    for (const auto& c : cases)
    {
        EditorFixture f;
        qvtest::ScopedEnv hub ("QV_HUB_URL", c.hub != nullptr ? std::optional<juce::String> (c.hub) : std::nullopt);
        auto& e = f.open();
        EXPECT_EQ (e.accountMenu.versionItem.getButtonText(), juce::String::fromUTF8 (c.expected)) << c.hub;

        if (c.hub != nullptr)
            EXPECT_EQ (e.login.signupUrl, juce::String (c.hub) + "/auth/signup");
    }
}

TEST (EditorConstruction, DestroyingClearsProcessorCallbacksAndCancelsAnArmedCapture)
{
    EditorFixture f;
    auto& p = *f.processor;
    f.open();

    EXPECT_TRUE (p.session.onStateChanged);
    EXPECT_TRUE (p.pendingInput.onChanged);

    p.capture.prepare (44100.0, 512);
    p.capture.arm();
    ASSERT_EQ (p.capture.getState(), qv::CaptureState::armed);
    const auto captureFile = p.capture.getFile();

    f.close();

    EXPECT_FALSE (p.session.onStateChanged);
    EXPECT_FALSE (p.session.onCreditsChanged);
    EXPECT_FALSE (p.session.onDurationKnown);
    EXPECT_FALSE (p.pendingInput.onChanged);
    EXPECT_FALSE (p.pendingInput.onAnswered);
    EXPECT_FALSE (p.onAppVersion);
    EXPECT_FALSE (p.playback.onOutputUnavailable);

    // Nothing was recorded yet, so nothing is kept.
    EXPECT_EQ (p.capture.getState(), qv::CaptureState::idle);
    EXPECT_FALSE (captureFile.existsAsFile());

    // The capture's reports now reach the processor, not the window that went.
    p.capture.onError ("late");
    EXPECT_EQ (p.heldCapture.message, "late");
}

TEST (EditorConstruction, ClosingTheWindowWhileTheHostPlaysEndsTheCaptureAsStopAndTheNextWindowLoadsIt)
{
    // The capture's end reaches the processor before the window reopens, or the new window.
    for (const auto reopenAtOnce : {true, false})
    {
        EditorFixture f;
        auto& p = *f.processor;
        p.setInputMode (qv::InputMode::capture);
        f.open();

        p.capture.prepare (44100.0, 441);
        f.editor->captureCard.onArm();
        f.hostPlays (250);
        ASSERT_EQ (p.capture.getState(), qv::CaptureState::capturing);
        const auto file = p.capture.getFile();

        f.close();
        EXPECT_NE (p.capture.getState(), qv::CaptureState::capturing);
        f.hostPlays (50); // the host plays on with no window

        if (!reopenAtOnce)
        {
            ASSERT_TRUE (qvtest::pumpUntil ([&] { return p.heldCapture.file == file; }));
            EXPECT_FALSE (p.pendingInput.hasPending);
            f.hostPlays (50);
        }

        auto& e = f.open();
        ASSERT_TRUE (qvtest::pumpUntil ([&] { return p.pendingInput.hasPending && e.loadedCard.isVisible(); }))
            << reopenAtOnce;

        EXPECT_EQ (p.pendingInput.pending.file, file);
        EXPECT_EQ (p.pendingInput.pending.source, qv::PendingInput::Source::trackCapture);
        EXPECT_TRUE (e.loadedCard.title.startsWith (juce::String::fromUTF8 (u8"Track capture \u2014 ")));
        EXPECT_TRUE (e.captureCard.message.isEmpty());
        EXPECT_EQ (p.heldCapture.file, juce::File());
        EXPECT_EQ (p.capture.getState(), qv::CaptureState::idle);

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (
            wav.createReaderFor (file.createInputStream().release(), true));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->lengthInSamples, 250 * 441);
    }
}

TEST (EditorConstruction, SecondEditorOnTheSameProcessorTakesOverTheRun)
{
    EditorFixture f;
    auto& p = *f.processor;
    qvtest::changeOptions (p, [&] (auto& o) { o.appName = "pianozeph"; });
    f.open();
    f.close();

    auto& second = f.open();
    f.enterState (State::uploading);

    EXPECT_TRUE (second.progressScreen.isVisible());
    EXPECT_FALSE (second.configPanel.isEnabled());
    EXPECT_EQ (f.readConfig()["lastInstrumentSlug"].toString(), "piano");
}

TEST (EditorConstruction, TokenRestoreAndExpiredSession)
{
    {
        EditorFixture f (false);
        auto& e = f.open();
        EXPECT_TRUE (e.login.isVisible());
        EXPECT_FALSE (e.mainShown);
    }
    {
        EditorFixture f (true);
        auto& e = f.open();
        EXPECT_FALSE (e.login.isVisible());
        EXPECT_TRUE (e.mainShown);
        EXPECT_TRUE (e.footer.isVisible());
    }
}

TEST (EditorConstruction, WindowWaitsForTheStoredTokenWithoutShowingTheSignInScreen)
{
    const juce::String token = "eyJhbGciOiJIUzI1NiJ9.eyJ1c2VySWQiOiJ1LTQyIn0.c2lnbmF0dXJl";

    struct Case
    {
        const char* name;
        juce::String stored;
        bool expiresMeanwhile; // a run meets HTTP 401 while the lookup waits
        bool main;
    };

    const Case cases[] = {
        { "a stored token opens the main screen", token, false, true },
        { "no token opens the sign-in screen", {}, false, false },
        { "a session that expires meanwhile stays signed out", token, true, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EditorFixture f (false);
        auto backend = std::make_shared<qvtest::HeldSecretBackend>();
        backend->seed (QV_KEYCHAIN_SERVICE, c.stored);
        backend->hold();
        f.processor->keychain.setBackend (backend);

        // Built while the lookup is held up: neither screen, then the launch splash.
        f.editor = std::make_unique<QuavrelEditor> (*f.processor);
        auto& e = *f.editor;
        EXPECT_TRUE (e.accountPending);
        EXPECT_FALSE (e.login.isVisible());
        EXPECT_FALSE (e.mainShown);
        EXPECT_FALSE (e.launchSplash.isVisible());

        ASSERT_TRUE (qvtest::pumpUntil ([&] { return e.launchSplash.isVisible(); }, 5000));
        EXPECT_FALSE (e.login.isVisible());
        const auto image = qvtest::render (e);
        const auto nameRow = juce::Rectangle<int> (0, e.getHeight() / 2 - 30, e.getWidth(), 30);
        EXPECT_GT (qvtest::countNear (image, nameRow, cvn::textMain, 30), 20) << "the maker's name";

        if (c.expiresMeanwhile)
        {
            f.processor->session.sessionExpired = true;
            f.enterState (State::failed, "Your session expired");
            EXPECT_TRUE (e.login.isVisible());
        }

        backend->release();
        ASSERT_TRUE (qvtest::pumpUntil ([&] { return ! backend->callWaiting() && ! e.accountPending; }));
        qvtest::pumpFor (200);

        EXPECT_EQ (e.mainShown, c.main);
        EXPECT_EQ (e.login.isVisible(), ! c.main);
        EXPECT_FALSE (e.launchSplash.isVisible());
        EXPECT_EQ (f.processor->auth.signedIn, c.main);

        if (c.expiresMeanwhile)
            EXPECT_TRUE (qvtest::pumpUntil ([&] { return backend->token (QV_KEYCHAIN_SERVICE).isEmpty(); }));

        EXPECT_FALSE (backend->calledOnMessageThread);
    }
}

TEST (EditorConstruction, SignInScreenShowsWhenTheLookupWaitsOnAPromptAndALateTokenStillCounts)
{
    const juce::String token = "eyJhbGciOiJIUzI1NiJ9.eyJ1c2VySWQiOiJ1LTQyIn0.c2lnbmF0dXJl";

    struct Case
    {
        const char* name;
        bool expiresMeanwhile; // a run meets HTTP 401 on the sign-in screen, before the answer
        bool main;
    };

    const Case cases[] = {
        {"a token found late signs in", false, true},
        {"a sign-out meanwhile wins over it", true, false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EditorFixture f (false);
        auto backend = std::make_shared<qvtest::HeldSecretBackend>();
        backend->seed (QV_KEYCHAIN_SERVICE, token);
        backend->hold();
        f.processor->keychain.setBackend (backend);

        // The unlock prompt waits for the user: the splash, then a way out of it.
        f.editor = std::make_unique<QuavrelEditor> (*f.processor);
        auto& e = *f.editor;
        ASSERT_TRUE (qvtest::pumpUntil ([&] { return e.launchSplash.isVisible(); }, 5000));
        ASSERT_TRUE (qvtest::pumpUntil ([&] { return e.login.isVisible(); }, 10000));
        EXPECT_FALSE (e.launchSplash.isVisible());
        EXPECT_FALSE (e.mainShown);
        EXPECT_FALSE (f.processor->auth.signedIn);
        EXPECT_TRUE (backend->callWaiting());

        if (c.expiresMeanwhile)
        {
            f.processor->session.sessionExpired = true;
            f.enterState (State::failed, "Your session expired");
        }

        backend->release();
        ASSERT_TRUE (qvtest::pumpUntil ([&] { return !e.tokenLookupOpen; }));
        qvtest::pumpFor (200);

        EXPECT_EQ (e.mainShown, c.main);
        EXPECT_EQ (e.login.isVisible(), !c.main);
        EXPECT_EQ (f.processor->auth.signedIn, c.main);
        EXPECT_FALSE (e.launchSplash.isVisible());
    }
}

TEST (EditorConstruction, ClosingWhileTheLookupWaitsOnAPromptEndsWithinTheBound)
{
    EditorFixture f (false);
    auto backend = std::make_shared<qvtest::HeldSecretBackend>();
    backend->seed (QV_KEYCHAIN_SERVICE, "eyJhbGciOiJIUzI1NiJ9.eyJ1c2VySWQiOiJ1LTQyIn0.c2lnbmF0dXJl");
    backend->holdLimitMs = 15000; // a prompt nobody answers, as long as a test may wait
    backend->hold();
    f.processor->keychain.setBackend (backend);
    f.editor = std::make_unique<QuavrelEditor> (*f.processor);
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return backend->callWaiting(); }));

    const auto started = juce::Time::currentTimeMillis();
    f.close();
    f.processor.reset();
    const auto closedInMs = juce::Time::currentTimeMillis() - started;
    EXPECT_LT (closedInMs, 5 * qv::KeychainStore::departureWaitMs);

    // The prompt answered after the processor is gone: the token found goes nowhere.
    backend->release();
    EXPECT_TRUE (qvtest::pumpUntil ([&] { return backend->finishedCalls.load() == 1; }));
    qvtest::pumpFor (200);
}

TEST (EditorConstruction, ClosingWhileAProbeAndALogExportAreStuckEndsWithinTheBound)
{
    qvtest::HeldAudioFormat held; // outlives the processor, whose probe it holds
    EditorFixture f;
    auto& e = f.open();

    // An export reading a log that is a pipe nobody writes to, and a probe in a reader's open.
    const auto log = qvtest::makeFifo (f.home.tempDir().getChildFile ("corvane.log"));
    ASSERT_NE (log, juce::File());
    e.exportLogsTo (f.home.tempDir().getChildFile ("logs.zip"), "report", log);
    e.dropZone.onFileChosen (qvtest::HeldAudioFormat::makeFile (f.home.tempDir()));
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return held.opensStarted() == 1; }));

    EXPECT_LT (qvtest::millisecondsFor ([&] { f.close(); }), qv::BoundedWorker::departureWaitMs * 3 / 2);
    EXPECT_LT (qvtest::millisecondsFor ([&] { f.processor.reset(); }), qv::BoundedWorker::departureWaitMs * 3 / 2);

    // Both finish on their own once their calls return, and tell nobody.
    held.release();
    const auto endExport = [&log]
    {
        const auto writer = ::open (log.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);

        if (writer >= 0)
            ::close (writer);

        return qvtest::countThreadsNamed ("QV Log Export") == 0;
    };

    EXPECT_TRUE (qvtest::pumpUntil (endExport));
    EXPECT_TRUE (qvtest::pumpUntil ([&] { return held.opensEnded() == 1; }));
}

TEST (EditorConstruction, RestoresTheRunFromTheSession)
{
    // previewReady with its file: roll, lock from 30 s, transport and the preview title.
    {
        EditorFixture f;
        auto& s = f.processor->session;
        s.previewMidiPath = f.writeMidi ("p.mid", {{"", 5}}).getFullPathName();
        s.durationSeconds = 95.0;
        s.options.appName = "pianozeph";
        s.state = State::previewReady;
        auto& e = f.open();

        EXPECT_TRUE (e.pianoRoll.isVisible());
        EXPECT_EQ (e.pianoRoll.notes.size(), 5u);
        EXPECT_DOUBLE_EQ (e.pianoRoll.lockStart, 30.0);
        EXPECT_DOUBLE_EQ (e.pianoRoll.lockEnd, 95.0);
        EXPECT_TRUE (e.transportBar.isVisible());
        EXPECT_EQ (e.resultTitleRow.title, juce::String::fromUTF8 (u8"Piano preview \u2014 first 30 seconds"));
        EXPECT_EQ (e.footer.footerMode, 7);
    }
    // done: unlocked, with the drag-out card.
    {
        EditorFixture f;
        auto& s = f.processor->session;
        s.fullMidiPath = f.writeMidi ("full.mid", {{"", 3}}).getFullPathName();
        s.options.appName = "guitarzeph";
        s.state = State::done;
        auto& e = f.open();

        EXPECT_TRUE (e.pianoRoll.isVisible());
        EXPECT_FALSE (e.pianoRoll.locked);
        EXPECT_TRUE (e.dragOutCard.isVisible());
        EXPECT_EQ (e.footer.footerMode, 6);
    }
    // A result file that the temporary-folder cleaner removed is not shown: no roll, title or
    // transport to play nothing with.
    for (const auto state : {State::done, State::previewReady})
    {
        EditorFixture f;
        auto& s = f.processor->session;
        s.fullMidiPath = s.previewMidiPath = f.home.tempDir().getChildFile ("gone.mid").getFullPathName();
        s.state = state;
        auto& e = f.open();

        EXPECT_FALSE (e.dragOutCard.isVisible());
        EXPECT_TRUE (e.pianoRoll.notes.empty());
        EXPECT_FALSE (e.pianoRoll.isVisible()) << state;
        EXPECT_FALSE (e.transportBar.isVisible()) << state;
        EXPECT_FALSE (e.resultTitleRow.isVisible()) << state;
        EXPECT_FALSE (e.midiVariantToggle.isVisible()) << state;
    }
    // outOfCredits: the poll runs at 15 s.
    {
        EditorFixture f;
        f.processor->session.state = State::outOfCredits;
        auto& e = f.open();

        EXPECT_TRUE (e.creditsPollTimer.isTimerRunning());
        EXPECT_EQ (e.creditsPollTimer.getTimerInterval(), 15000);
        EXPECT_TRUE (e.upsellScreen.isVisible());
    }
    // A pending input and a failed capture run.
    {
        EditorFixture f;
        f.pendingWav ("Held over");
        f.processor->setInputMode (qv::InputMode::capture);
        f.processor->session.state = State::failed;
        f.processor->session.statusMessage = "Upload failed";
        auto& e = f.open();

        EXPECT_TRUE (e.loadedCard.isVisible());
        EXPECT_EQ (e.loadedCard.title, "Held over");
        EXPECT_EQ (e.captureCard.message, "Upload failed");
    }
}

TEST (EditorConstruction, KeysAreTakenOnlyWhenTheyMeanSomething)
{
    EditorFixture f;
    auto& e = f.open();
    qvtest::showOnDesktop (e);

    const juce::KeyPress escape (juce::KeyPress::escapeKey);
    const juce::KeyPress space (juce::KeyPress::spaceKey);
    const juce::KeyPress shiftSpace (juce::KeyPress::spaceKey, juce::ModifierKeys::shiftModifier, 0);

    // Nothing open: neither key is used.
    EXPECT_FALSE (e.keyPressed (escape));
    EXPECT_FALSE (e.keyPressed (space));

    // Escape closes the menu, then the overlay, one per press.
    bool overlayClosed = false;
    e.historyOverlay.onClose = [&]
    {
        overlayClosed = true;
        e.historyOverlay.setVisible (false);
    };
    e.accountMenu.setVisible (true);
    e.historyOverlay.setVisible (true);
    EXPECT_TRUE (e.keyPressed (escape));
    EXPECT_FALSE (e.accountMenu.isVisible());
    EXPECT_FALSE (overlayClosed);
    EXPECT_TRUE (e.keyPressed (escape));
    EXPECT_TRUE (overlayClosed);
    EXPECT_FALSE (e.keyPressed (escape));

    // The format menu opened from a history row closes before the history window does.
    overlayClosed = false;
    e.historyOverlay.setVisible (true);
    e.openFormatMenu ("cnv000001", "pianozeph", "Song", {});
    EXPECT_TRUE (e.keyPressed (escape));
    EXPECT_FALSE (e.formatMenu.isVisible());
    EXPECT_FALSE (overlayClosed);
    EXPECT_TRUE (e.keyPressed (escape));
    EXPECT_TRUE (overlayClosed);

    // Space plays only while the transport shows, and never with a modifier.
    e.transportBar.setVisible (true);
    EXPECT_FALSE (e.keyPressed (shiftSpace));
    EXPECT_TRUE (e.keyPressed (space));
    EXPECT_TRUE (e.transientStatus.isVisible()); // no audio device here

    // A text field with the focus keeps both keys.
    e.accountMenu.setVisible (true);
    e.youtubeInput.setVisible (true);
    e.youtubeInput.linkField.grabKeyboardFocus();
    if (e.youtubeInput.linkField.hasKeyboardFocus (false))
    {
        EXPECT_FALSE (e.keyPressed (escape));
        EXPECT_TRUE (e.accountMenu.isVisible());
    }

    e.removeFromDesktop();
}

TEST (EditorConstruction, TransientStatusHidesAfterFourSeconds)
{
    EditorFixture f;
    auto& e = f.open();

    // The history window covers the status line, so it says the same itself while open.
    e.historyOverlay.setVisible (true);
    e.showTransientStatus ("Saved");
    EXPECT_TRUE (e.transientStatus.isVisible());
    EXPECT_EQ (e.transientStatus.getText(), "Saved");
    EXPECT_TRUE (e.historyOverlay.panel.paintedTexts().contains ("Saved"));

    const auto start = juce::Time::getMillisecondCounter();
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return !e.transientStatus.isVisible(); }, 8000));
    EXPECT_GE (juce::Time::getMillisecondCounter() - start, 3900u);
    EXPECT_FALSE (e.historyOverlay.panel.paintedTexts().contains ("Saved"));
}

TEST (EditorConstruction, BrokenConfigShowsOnboardingAndNoTerms)
{
    EditorFixture f;
    f.home.configDir().getChildFile ("Quavrel/config.json").replaceWithText ("[1, 2");
    auto& e = f.open();

    EXPECT_TRUE (e.onboarding.isVisible());
    EXPECT_FALSE (e.termsAccepted);
}

#include "tests/editor/EditorTestSupport.h"

#include "core/CaptureFolder.h"
#include "ui/Palette.h"

using qvtest::EditorFixture;
using State = qv::TranscriptionSession::State;

TEST (EditorSession, EachStateSetsRollPlayerPollAndSelectors)
{
    EditorFixture f;
    auto& p = *f.processor;
    auto& s = p.session;
    qvtest::changeOptions (p, [&] (auto& o) { o.appName = "pianozeph"; });
    s.options.appName = "pianozeph";
    auto& e = f.open();

    // uploading: the input is released (not deleted), the slug remembered, the selectors locked.
    const auto wav = f.pendingWav();
    f.enterState (State::uploading);
    EXPECT_FALSE (p.pendingInput.hasPending);
    EXPECT_TRUE (wav.existsAsFile());
    EXPECT_EQ (f.readConfig()["lastInstrumentSlug"].toString(), "piano");
    EXPECT_FALSE (e.configPanel.isEnabled());
    EXPECT_FALSE (e.configPanel.picker.highlighted);
    EXPECT_TRUE (e.progressScreen.isVisible());

    // previewReady: variant reset, roll locked from 30 s, label from the run's instrument.
    e.midiVariant = 1;
    e.midiVariantToggle.quantized = true;
    s.previewMidiPath = f.writeMidi ("p.mid", { { "", 4 } }).getFullPathName();
    s.durationSeconds = 80.0;
    f.enterState (State::previewReady);
    EXPECT_EQ (e.midiVariant, 0);
    EXPECT_FALSE (e.midiVariantToggle.quantized);
    EXPECT_TRUE (e.pianoRoll.isVisible());
    EXPECT_DOUBLE_EQ (e.pianoRoll.lockStart, 30.0);
    EXPECT_DOUBLE_EQ (e.pianoRoll.lockEnd, 80.0);
    EXPECT_EQ (e.transportBar.soundLabel, juce::String::fromUTF8 (u8"\U0001F50A Grand Piano \u00b7 4 notes"));
    EXPECT_TRUE (e.configPanel.isEnabled());
    EXPECT_EQ (e.configPanel.instrumentTitle.findColour (juce::Label::textColourId), cvn::textSecondary);

    // The duration widens the lock in previewReady, not in done.
    s.onDurationKnown (120.0);
    EXPECT_DOUBLE_EQ (e.pianoRoll.lockEnd, 120.0);

    // outOfCredits twice: the poll starts once and keeps its period.
    f.enterState (State::outOfCredits);
    EXPECT_FALSE (e.pianoRoll.isVisible());
    EXPECT_TRUE (e.creditsPollTimer.isTimerRunning());
    e.creditsArrived = true;
    f.enterState (State::outOfCredits);
    EXPECT_FALSE (e.creditsArrived);
    EXPECT_TRUE (e.creditsPollTimer.isTimerRunning());

    // done: unlocked, poll stopped, the drag-out card.
    s.fullMidiPath = f.writeMidi ("full.mid", { { "", 6 } }).getFullPathName();
    f.enterState (State::done);
    EXPECT_FALSE (e.pianoRoll.locked);
    EXPECT_FALSE (e.creditsPollTimer.isTimerRunning());
    EXPECT_TRUE (e.dragOutCard.isVisible());
    s.onDurationKnown (10.0);
    EXPECT_FALSE (e.pianoRoll.locked);

    // idle: everything unlocked and hidden, selectors highlighted.
    f.enterState (State::idle, "Canceled");
    EXPECT_FALSE (e.pianoRoll.isVisible());
    EXPECT_FALSE (e.transportBar.isVisible());
    EXPECT_TRUE (e.configPanel.picker.highlighted);
    EXPECT_EQ (e.configPanel.instrumentTitle.findColour (juce::Label::textColourId), cvn::accent);
}

TEST (EditorSession, ARunCancelsAnArmedCaptureAndIdleLeavesIt)
{
    EditorFixture f;
    auto& p = *f.processor;
    f.open();
    p.capture.prepare (44100.0, 512);

    p.capture.arm();
    f.enterState (State::idle, "Canceled");
    EXPECT_EQ (p.capture.getState(), qv::CaptureState::armed);

    f.enterState (State::uploading);
    EXPECT_EQ (p.capture.getState(), qv::CaptureState::idle);
}

TEST (EditorSession, ACaptureGoesOnceNeitherARunNorTheLoadedInputNeedsIt)
{
    EditorFixture f;
    auto& p = *f.processor;
    auto& s = p.session;
    p.setInputMode (qv::InputMode::capture);
    f.open();

    // Anything the processor would delete goes at the next turn of the message loop.
    const auto stillThere = [] (const juce::File& file)
    {
        qvtest::pumpFor (100);
        return file.existsAsFile();
    };

    // A run takes the capture: it may send it again until it ends.
    const auto first = f.captureThroughTheWindow();
    ASSERT_TRUE (first.existsAsFile());
    s.audioFile = first;
    f.enterState (State::uploading);
    EXPECT_FALSE (p.pendingInput.hasPending);
    EXPECT_TRUE (stillThere (first));

    // A failed run is tried again from its file, handed back as the loaded input.
    f.enterState (State::failed, "Upload failed");
    EXPECT_TRUE (stillThere (first));
    f.editor->footer.onTryAgain();
    ASSERT_TRUE (p.pendingInput.hasPending);
    EXPECT_EQ (p.pendingInput.pending.file, first);
    EXPECT_TRUE (stillThere (first));

    // A new capture takes the loaded input's place.
    const auto second = f.captureThroughTheWindow();
    ASSERT_NE (second, juce::File());
    EXPECT_TRUE (qvtest::pumpUntil ([&] { return !first.exists(); }));

    // A run that is done needs its capture no more.
    s.audioFile = second;
    f.enterState (State::uploading);
    f.enterState (State::processing);
    EXPECT_TRUE (stillThere (second));
    f.enterState (State::done);
    EXPECT_TRUE (qvtest::pumpUntil ([&] { return !second.exists(); }));

    // A preview may still become a full run of the same file; a new transcription lets it go.
    const auto third = f.captureThroughTheWindow();
    ASSERT_NE (third, juce::File());
    s.audioFile = third;
    f.enterState (State::uploading);
    f.enterState (State::previewReady);
    EXPECT_TRUE (stillThere (third));
    f.editor->footer.onNewTranscription();
    EXPECT_TRUE (qvtest::pumpUntil ([&] { return !third.exists(); }));

    // The processor takes the last one, and its folder, with it.
    const auto fourth = f.captureThroughTheWindow();
    ASSERT_NE (fourth, juce::File());
    f.close();
    f.processor.reset();
    EXPECT_FALSE (fourth.exists());
    EXPECT_TRUE (qv::CaptureFolder::parent().findChildFiles (juce::File::findFilesAndDirectories, false).isEmpty());
}

TEST (EditorSession, FailedRunsInCaptureModeShowTheirMessage)
{
    EditorFixture f;
    auto& p = *f.processor;
    qvtest::changeOptions (p, [&] (auto& o) { o.inputMode = qv::InputMode::capture; });
    auto& e = f.open();

    e.pianoRoll.setLockedRegion (30.0, 90.0);
    f.enterState (State::failed, "Upload failed");
    EXPECT_EQ (e.captureCard.message, "Upload failed");
    EXPECT_FALSE (e.pianoRoll.locked);
    EXPECT_TRUE (e.captureCard.isVisible());
    EXPECT_FALSE (e.errorScreen.isVisible());

    f.enterState (State::failed, {});
    EXPECT_EQ (e.captureCard.message, "Upload failed");
}

TEST (EditorSession, LastInstrumentKeepsTheOtherKeys)
{
    EditorFixture f;
    auto* object = new juce::DynamicObject();
    object->setProperty ("hubUrl", "http://127.0.0.1:9");
    object->setProperty ("someday", 3);
    f.writeConfig (juce::var (object));
    qvtest::changeOptions (*f.processor, [] (auto& o) { o.appName = "drumzeph"; });
    f.open();

    f.enterState (State::uploading);
    const auto config = f.readConfig();
    EXPECT_EQ (config["lastInstrumentSlug"].toString(), "drums");
    EXPECT_EQ (config["hubUrl"].toString(), "http://127.0.0.1:9");
    EXPECT_EQ ((int) config["someday"], 3);
}

TEST (EditorSession, ResultLoadedWhileSignedOutReachesTheRollLater)
{
    EditorFixture f (false);
    auto& s = f.processor->session;
    s.options.appName = "pianozeph";
    s.previewMidiPath = f.writeMidi ("p.mid", { { "", 3 } }).getFullPathName();
    s.state = State::previewReady;
    auto& e = f.open();

    EXPECT_FALSE (e.pianoRoll.isVisible());
    EXPECT_TRUE (e.pianoRoll.notes.empty());

    f.processor->auth.signedIn = true;
    e.showMain();
    EXPECT_TRUE (e.pianoRoll.isVisible());
    EXPECT_EQ (e.pianoRoll.notes.size(), 3u);
    EXPECT_TRUE (e.pianoRoll.locked);
    EXPECT_TRUE (e.transportBar.soundLabel.endsWith ("3 notes"));
}

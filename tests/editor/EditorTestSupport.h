#pragma once

#include "editor/QuavrelEditor.h"
#include "plugin/PluginProcessor.h"

#include "tests/support/TestSupport.h"
#include "tests/support/UiTestKit.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace qvtest
{
/** Renders of the window for a person to look at, kept beside the test binary. */
inline void keepRender (QuavrelEditor& e, const juce::String& name)
{
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile ("editor-renders");
    folder.createDirectory();
    savePng (render (e), folder.getChildFile (name + ".png"));
}

/** One processor in a private home, and editors made on it in turn. The processor is never
    destroyed before its editor. */
struct EditorFixture
{
    /** Signed in with the onboarding and the terms seen, unless the test says otherwise. */
    explicit EditorFixture (bool signedIn = true, bool onboardingSeen = true, bool termsAccepted = true)
    {
        auto* object = new juce::DynamicObject();
        object->setProperty ("onboardingSeen", onboardingSeen);
        object->setProperty ("termsAccepted", termsAccepted);
        writeConfig (juce::var (object));
        processor = std::make_unique<QuavrelProcessor>();
        processor->auth.signedIn = signedIn;
    }

    ~EditorFixture()
    {
        editor.reset();
        processor.reset();
    }

    /** A window whose account screen is decided: the stored token is looked up off the message
        thread, so a signed-out window waits for that answer. */
    QuavrelEditor& open()
    {
        editor = std::make_unique<QuavrelEditor> (*processor);
        pumpUntil ([this] { return ! editor->accountPending; });
        return *editor;
    }

    void close() { editor.reset(); }

    void writeConfig (const juce::var& object)
    {
        const auto file = home.configDir().getChildFile ("Quavrel/config.json");
        file.getParentDirectory().createDirectory();
        file.replaceWithText (juce::JSON::toString (object));
    }

    juce::var readConfig() const
    {
        return juce::JSON::parse (home.configDir().getChildFile ("Quavrel/config.json"));
    }

    /** The session moved to a state as its own code would: fields first, then the notification. */
    void enterState (qv::TranscriptionSession::State state, const juce::String& message = {})
    {
        processor->session.setState (state, message);
    }

    /** A small file of the given tracks (name, notes); each note is a quarter at 120 bpm. */
    juce::File writeMidi (const juce::String& name, const std::vector<std::pair<juce::String, int>>& tracks)
    {
        juce::MidiFile file;
        file.setTicksPerQuarterNote (480);

        for (const auto& [trackName, notes] : tracks)
        {
            juce::MidiMessageSequence seq;
            if (trackName.isNotEmpty())
                seq.addEvent (juce::MidiMessage::textMetaEvent (3, trackName), 0);

            for (int i = 0; i < notes; ++i)
            {
                seq.addEvent (juce::MidiMessage::noteOn (1, 60 + i % 12, (juce::uint8) 100), i * 480);
                seq.addEvent (juce::MidiMessage::noteOff (1, 60 + i % 12), i * 480 + 240);
            }

            seq.updateMatchedPairs();
            file.addTrack (seq);
        }

        auto f = home.tempDir().getChildFile (name);
        f.getParentDirectory().createDirectory();
        f.deleteFile();
        juce::FileOutputStream out (f);
        file.writeTo (out);
        return f;
    }

    /** A pending input of a real (short) WAV file. */
    juce::File pendingWav (const juce::String& title = "Take one")
    {
        auto wav = writeToneWav (home.tempDir().getChildFile ("take.wav"), { { 440.0, 0.5 } });
        processor->pendingInput.set (wav, title, qv::PendingInput::Source::droppedFile);
        return wav;
    }

    /** The host plays: blocks of 441 samples of a tone through processBlock, as its audio thread
        gives them; the capture is prepared for 44.1 kHz. */
    void hostPlays (int blocks)
    {
        processor->capture.prepare (44100.0, 441);
        juce::AudioBuffer<float> buffer (2, 441);
        juce::MidiBuffer midi;

        for (int i = 0; i < blocks; ++i)
        {
            for (int channel = 0; channel < 2; ++channel)
                for (int n = 0; n < 441; ++n)
                    buffer.setSample (channel, n,
                                      0.25f * std::sin (juce::MathConstants<float>::twoPi * (float) n / 441.0f));

            processor->processBlock (buffer, midi);
        }
    }

    /** A capture of 2.5 s armed and stopped in the open window, taken as the loaded input. */
    juce::File captureThroughTheWindow()
    {
        const auto before = processor->pendingInput.pending.file;
        processor->capture.prepare (44100.0, 441);
        editor->captureCard.onArm();
        hostPlays (250);
        editor->footer.onStopCapture();

        const auto taken = [this, before]
        {
            const auto& held = processor->pendingInput;
            return processor->capture.getState() == qv::CaptureState::idle && held.hasPending &&
                   held.pending.source == qv::PendingInput::Source::trackCapture && held.pending.file != before;
        };

        return pumpUntil (taken) ? processor->pendingInput.pending.file : juce::File();
    }

    TempHome home;
    std::unique_ptr<QuavrelProcessor> processor;
    std::unique_ptr<QuavrelEditor> editor;
};

/** Changes the processor's saved options as the window does. */
template <typename Change> void changeOptions (QuavrelProcessor& processor, Change&& change)
{
    auto options = processor.getOptions();
    change (options);
    processor.setOptions (options);
}
} // namespace qvtest

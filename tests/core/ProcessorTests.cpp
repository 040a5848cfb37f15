/*
 * Checks the plug-in's processor as a host meets it: the instrument it starts on, its fixed
 * answers and bus layouts, its start-up log line and what it does to audio. Further tests look at
 * when the process first loads heavy libraries, and at how the standalone form captures input
 * without passing it on. The last ones destroy a processor while two background file probes are
 * stuck, and check that this takes a bounded time and that the process can still exit normally.
 */
#include "core/AppConfig.h"
#include "plugin/PluginProcessor.h"
#include "tests/core/AudioTestUtils.h"
#include "tests/support/HeldAudioFormat.h"
#include "tests/support/KeyringSession.h"
#include "tests/support/SecretStores.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

TEST (Processor, StartsOnTheLastInstrumentOfTheConfiguration)
{
    struct Case { const char* slug; const char* appName; };
    // Slugs match exactly, in lower case; a capitalised, empty or unknown one falls back to the
    // full band.
    const Case cases[] = { { "piano", "pianozeph" }, { "vocals", "singzeph" }, { "Piano", "bandzeph" },
                           { "", "bandzeph" }, { "kazoo", "bandzeph" } };

    qvtest::TempHome home;
    // This has to come before the loop, whose first writeKey creates the configuration.
    EXPECT_EQ (QuavrelProcessor().getOptions().appName, "bandzeph"); // no file

    for (const auto& c : cases)
    {
        qv::AppConfig::writeKey ("lastInstrumentSlug", juce::String (c.slug));
        EXPECT_EQ (QuavrelProcessor().getOptions().appName, c.appName) << c.slug;
    }
}

TEST (Processor, PlugInAnswers)
{
    qvtest::TempHome home;
    QuavrelProcessor processor;

    EXPECT_EQ (processor.getName(), "Corvane Transcription Plugin");
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_EQ (processor.getNumPrograms(), 1);
    // There is one program, with index 0, so choosing another is ignored instead of being stored.
    processor.setCurrentProgram (3);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_TRUE (processor.getProgramName (5).isEmpty());

    EXPECT_EQ (processor.getBusCount (true), 1);
    EXPECT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getMainBusNumInputChannels(), 2);
}

TEST (Processor, BusLayouts)
{
    qvtest::TempHome home;
    QuavrelProcessor processor;

    const auto layout = [] (juce::AudioChannelSet in, juce::AudioChannelSet out)
    {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add (in);
        l.outputBuses.add (out);
        return l;
    };

    EXPECT_TRUE (processor.checkBusesLayoutSupported (layout (juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo())));
    EXPECT_TRUE (processor.checkBusesLayoutSupported (layout (juce::AudioChannelSet::mono(), juce::AudioChannelSet::mono())));
    EXPECT_FALSE (processor.checkBusesLayoutSupported (layout (juce::AudioChannelSet::stereo(), juce::AudioChannelSet::mono())));
    // Matching channel counts are not enough: two disabled buses agree with each other but carry
    // no audio.
    EXPECT_FALSE (processor.checkBusesLayoutSupported (layout (juce::AudioChannelSet::disabled(), juce::AudioChannelSet::disabled())));

    // Here the input bus is absent from the layout, not merely disabled as in the case above.
    juce::AudioProcessor::BusesLayout noInput;
    noInput.outputBuses.add (juce::AudioChannelSet::stereo());
    EXPECT_FALSE (processor.checkBusesLayoutSupported (noInput));
}

TEST (Processor, StartupLineOncePerProcessor)
{
    qvtest::TempHome home;

    {
        QuavrelProcessor processor;
        EXPECT_TRUE (home.logLines().isEmpty()); // construction writes nothing

        processor.prepareToPlay (48000.0, 512);
        // A host may prepare a processor many times. The second call and the editor must add no
        // further start-up line, so two processors give two lines in all.
        processor.prepareToPlay (48000.0, 512);
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        EXPECT_NE (editor, nullptr);
        // JUCE requires an editor to be deleted before its processor, which goes at the end of
        // this scope.
        editor.reset();
    }

    QuavrelProcessor second;
    second.prepareToPlay (44100.0, 256);

    // The editor's version check logs its request too; only the start-up lines count here.
    juce::StringArray lines;
    for (const auto& line : home.logLines())
        if (line.contains (" app: "))
            lines.add (line);

    ASSERT_EQ (lines.size(), 2);

    for (const auto& line : lines)
    {
        // Drops the first word of the log line, so that the message begins at "app:". The
        // "Undefined" after the version is the wrapper type of a processor built directly, without
        // a plug-in format around it.
        const auto message = line.fromFirstOccurrenceOf (" ", false, false);
        EXPECT_TRUE (message.startsWith ("app: 0.26.2 / Undefined / host ")) << message;
        EXPECT_TRUE (message.contains (" / Linux")) << message;
        EXPECT_TRUE (message.endsWith (" / env production")) << message;
    }
}

TEST (Processor, EnvironmentLabelFollowsTheHubAddress)
{
    qvtest::TempHome home;
    // The address is set before the processor exists. A loopback address gives the label "local",
    // where the default gave "production".
    qvtest::ScopedEnv hub ("QV_HUB_URL", juce::String ("http://127.0.0.1:5000"));
    QuavrelProcessor processor;
    EXPECT_TRUE (processor.startupLine().endsWith (" / env local"));
}

TEST (Processor, AudioPassesThroughUnchanged)
{
    qvtest::TempHome home;
    QuavrelProcessor processor;
    processor.prepareToPlay (48000.0, 64);

    juce::AudioBuffer<float> buffer (2, 64);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 64; ++i)
            buffer.setSample (ch, i, 0.01f * (float) (i - ch));

    // The channels hold the same ramp one step apart, so swapped or merged channels would show up
    // as well as a changed level. Equality is exact because the samples must not be touched at
    // all.
    juce::AudioBuffer<float> original (buffer);
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 64; ++i)
            EXPECT_EQ (buffer.getSample (ch, i), original.getSample (ch, i));
}

TEST (Processor, HeavyLibrariesWaitForTheirFirstUse)
{
    // Looks for the library in the memory map that Linux keeps for the whole process. The first
    // checks below therefore need a process in which no earlier test has loaded either library.
    const auto mapped = [] (const char* library)
    { return juce::File ("/proc/self/maps").loadFileAsString().contains (library); };

    qvtest::TempHome home;
    qvtest::KeyringSession keyring;
    ASSERT_TRUE (keyring.isRunning());

    // A host that loads the plug-in (and maybe never prepares it) maps neither.
    auto processor = std::make_unique<QuavrelProcessor>();
    EXPECT_FALSE (mapped ("libfluidsynth"));
    EXPECT_FALSE (mapped ("libsecret-1"));

    // The SoundFont loader opens FluidSynth, and the synthesizer plays.
    processor->playback.prepare (48000.0, 512);
    processor->playback.startLoader (qvtest::smallSoundFont());
    ASSERT_TRUE (qvtest::spinUntil ([&] { return processor->playback.isReady(); }, 60000));
    EXPECT_TRUE (mapped ("libfluidsynth"));
    EXPECT_FALSE (mapped ("libsecret-1"));

    // The secret store opens libsecret when it is first used, and keeps the token in the keyring.
    qv::KeychainStore store ("test.corvane.lazy");
    store.write ("a.b.c");
    EXPECT_EQ (qvtest::storedToken (store), "a.b.c");
    EXPECT_TRUE (mapped ("libsecret-1"));
    // Asks the keyring directly and not through the store, so a token held only in the store's
    // memory would not pass.
    EXPECT_EQ (qvtest::KeyringSession::lookupToken ("test.corvane.lazy"), "a.b.c");
    store.clear();
}

TEST (Processor, StandaloneCapturesItsInputButNeverEchoesIt)
{
    qvtest::TempHome home;
    // The JUCE constructor picks up this type, so it is set just before the processor is built and
    // put back right after, or later processors would count as standalone too.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    QuavrelProcessor processor;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    ASSERT_EQ (processor.wrapperType, juce::AudioProcessor::wrapperType_Standalone);

    processor.prepareToPlay (48000.0, 64);
    processor.capture.arm();
    // Arming only makes the capture wait; it starts when a block brings sound, here a constant
    // level of 0.3.
    ASSERT_EQ (processor.capture.getState(), qv::CaptureState::armed);

    juce::AudioBuffer<float> buffer (2, 64);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 64; ++i)
            buffer.setSample (ch, i, 0.3f);

    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);

    // The capture heard the input (it started on the first sound) and nothing reached the output.
    EXPECT_EQ (processor.capture.getState(), qv::CaptureState::capturing);
    EXPECT_EQ (buffer.getMagnitude (0, 64), 0.0f);
    processor.capture.cancel();
}

namespace
{
/** A processor whose input probe and session's duration probe both wait in a reader's open. */
std::unique_ptr<QuavrelProcessor> processorWithStuckProbes (const qvtest::HeldAudioFormat& held,
                                                            const juce::File& folder)
{
    auto processor = std::make_unique<QuavrelProcessor>();
    const auto file = qvtest::HeldAudioFormat::makeFile (folder);
    processor->pendingInput.set (file, "held", qv::PendingInput::Source::droppedFile);
    processor->session.start (file, "held", processor->getOptions(), true);
    // The result of this wait is not checked here, so callers compare opensStarted() with 2
    // themselves before relying on both probes being stuck.
    qvtest::pumpUntil ([&held] { return held.opensStarted() == 2; });
    return processor;
}
} // namespace

// The limit of one and a half bounds leaves room for scheduling delays but not for two waits in a
// row, which would take two bounds.
TEST (Processor, GoesWithinOneBoundWhileItsProbesAreStuckInAReader)
{
    qvtest::TempHome home;
    qvtest::ScopedEnv hub ("QV_HUB_URL", juce::String ("http://127.0.0.1:1")); // refused at once
    qvtest::HeldAudioFormat held;
    auto processor = processorWithStuckProbes (held, home.tempDir());
    ASSERT_EQ (held.opensStarted(), 2);

    // Its owners share one wait: not one bound each.
    EXPECT_LT (qvtest::millisecondsFor ([&] { processor.reset(); }), qv::BoundedWorker::departureWaitMs * 3 / 2);

    // The opens are released only after the time is taken, or the destructor would have nothing to
    // wait for. Both must return before the objects they use leave scope.
    held.release();
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return held.opensEnded() == 2; }));
    qvtest::pumpFor (200);
}

// The child process exits with 0 only if both opens have started and neither has ended, so a run
// in which the probes never got stuck fails. std::exit does not destroy local objects, which keeps
// the held format in place.
TEST (Processor, TheProcessExitsCleanlyWhileProbesItLetGoAreStuck)
{
    // This style runs the test binary afresh for the child instead of only forking, which matters
    // because a forked child keeps just the calling thread while other threads may hold locks.
    GTEST_FLAG_SET (death_test_style, "threadsafe");

    // A normal exit runs the static destructors and the leak check with both opens still waiting.
    EXPECT_EXIT (
        {
            qvtest::HeldAudioFormat held; // never released: exit comes first

            {
                qvtest::TempHome home;
                qvtest::ScopedEnv hub ("QV_HUB_URL", juce::String ("http://127.0.0.1:1"));
                processorWithStuckProbes (held, home.tempDir()).reset();
            }

            std::exit (held.opensStarted() == 2 && held.opensEnded() == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode (0), "");
}

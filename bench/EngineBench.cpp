// Audio engine costs. processBlock's counter "period_fraction" is the share of one block period
// (at 48 kHz) that one block takes; the target is below 0.05 at 512 frames.

#include "core/PlaybackEngine.h"
#include "plugin/PluginProcessor.h"
#include "tests/core/AudioTestUtils.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace
{
constexpr double rate = 48000.0;

/** A private HOME, state and temporary folder, so that the bench writes nothing of the user's. */
const juce::File& benchFolder()
{
    static const juce::File folder = []
    {
        auto f =
            juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("qv-bench", "", false);
        f.createDirectory();

        for (const auto* variable : {"HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "TMPDIR"})
            ::setenv (variable, f.getFullPathName().toRawUTF8(), 1);

        return f;
    }();

    return folder;
}

/** Every channel busy: a note every 1/8 s on each of the 16 channels, each held 1/4 s. */
juce::File denseBandScore (double seconds)
{
    std::vector<qvtest::MidiItem> items;

    for (int channel = 0; channel < 16; ++channel)
        if (channel != 9)
            items.push_back ({channel, channel, channel * 7, 0.0, -1.0, 0, true});

    for (double t = 0.0; t < seconds; t += 0.125)
        for (int channel = 0; channel < 16; ++channel)
            items.push_back ({channel, channel,
                              channel == 9 ? 36 + channel % 10 : 40 + (int) (t * 8 + channel * 3) % 40, t, t + 0.25,
                              90});

    return qvtest::writeMidiFile (benchFolder().getChildFile ("dense.mid"), items);
}

juce::File scoreOfNotes (int notes)
{
    std::vector<qvtest::MidiItem> items;

    for (int i = 0; i < notes; ++i)
    {
        if (i % 100 == 0)
            items.push_back ({i % 4, i % 16, i % 128, i * 0.01, -1.0, 0, true});

        items.push_back ({i % 4, i % 16, 30 + i % 60, i * 0.01, i * 0.01 + 0.2, 80});
    }

    return qvtest::writeMidiFile (benchFolder().getChildFile ("notes-" + juce::String (notes) + ".mid"), items);
}

void waitUntilReady (const qv::PlaybackEngine& engine)
{
    while (!engine.isReady())
        juce::Thread::sleep (10);
}
} // namespace

// The host's block callback in the standalone build: capture on and a dense full band playing.
static void processBlockWithCaptureAndPreview (benchmark::State& state)
{
    benchFolder();
    const auto frames = (int) state.range (0);
    const auto score = denseBandScore (60.0);

    juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Standalone;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    QuavrelProcessor processor;
    processor.prepareToPlay (rate, frames);
    waitUntilReady (processor.playback);

    processor.playback.setMidiFile (score, qv::PlaybackEngine::gmProgramFor ("bandzeph"), false);
    processor.playback.play();
    processor.capture.arm();

    juce::AudioBuffer<float> buffer (2, frames);
    juce::MidiBuffer midi;
    juce::int64 done = 0;

    for (auto _ : state)
    {
        qvtest::fillSine (buffer, 0.3f, rate, done);
        processor.processBlock (buffer, midi);
        done += frames;

        if (!processor.playback.isPlaying())
            processor.playback.play();

        if (processor.capture.getState() == qv::CaptureState::idle)
            processor.capture.arm();
    }

    state.counters["period_fraction"] =
        benchmark::Counter (frames / rate, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    processor.capture.cancel();
}
BENCHMARK (processBlockWithCaptureAndPreview)->Arg (64)->Arg (512)->Arg (2048)->Unit (benchmark::kMicrosecond);

// Reading and publishing a 20,000-note result (the program alternates so that it is read each time).
static void setMidiFileOf20000Notes (benchmark::State& state)
{
    const auto score = scoreOfNotes (20000);
    qv::PlaybackEngine engine;
    int program = 0;

    for (auto _ : state)
        engine.setMidiFile (score, program++ % 2, false);
}
BENCHMARK (setMidiFileOf20000Notes)->Unit (benchmark::kMillisecond);

// A seek taken by the audio thread, with the one short block that applies it.
static void seekInSequence (benchmark::State& state)
{
    benchFolder();
    const auto notes = (int) state.range (0);
    qv::PlaybackEngine engine;
    engine.prepare (rate, 64);
    engine.startLoader (qvtest::smallSoundFont());
    waitUntilReady (engine);
    engine.setMidiFile (scoreOfNotes (notes), -1, false);

    juce::AudioBuffer<float> buffer (2, 64);
    juce::Random random (1);

    for (auto _ : state)
    {
        engine.seek (random.nextDouble() * engine.lengthSeconds());
        engine.renderNextBlock (buffer);
    }
}
BENCHMARK (seekInSequence)->Arg (1000)->Arg (10000)->Arg (100000)->Unit (benchmark::kMicrosecond);

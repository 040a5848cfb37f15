// Resident memory of the preview's SoundFont with several plug-in instances in one host process,
// each processor made as a hosted plug-in with the SoundFont the lookup finds: the growth with
// four processors prepared together, as a host opening a session prepares them (four_MiB), and
// with one (one_MiB), each measured once every SoundFont is ready. Target: four_over_one at most
// 1.3. Four go first: memory the allocator keeps after them can only make one_MiB smaller and the
// ratio worse.
// Then four play at once, each rendered on its own thread as a host's audio threads would, and
// go: the resident memory they leave behind (kept_MiB) stays well under soundfont_MiB only when
// the SoundFont's samples were freed.

#include "plugin/PluginProcessor.h"
#include "tests/core/AudioTestUtils.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdlib>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

namespace
{
const juce::File& benchHome()
{
    static const juce::File folder = []
    {
        auto f = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getNonexistentChildFile ("qv-soundfont-bench", "", false);
        f.createDirectory();

        for (const auto* variable : {"HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "TMPDIR"})
            ::setenv (variable, f.getFullPathName().toRawUTF8(), 1);

        return f;
    }();

    return folder;
}

juce::int64 residentKiB()
{
    const auto lines = juce::StringArray::fromLines (juce::File ("/proc/self/status").loadFileAsString());

    for (const auto& line : lines)
        if (line.startsWith ("VmRSS:"))
            return line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();

    return 0;
}

/** The resident memory once what was let go is handed back: synthesizers release their samples on
    a thread of their own, so it is read until it stops falling. */
juce::int64 settledResidentKiB()
{
    auto lowest = std::numeric_limits<juce::int64>::max();

    for (int steady = 0, reading = 0; steady < 3 && reading < 100; ++reading)
    {
        malloc_trim (0);
        const auto now = residentKiB();
        steady = now < lowest ? 0 : steady + 1;
        lowest = juce::jmin (lowest, now);
        juce::Thread::sleep (20);
    }

    return lowest;
}

/** The resident growth once that many processors, prepared together, have their SoundFont. */
juce::int64 growthKiBWithProcessors (int count)
{
    const auto before = settledResidentKiB();
    std::vector<std::unique_ptr<QuavrelProcessor>> processors;

    for (int i = 0; i < count; ++i)
    {
        processors.push_back (qvtest::makeProcessor (juce::AudioProcessor::wrapperType_VST3));
        processors.back()->prepareToPlay (48000.0, 512);
    }

    for (const auto& processor : processors)
        while (!processor->playback.isReady())
            juce::Thread::sleep (10);

    return residentKiB() - before;
}

/** Ten seconds of short chords on eight channels, so that voices start and end in every block. */
juce::File denseScore()
{
    std::vector<qvtest::MidiItem> notes;

    for (int chord = 0; chord < 1000; ++chord)
        for (int channel = 0; channel < 8; ++channel)
            notes.push_back ({0, channel, 40 + (chord + 5 * channel) % 40, chord * 0.01, chord * 0.01 + 0.03});

    return qvtest::writeMidiFile (benchHome().getChildFile ("dense.mid"), notes);
}

/** The resident growth left once four processors have played together, each on its own thread,
    and are gone. They are made as the standalone build makes its one, whose preview renders in
    the blocks it is given: here, the blocks of those threads. Memory the allocator keeps for
    reuse is handed back before each reading, so that what stays is memory still in use. */
juce::int64 keptKiBAfterFourPlayedAtOnce()
{
    const auto before = settledResidentKiB();
    {
        std::vector<std::unique_ptr<QuavrelProcessor>> processors;

        for (int i = 0; i < 4; ++i)
        {
            processors.push_back (qvtest::makeProcessor (juce::AudioProcessor::wrapperType_Standalone));
            processors.back()->prepareToPlay (48000.0, 512);
        }

        const auto score = denseScore();

        for (const auto& processor : processors)
        {
            while (!processor->playback.isReady())
                juce::Thread::sleep (10);

            processor->playback.setMidiFile (score, -1, false);
            processor->playback.play();
        }

        std::vector<std::thread> audioThreads;

        for (const auto& processor : processors)
            audioThreads.emplace_back (
                [&engine = processor->playback]
                {
                    juce::AudioBuffer<float> buffer (2, 512);

                    for (int block = 0; block < 1000; ++block)
                    {
                        buffer.clear();
                        engine.renderNextBlock (buffer);
                    }
                });

        for (auto& thread : audioThreads)
            thread.join();
    }

    return settledResidentKiB() - before;
}
} // namespace

static void soundFontMemoryOfFourInstances (benchmark::State& state)
{
    benchHome();
    const auto soundFont = qv::PlaybackEngine::defaultSoundFontFile();

    for (auto _ : state)
    {
        const auto four = growthKiBWithProcessors (4);
        const auto one = growthKiBWithProcessors (1);
        const auto kept = keptKiBAfterFourPlayedAtOnce();

        state.counters["soundfont_MiB"] = (double) soundFont.getSize() / (1024.0 * 1024.0);
        state.counters["one_MiB"] = (double) one / 1024.0;
        state.counters["four_MiB"] = (double) four / 1024.0;
        state.counters["four_over_one"] = one > 0 ? (double) four / (double) one : 0.0;
        state.counters["kept_MiB"] = (double) kept / 1024.0;
    }
}
BENCHMARK (soundFontMemoryOfFourInstances)->Iterations (1)->Unit (benchmark::kMillisecond)->UseRealTime();

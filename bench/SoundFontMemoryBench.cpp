// Resident memory of the preview's SoundFont with several plug-in instances in one host process,
// each processor made as a hosted plug-in with the SoundFont the lookup finds: the growth with
// four processors prepared together, as a host opening a session prepares them (four_MiB), and
// with one (one_MiB), each measured once every SoundFont is ready. Target: four_over_one at most
// 1.3. Four go first: memory the allocator keeps after them can only make one_MiB smaller and the
// ratio worse.

#include "plugin/PluginProcessor.h"
#include "tests/core/AudioTestUtils.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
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

/** The resident growth once that many processors, prepared together, have their SoundFont. */
juce::int64 growthKiBWithProcessors (int count)
{
    const auto before = residentKiB();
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
} // namespace

static void soundFontMemoryOfFourInstances (benchmark::State& state)
{
    benchHome();
    const auto soundFont = qv::PlaybackEngine::defaultSoundFontFile();

    for (auto _ : state)
    {
        const auto four = growthKiBWithProcessors (4);
        const auto one = growthKiBWithProcessors (1);

        state.counters["soundfont_MiB"] = (double) soundFont.getSize() / (1024.0 * 1024.0);
        state.counters["one_MiB"] = (double) one / 1024.0;
        state.counters["four_MiB"] = (double) four / 1024.0;
        state.counters["four_over_one"] = one > 0 ? (double) four / (double) one : 0.0;
    }
}
BENCHMARK (soundFontMemoryOfFourInstances)->Iterations (1)->Unit (benchmark::kMillisecond)->UseRealTime();

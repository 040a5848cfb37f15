// The time a host's thread spends removing one instance: a processor made as the LV2 wrapper makes
// it, prepared and with its SoundFont loaded, is destroyed (remove_ms, the median of the runs).
// With the SoundFont the lookup finds (the system's General MIDI one when none is bundled), as the
// last instance, whose going releases the samples (Arg 0), and beside another that keeps them
// (Arg 1). Target: a few milliseconds either way; Ardour removes its own EQ in about 2.

#include "bench/BenchSupport.h"
#include "plugin/PluginProcessor.h"
#include "tests/core/AudioTestUtils.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

namespace
{
std::unique_ptr<QuavrelProcessor> preparedInstance()
{
    auto processor = qvtest::makeProcessor (juce::AudioProcessor::wrapperType_LV2);
    processor->prepareToPlay (48000.0, 512);

    while (!processor->playback.isReady())
        juce::Thread::sleep (10);

    return processor;
}
} // namespace

static void removeAnInstance (benchmark::State& state)
{
    qvbench::folder();
    const auto other = state.range (0) != 0 ? preparedInstance() : nullptr;
    std::vector<double> ms;

    for (auto _ : state)
    {
        state.PauseTiming();
        auto processor = preparedInstance();
        state.ResumeTiming();

        const auto start = std::chrono::steady_clock::now();
        processor.reset();
        ms.push_back (std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count());
    }

    std::sort (ms.begin(), ms.end());
    state.counters["remove_ms"] = ms.empty() ? 0.0 : ms[ms.size() / 2];
    state.counters["slowest_ms"] = ms.empty() ? 0.0 : ms.back();
    state.counters["soundfont_MiB"] = (double) qv::PlaybackEngine::defaultSoundFontFile().getSize() / (1024.0 * 1024.0);
}
BENCHMARK (removeAnInstance)->Arg (0)->Arg (1)->Iterations (7)->Unit (benchmark::kMillisecond)->UseRealTime();

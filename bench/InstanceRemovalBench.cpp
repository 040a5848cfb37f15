// The time a host's thread spends removing one instance: a processor made as the LV2 wrapper makes
// it, prepared and with its SoundFont loaded, is destroyed (remove_ms, the median of the runs).
// With the SoundFont the lookup finds (the system's General MIDI one when none is bundled), as the
// last instance, whose going releases the samples (Arg 0), and beside another that keeps them
// (Arg 1). Target: a few milliseconds either way; Ardour removes its own EQ in about 2.
// removeAnInstanceWhileItLoads removes one 100 ms after it was made and prepared, its SoundFont
// still loading, as a user undoing an insertion does; the same target holds.

#include "bench/BenchSupport.h"
#include "plugin/PluginProcessor.h"
#include "tests/core/AudioTestUtils.h"

#include <algorithm>
#include <chrono>
#include <functional>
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

/** Times the destruction of an instance made anew for every run, and reports its median. */
void timeRemovals (benchmark::State& state, const std::function<std::unique_ptr<QuavrelProcessor>()>& makeInstance)
{
    std::vector<double> ms;

    for (auto _ : state)
    {
        state.PauseTiming();
        auto processor = makeInstance();
        state.ResumeTiming();

        const auto start = std::chrono::steady_clock::now();
        processor.reset();
        ms.push_back (std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count());
    }

    std::sort (ms.begin(), ms.end());
    state.counters["remove_ms"] = ms.empty() ? 0.0 : ms[ms.size() / 2];
    state.counters["slowest_ms"] = ms.empty() ? 0.0 : ms.back();
}
} // namespace

static void removeAnInstance (benchmark::State& state)
{
    qvbench::folder();
    const auto other = state.range (0) != 0 ? preparedInstance() : nullptr;
    timeRemovals (state, preparedInstance);
    state.counters["soundfont_MiB"] = (double) qv::PlaybackEngine::defaultSoundFontFile().getSize() / (1024.0 * 1024.0);
}
BENCHMARK (removeAnInstance)->Arg (0)->Arg (1)->Iterations (7)->Unit (benchmark::kMillisecond)->UseRealTime();

static void removeAnInstanceWhileItLoads (benchmark::State& state)
{
    qvbench::folder();
    timeRemovals (state,
                  []
                  {
                      auto processor = qvtest::makeProcessor (juce::AudioProcessor::wrapperType_LV2);
                      processor->prepareToPlay (48000.0, 512);
                      juce::Thread::sleep (100);
                      return processor;
                  });
}
BENCHMARK (removeAnInstanceWhileItLoads)->Iterations (7)->Unit (benchmark::kMillisecond)->UseRealTime();

// The user's wait after dropping a file while every core is kept busy by a thread at normal
// priority (a DAW rendering, a build): from handing the store a 2 s m4a to its measurement on the
// message thread (probe_ms, the median; slowest_ms includes the first run, which loads FFmpeg).
// Arg: busy threads per core (0 for the idle yardstick). Target: about a second with one per core.

#include "core/PendingInputStore.h"
#include "tests/support/TestSupport.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace
{
/** Threads that keep every core busy at normal priority while this lives. */
class BusyCores
{
public:
    explicit BusyCores (int perCore)
    {
        const auto count = perCore * (int) std::max (1u, std::thread::hardware_concurrency());

        for (int i = 0; i < count; ++i)
            threads.emplace_back (
                [this]
                {
                    while (!stop.load (std::memory_order_relaxed))
                    {
                    }
                });
    }

    ~BusyCores()
    {
        stop = true;

        for (auto& thread : threads)
            thread.join();
    }

private:
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
};
} // namespace

static void measureADroppedM4a (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    qvtest::TempHome home;
    const auto file = qvtest::fixture ("audio/melody.m4a");

    qv::PendingInputStore store;
    int measured = 0, unreadable = 0;
    store.onChanged = [&measured] { ++measured; };
    store.onUnreadable = [&unreadable] { ++unreadable; };

    const BusyCores busy ((int) state.range (0));
    std::vector<double> ms;

    for (auto _ : state)
    {
        const auto before = measured + unreadable;
        const auto start = std::chrono::steady_clock::now();
        store.set (file, "melody", qv::PendingInput::Source::droppedFile);

        while (measured + unreadable == before)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);

        ms.push_back (std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count());
    }

    std::sort (ms.begin(), ms.end());
    state.counters["probe_ms"] = ms.empty() ? 0.0 : ms[ms.size() / 2];
    state.counters["slowest_ms"] = ms.empty() ? 0.0 : ms.back();
    state.counters["refused"] = unreadable; // a good file: must stay 0
}
BENCHMARK (measureADroppedM4a)->Arg (0)->Arg (1)->Iterations (7)->Unit (benchmark::kMillisecond)->UseRealTime();

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>

/** Helpers of the interface benchmarks. */
namespace qvbench
{
/** A private folder (also HOME and the XDG folders), so the benchmarks write nothing of the user's. */
inline const juce::File& folder()
{
    static const juce::File f = []
    {
        auto dir = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("qv-ui-bench", "", false);
        dir.createDirectory();

        for (const auto* variable : {"HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "TMPDIR"})
            ::setenv (variable, dir.getFullPathName().toRawUTF8(), 1);

        return dir;
    }();

    return f;
}

/** The interface's look-and-feel, made once (JUCE is initialised on first use). */
juce::LookAndFeel& lookAndFeel();

/** Runs the frame a few times to warm up, then once per iteration, and reports the median and
    the 95th percentile of the single runs in milliseconds. */
template <typename Frame>
void timeFrames (benchmark::State& state, Frame&& frame, int warmUp = 5)
{
    for (int i = 0; i < warmUp; ++i)
        frame();

    std::vector<double> ms;

    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        frame();
        ms.push_back (std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count());
    }

    std::sort (ms.begin(), ms.end());

    if (!ms.empty())
    {
        state.counters["median_ms"] = ms[ms.size() / 2];
        state.counters["p95_ms"] = ms[std::min (ms.size() - 1, (ms.size() * 95) / 100)];
    }
}
} // namespace qvbench

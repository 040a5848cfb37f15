// From starting the standalone application to its window being mapped under Xvfb, ours against
// an empty JUCE plug-in built with the same flags (target: at most 1.15 times as long), and the
// shared libraries each has loaded by then.

#include "tests/support/ChildProcess.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

namespace
{
int mappedLibraries (pid_t pid)
{
    const auto maps = juce::File ("/proc/" + juce::String (pid) + "/maps").loadFileAsString();
    juce::StringArray libraries;

    for (const auto& line : juce::StringArray::fromLines (maps))
        if (line.contains (".so"))
            libraries.addIfNotAlreadyThere (line.fromFirstOccurrenceOf ("/", true, false));

    return libraries.size();
}

void launchToWindow (benchmark::State& state, const char* executable, const char* title)
{
    qvtest::VirtualDisplay display;
    const auto home = juce::File::createTempFile ("launch-home");
    home.createDirectory();
    const juce::StringArray environment { "HOME=" + home.getFullPathName(), "PATH=/usr/bin:/bin",
                                          "XDG_CONFIG_HOME=" + home.getChildFile (".config").getFullPathName(),
                                          "XDG_STATE_HOME=" + home.getChildFile (".state").getFullPathName(),
                                          "DISPLAY=" + display.name() };
    int libraries = 0;

    for (auto _ : state)
    {
        qvtest::ChildProcess app;
        const auto start = std::chrono::steady_clock::now();

        if (! app.start ({ executable }, environment, home.getChildFile ("output.log")))
        {
            state.SkipWithError ("could not start");
            break;
        }

        while (display.findWindow (title) == 0 && app.isRunning())
            std::this_thread::sleep_for (std::chrono::microseconds (200));

        state.SetIterationTime (std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());
        libraries = mappedLibraries (app.pid());
        app.stop();
    }

    state.counters["shared_libraries"] = libraries;
    home.deleteRecursively();
}
} // namespace

static void launchOurs (benchmark::State& state)
{
    launchToWindow (state, QV_STANDALONE_PATH, "Corvane Transcription Plugin");
}
BENCHMARK (launchOurs)->Unit (benchmark::kMillisecond)->Iterations (20)->UseManualTime();

static void launchEmptyPlugin (benchmark::State& state)
{
    launchToWindow (state, QV_EMPTY_STANDALONE_PATH, "Empty Bench Plugin");
}
BENCHMARK (launchEmptyPlugin)->Unit (benchmark::kMillisecond)->Iterations (20)->UseManualTime();

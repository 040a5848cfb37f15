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
    int libraries = 0, lostLaunches = 0;

    for (auto _ : state)
    {
        // On a loaded machine a launch (ours or the empty one alike) now and then ends by a
        // signal before its window shows; it is tried again rather than timed, and counted.
        for (int attempt = 0; attempt < 5; ++attempt)
        {
            qvtest::ChildProcess app;
            const auto start = std::chrono::steady_clock::now();

            if (! app.start ({ executable }, environment, home.getChildFile ("output.log")))
                break;

            while (display.findWindow (title) == 0 && app.isRunning())
                std::this_thread::sleep_for (std::chrono::microseconds (200));

            const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
            const auto shown = app.isRunning();

            if (shown)
            {
                state.SetIterationTime (seconds);
                libraries = juce::jmax (libraries, mappedLibraries (app.pid()));
            }

            app.stop();

            // The next launch must not find this one's window.
            for (int i = 0; i < 5000 && display.findWindow (title) != 0; ++i)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));

            if (shown)
                break;

            ++lostLaunches;
        }
    }

    state.counters["lost_launches"] = lostLaunches;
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

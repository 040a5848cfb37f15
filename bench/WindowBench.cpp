// The standalone's window: its first painted frame under Xvfb against a bare JUCE window in the
// same run (target: at most 150 ms above it), its idle CPU on the main screen (target under 1 %
// of one core) and on the progress screen (under 5 %) beside a bare JUCE window's, and one full
// editor frame at the smallest and a large size.

#include "bench/BenchSupport.h"
#include "editor/QuavrelEditor.h"
#include "plugin/PluginProcessor.h"
#include "tests/app/JourneySteps.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace
{
using Clock = std::chrono::steady_clock;

/** Reads pixels of the screen straight from the X server, as the first frame lands there. */
class ScreenProbe
{
public:
    explicit ScreenProbe (const juce::String& displayName) : connection (XOpenDisplay (displayName.toRawUTF8())) {}
    ~ScreenProbe()
    {
        if (connection != nullptr)
            XCloseDisplay (connection);
    }

    /** True when a short run of pixels at that screen point is no longer the empty screen's black. */
    bool painted (juce::Point<int> at) const
    {
        auto* image = XGetImage (connection, DefaultRootWindow (connection), at.x, at.y, 4, 1, AllPlanes, ZPixmap);

        if (image == nullptr)
            return false;

        auto lit = true;

        for (int x = 0; x < 4; ++x)
            lit = lit && (XGetPixel (image, x, 0) & 0xffffff) != 0;

        XDestroyImage (image);
        return lit;
    }

    JUCE_DECLARE_NON_COPYABLE (ScreenProbe)

private:
    Display* connection;
};

/** From the start of the process until its window's first frame shows: the title bar JUCE draws
    is painted in the same frame as the content, and it is never black. */
void launchToFirstFrame (benchmark::State& state, const char* executable, const char* title)
{
    qvtest::VirtualDisplay display;
    const ScreenProbe probe (display.name());
    qvtest::TempHome home;
    auto environment = home.environment();
    environment.add ("DISPLAY=" + display.name());
    environment.add ("QV_HUB_URL=http://127.0.0.1:9"); // nothing listens there: no service is reached
    int lostLaunches = 0;

    for (auto _ : state)
    {
        // A launch that ends by a signal on a loaded machine is tried again rather than timed.
        for (int attempt = 0; attempt < 5; ++attempt)
        {
            qvtest::ChildProcess app;
            const auto start = Clock::now();

            if (!app.start ({executable}, environment, home.tempDir().getChildFile ("output.log")))
                break;

            unsigned long window = 0;
            while ((window = display.findWindow (title)) == 0 && app.isRunning())
                std::this_thread::sleep_for (std::chrono::microseconds (200));

            const auto box = display.windowBounds (window);
            const juce::Point<int> titleBar{box.getX() + box.getWidth() / 4, box.getY() + 6};

            while (app.isRunning() && !probe.painted (titleBar) && Clock::now() - start < std::chrono::seconds (20))
                std::this_thread::sleep_for (std::chrono::microseconds (200));

            const auto shown = app.isRunning() && probe.painted (titleBar);

            if (shown)
                state.SetIterationTime (std::chrono::duration<double> (Clock::now() - start).count());

            app.stop();

            for (int i = 0; i < 5000 && display.findWindow (title) != 0; ++i)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));

            if (shown)
                break;

            ++lostLaunches;
        }
    }

    state.counters["lost_launches"] = lostLaunches;
}

/** Share of one core the process has used over the interval, in percent. */
double cpuPercent (pid_t pid, int intervalMs)
{
    const auto ticks = [pid]
    {
        const auto stat = juce::File ("/proc/" + juce::String (pid) + "/stat").loadFileAsString();
        // Fields after the command name (which may hold spaces): utime and stime are the 12th and 13th.
        const auto fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false), " ", "");
        return fields[12].getLargeIntValue() + fields[13].getLargeIntValue();
    };

    const auto before = ticks();
    const auto start = Clock::now();
    std::this_thread::sleep_for (std::chrono::milliseconds (intervalMs));
    const auto seconds = std::chrono::duration<double> (Clock::now() - start).count();
    return 100.0 * (double) (ticks() - before) / (double) ::sysconf (_SC_CLK_TCK) / seconds;
}

/** The signed-in standalone doing nothing, on its main screen or on a run's progress screen.
    Reaching the progress screen takes clicks found through the window's snapshot, whose writer
    then stays on (it looks for changes four times a second); the main screen is measured both
    without it and with it, which gives its share. */
void idleCpu (benchmark::State& state, bool duringARun, bool withSnapshot)
{
    juce::ScopedJuceInitialiser_GUI juce; // the driver runs the message loop while it waits
    qvtest::AppDriver d (duringARun ? "bench-idle-progress" : "bench-idle-main");

    if (!d.ready())
    {
        state.SkipWithError ("no display, keyring or localhub");
        return;
    }

    d.settled();
    d.storeToken ("ada@example.com");
    pid_t pid = 0;
    std::unique_ptr<qvtest::StandaloneApp> bare;

    if (withSnapshot)
    {
        if (!d.launch() || !d.waitFor ([] (const qvtest::WindowView& w) { return (bool) w.snapshot["mainShown"]; }))
        {
            state.SkipWithError ("the main screen did not show");
            return;
        }

        pid = d.app->pid();
    }
    else
    {
        auto env = d.home.environment();
        env.add ("QV_HUB_URL=" + d.hub.hubUrl());
        env.add ("DBUS_SESSION_BUS_ADDRESS=" + d.keyring.busAddress());
        env.add ("TZ=UTC");
        bare = std::make_unique<qvtest::StandaloneApp> (d.display, env);

        if (!bare->start() || bare->waitForWindow() == 0 ||
            !qvtest::pumpUntil ([&] { return d.home.countLogLines ("auth: session restored") > 0; }, 20000))
        {
            state.SkipWithError ("the signed-in window did not show");
            return;
        }

        pid = bare->pid();
    }

    if (duringARun)
    {
        // The service holds the run open, so the progress screen stays.
        d.hub.holdTriggers (true, false);
        const auto audio =
            qvtest::writeToneWav (d.home.home().getChildFile ("Idle song.wav"), {{262.0, 0.5}, {392.0, 0.5}});

        if (!qvtest::chooseRecording (d, audio) ||
            !d.clickUntil (qvtest::previewButton,
                           [] (const qvtest::WindowView& w) { return w.shows ("progressScreen"); }))
        {
            state.SkipWithError ("the progress screen did not show");
            return;
        }
    }

    qvtest::pumpFor (3000); // start-up work and the first polls settle
    d.keep (withSnapshot ? "idle" : "idle-bare");
    double percent = 0.0;

    for (auto _ : state)
    {
        percent = std::max (percent, cpuPercent (pid, 10000));
        state.SetIterationTime (10.0);
    }

    state.counters["cpu_percent_of_core"] = percent;
    d.hub.holdTriggers (false);

    if (bare != nullptr)
    {
        bare->close();
        bare->waitForExit (20000);
    }

    d.quit();
}

/** The yardstick of the idle figures: a bare JUCE window doing nothing costs this much too, since
    each window's own repaint timer wakes the message thread at the display's refresh rate (100 Hz
    where the display names none, as under Xvfb). */
void idleCpuOfBareWindow (benchmark::State& state)
{
    qvtest::VirtualDisplay display;
    qvtest::TempHome home;
    auto environment = home.environment();
    environment.add ("DISPLAY=" + display.name());
    qvtest::ChildProcess app;

    if (!app.start ({QV_EMPTY_STANDALONE_PATH}, environment, home.tempDir().getChildFile ("output.log")))
    {
        state.SkipWithError ("the bare window did not start");
        return;
    }

    for (int i = 0; i < 20000 && display.findWindow ("Empty Bench Plugin") == 0 && app.isRunning(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));

    std::this_thread::sleep_for (std::chrono::seconds (3));
    double percent = 0.0;

    for (auto _ : state)
    {
        percent = std::max (percent, cpuPercent (app.pid(), 10000));
        state.SetIterationTime (10.0);
    }

    state.counters["cpu_percent_of_core"] = percent;
    app.stop();
}

/** A processor and its window in a private home, signed in, with nothing to reach. */
struct OpenEditor
{
    qvtest::TempHome home;
    qvtest::ScopedEnv hubUrl{"QV_HUB_URL", "http://127.0.0.1:9"};
    std::unique_ptr<QuavrelProcessor> processor;
    std::unique_ptr<QuavrelEditor> editor;

    OpenEditor()
    {
        const auto config = home.configDir().getChildFile ("Quavrel/config.json");
        config.getParentDirectory().createDirectory();
        config.replaceWithText (R"({ "onboardingSeen": true, "termsAccepted": true })");
        processor = std::make_unique<QuavrelProcessor>();
        processor->auth.signedIn = true;
        editor = std::make_unique<QuavrelEditor> (*processor);
    }

    ~OpenEditor()
    {
        editor.reset();
        processor.reset();
    }
};
} // namespace

static void firstFrameOurs (benchmark::State& state)
{
    launchToFirstFrame (state, QV_STANDALONE_PATH, qvtest::StandaloneApp::windowTitle());
}
BENCHMARK (firstFrameOurs)->Unit (benchmark::kMillisecond)->Iterations (15)->UseManualTime();

static void firstFrameBareWindow (benchmark::State& state)
{
    launchToFirstFrame (state, QV_EMPTY_STANDALONE_PATH, "Empty Bench Plugin");
}
BENCHMARK (firstFrameBareWindow)->Unit (benchmark::kMillisecond)->Iterations (15)->UseManualTime();

static void idleCpuMainScreen (benchmark::State& state) { idleCpu (state, false, state.range (0) != 0); }
BENCHMARK (idleCpuMainScreen)->ArgName ("snapshot")->Arg (0)->Arg (1)->Iterations (1)->UseManualTime();

static void idleCpuProgressScreen (benchmark::State& state) { idleCpu (state, true, true); }
BENCHMARK (idleCpuProgressScreen)->Iterations (1)->UseManualTime();

static void idleCpuBareWindow (benchmark::State& state) { idleCpuOfBareWindow (state); }
BENCHMARK (idleCpuBareWindow)->Iterations (1)->UseManualTime();

// Everything the window shows, painted into an image as the peer would on a full repaint.
static void fullEditorFrame (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    OpenEditor open;
    auto& editor = *open.editor;
    editor.setSize ((int) state.range (0), (int) state.range (1));
    qvtest::pumpFor (200);

    qvbench::timeFrames (state,
                         [&] { benchmark::DoNotOptimize (editor.createComponentSnapshot (editor.getLocalBounds())); });
}
BENCHMARK (fullEditorFrame)->Args ({560, 540})->Args ({1600, 1200})->Unit (benchmark::kMillisecond);

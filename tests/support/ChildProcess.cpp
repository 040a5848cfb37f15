#include "tests/support/ChildProcess.h"

#include "tests/support/TestSupport.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qvtest
{
namespace
{
std::vector<char*> toArgv (const juce::StringArray& items, std::vector<std::string>& storage)
{
    storage.clear();

    for (const auto& s : items)
        storage.push_back (s.toStdString());

    std::vector<char*> argv;

    for (auto& s : storage)
        argv.push_back (s.data());

    argv.push_back (nullptr);
    return argv;
}

void waitMs (int ms) { juce::Thread::sleep (ms); }

// Windows come and go while the app starts (JUCE makes short-lived helper windows), so a query
// can name one that is already gone. Xlib's default handler would end the test process for it;
// a failed query just answers nothing.
Display* openDisplay (const juce::String& name)
{
    static const auto installed = XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
    juce::ignoreUnused (installed);
    return XOpenDisplay (name.toRawUTF8());
}
} // namespace

ChildProcess::~ChildProcess() { stop (2000); }

int runTestInChildProcess (const juce::String& fullTestName, const juce::StringArray& environment,
                           const juce::File& outputFile, int timeoutMs)
{
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    ChildProcess child;

    if (!child.start ({self.getFullPathName(), "--gtest_also_run_disabled_tests", "--gtest_filter=" + fullTestName},
                      environment, outputFile))
        return -1;

    return child.waitForExit (timeoutMs);
}

bool ChildProcess::start (const juce::StringArray& arguments, const juce::StringArray& environment,
                          const juce::File& outputFile)
{
    std::vector<std::string> argStorage, envStorage;
    auto argv = toArgv (arguments, argStorage);
    auto envp = toArgv (environment, envStorage);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen (&actions, 1, outputFile.getFullPathName().toRawUTF8(),
                                      O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2 (&actions, 1, 2);

    const auto result = posix_spawn (&childPid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy (&actions);

    if (result != 0)
    {
        childPid = -1;
        return false;
    }

    exited = false;
    return true;
}

bool ChildProcess::isRunning()
{
    if (childPid <= 0 || exited)
        return false;

    int status = 0;

    if (waitpid (childPid, &status, WNOHANG) == childPid)
    {
        exited = true;
        exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
        return false;
    }

    return true;
}

int ChildProcess::waitForExit (int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (isRunning())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return -1;

        waitMs (20);
    }

    return exited ? exitCode : -1;
}

void ChildProcess::signal (int signalNumber)
{
    if (isRunning())
        ::kill (childPid, signalNumber);
}

void ChildProcess::stop (int graceMs)
{
    if (! isRunning())
        return;

    ::kill (childPid, SIGTERM);

    if (waitForExit (graceMs) == -1 && isRunning())
    {
        ::kill (childPid, SIGKILL);
        waitForExit (2000);
    }
}

//==============================================================================
VirtualDisplay::VirtualDisplay()
{
    logFile = juce::File::createTempFile (".xvfb.log");

    // Pick a display number that nobody uses; each test process gets its own server.
    for (int attempt = 0; attempt < 20 && displayName.isEmpty(); ++attempt)
    {
        const auto number = 100 + juce::Random::getSystemRandom().nextInt (4000);
        const auto name = ":" + juce::String (number);

        if (juce::File ("/tmp/.X11-unix/X" + juce::String (number)).exists()
            || juce::File ("/tmp/.X" + juce::String (number) + "-lock").exists())
            continue;

        if (! server.start ({ "/usr/bin/Xvfb", name, "-screen", "0", "1280x900x24", "-nolisten", "tcp" },
                            { "PATH=/usr/bin:/bin" }, logFile))
            break;

        // Another test may have started a server on the same number a moment before: the display
        // is ours only when the server's lock file names our process.
        const auto lockFile = juce::File ("/tmp/.X" + juce::String (number) + "-lock");
        const auto ours = [&] { return lockFile.loadFileAsString().trim().getIntValue() == (int) server.pid(); };

        for (int i = 0; i < 200 && server.isRunning(); ++i)
        {
            if (auto* connection = ours() ? openDisplay (name) : nullptr)
            {
                XCloseDisplay (connection);
                displayName = name;
                break;
            }

            waitMs (25);
        }

        if (displayName.isEmpty())
            server.stop();
    }
}

VirtualDisplay::~VirtualDisplay()
{
    server.stop();
    logFile.deleteFile();
}

unsigned long VirtualDisplay::findWindow (const juce::String& titlePart) const
{
    auto* connection = openDisplay (displayName);

    if (connection == nullptr)
        return 0;

    Window found = 0, rootReturn = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;

    if (XQueryTree (connection, DefaultRootWindow (connection), &rootReturn, &parent, &children, &count))
    {
        for (unsigned int i = 0; i < count && found == 0; ++i)
        {
            XWindowAttributes attributes {};

            if (! XGetWindowAttributes (connection, children[i], &attributes) || attributes.map_state != IsViewable)
                continue;

            XTextProperty property {};

            if (XGetWMName (connection, children[i], &property) && property.value != nullptr)
            {
                if (juce::String::fromUTF8 ((const char*) property.value).contains (titlePart))
                    found = children[i];

                XFree (property.value);
            }
        }

        XFree (children);
    }

    XCloseDisplay (connection);
    return found;
}

juce::Rectangle<int> VirtualDisplay::windowBounds (unsigned long window) const
{
    auto* connection = openDisplay (displayName);

    if (connection == nullptr)
        return {};

    XWindowAttributes attributes {};
    juce::Rectangle<int> bounds;

    if (XGetWindowAttributes (connection, window, &attributes))
    {
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates (connection, window, DefaultRootWindow (connection), 0, 0, &x, &y, &child);
        bounds = { x, y, attributes.width, attributes.height };
    }

    XCloseDisplay (connection);
    return bounds;
}

bool VirtualDisplay::hasKeyboardFocus (unsigned long window) const
{
    auto* connection = openDisplay (displayName);

    if (connection == nullptr)
        return false;

    Window focus = 0;
    int revert = 0;
    XGetInputFocus (connection, &focus, &revert);

    // JUCE gives the focus to a small child of its window; walk up to the top level.
    const auto root = DefaultRootWindow (connection);
    bool found = false;

    while (focus != 0 && focus != PointerRoot && focus != root && ! found)
    {
        found = (focus == (Window) window);
        Window parent = 0, rootReturn = 0;
        Window* children = nullptr;
        unsigned int count = 0;

        if (! XQueryTree (connection, focus, &rootReturn, &parent, &children, &count))
            break;

        if (children != nullptr)
            XFree (children);

        focus = parent;
    }

    XCloseDisplay (connection);
    return found;
}

bool VirtualDisplay::click (juce::Point<int> position) const
{
    ChildProcess tool;
    const auto log = juce::File::createTempFile (".xdotool.log");

    // After the click the hand stirs by a pixel, as a hand does. Xlib can take the click off the
    // socket into its own queue during one of the app's round trips, where JUCE only finds it at the
    // next event that arrives; a real pointer always sends one soon, xdotool never does.
    // No --sync on the move: the server takes the move and the click in the order sent, and under
    // load xdotool's wait for the pointer to leave where it was can outlast the click's timeout.
    const auto started = tool.start ({ "/usr/bin/xdotool", "mousemove", juce::String (position.x),
                                       juce::String (position.y), "sleep", "0.05", "click", "1", "sleep", "0.1",
                                       "mousemove_relative", "1", "0" },
                                     { "PATH=/usr/bin:/bin", "DISPLAY=" + displayName }, log);
    const auto code = started ? tool.waitForExit (10000) : -1;
    log.deleteFile();
    return code == 0;
}

static bool runXdotool (const juce::String& displayName, juce::StringArray arguments)
{
    ChildProcess tool;
    const auto log = juce::File::createTempFile (".xdotool.log");
    arguments.insert (0, "/usr/bin/xdotool");
    const auto started = tool.start (arguments, { "PATH=/usr/bin:/bin", "DISPLAY=" + displayName }, log);
    const auto code = started ? tool.waitForExit (10000) : -1;
    log.deleteFile();
    return code == 0;
}

bool VirtualDisplay::type (const juce::String& text, bool asKeys) const
{
    // A key is held for a moment, as a finger holds it, and typing ends with the hand stirring.
    // Xlib can take a press off the socket into its own queue during one of the app's round trips
    // (JUCE's tooltip window asks where the pointer is eight times a second), where JUCE only finds
    // it at the next event that arrives. A person's release or the next motion is that event;
    // xdotool sends press and release together, so both could wait there for good.
    if (asKeys)
        return runXdotool (displayName, { "keydown", text, "sleep", "0.08", "keyup", text });

    // xdotool's type takes every argument after it as text, so the stir is a call of its own.
    return runXdotool (displayName, { "type", "--delay", "20", text })
           && runXdotool (displayName, { "sleep", "0.1", "mousemove_relative", "1", "0", "sleep", "0.05",
                                         "mousemove_relative", "--", "-1", "0" });
}

bool VirtualDisplay::resize (unsigned long window, int width, int height) const
{
    return runXdotool (displayName, { "windowsize", "--sync", juce::String ((juce::int64) window), juce::String (width),
                                      juce::String (height) });
}

bool VirtualDisplay::screenshot (const juce::File& png) const
{
    ChildProcess grab;
    const auto log = juce::File::createTempFile (".import.log");
    png.deleteFile();

    if (! grab.start ({ "/usr/bin/import", "-display", displayName, "-window", "root", png.getFullPathName() },
                      { "PATH=/usr/bin:/bin", "DISPLAY=" + displayName }, log))
        return false;

    const auto code = grab.waitForExit (20000);
    log.deleteFile();
    return code == 0 && png.existsAsFile() && png.getSize() > 0;
}

//==============================================================================
StandaloneApp::StandaloneApp (const VirtualDisplay& d, juce::StringArray environment)
    : display (d), env (std::move (environment))
{
    outputFile = juce::File::createTempFile (".standalone.log");
}

StandaloneApp::~StandaloneApp()
{
    process.stop (5000);
    outputFile.deleteFile();
}

bool StandaloneApp::start()
{
    env.removeString ("DISPLAY", false);

    for (int i = env.size(); --i >= 0;)
        if (env[i].startsWith ("DISPLAY="))
            env.remove (i);

    env.add ("DISPLAY=" + display.name());

    // Without a session bus of its own, libsecret would autolaunch one through X11, holding the
    // test display for seconds and leaving the daemons behind; an address nobody answers keeps
    // the token in memory instead.
    const auto hasBus = std::any_of (env.begin(), env.end(),
                                     [] (const juce::String& e) { return e.startsWith ("DBUS_SESSION_BUS_ADDRESS="); });

    if (! hasBus)
        env.add ("DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/qvtest-bus");

    return process.start ({ QV_STANDALONE_PATH }, env, outputFile);
}

unsigned long StandaloneApp::waitForWindow (int timeoutMs)
{
    pumpUntil ([this]
               {
                   window = display.findWindow (windowTitle());
                   return window != 0 || ! process.isRunning();
               },
               timeoutMs);
    return window;
}

bool StandaloneApp::close()
{
    if (window == 0)
        return false;

    // The standalone window draws its own title bar, with the close button at its right end.
    const auto bounds = display.windowBounds (window);
    if (bounds.isEmpty())
        return false;

    // A click that arrives while the window is still settling can be lost; click again until
    // the process goes away.
    for (int attempt = 0; attempt < 5; ++attempt)
    {
        if (! display.click ({ bounds.getRight() - 17 + attempt % 3, bounds.getY() + 13 + attempt / 3 }))
            return false;

        if (process.waitForExit (2000) != -1 || ! process.isRunning())
            return true;
    }

    return true;
}

juce::String StandaloneApp::output() const
{
    return outputFile.loadFileAsString();
}
} // namespace qvtest

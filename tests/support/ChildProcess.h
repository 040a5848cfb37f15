#pragma once

#include <juce_graphics/juce_graphics.h>

#include <sys/types.h>

namespace qvtest
{
/** A child process started without a shell, with its own environment; killed when destroyed
    if still running. Output goes to a file so that it never blocks the child. */
class ChildProcess
{
public:
    ChildProcess() = default;
    ~ChildProcess();

    bool start (const juce::StringArray& arguments, const juce::StringArray& environment,
                const juce::File& outputFile);

    bool isRunning();

    /** Waits for the exit; the exit code, or -1 when it did not end in time or was killed by a signal. */
    int waitForExit (int timeoutMs);

    void signal (int signalNumber);

    /** SIGTERM, then SIGKILL after graceMs. */
    void stop (int graceMs = 3000);

    pid_t pid() const { return childPid; }

private:
    pid_t childPid = -1;
    int exitCode = -1;
    bool exited = false;

    JUCE_DECLARE_NON_COPYABLE (ChildProcess)
};

/** Runs one test of this test binary, by its full name (a DISABLED_ one, which runs only so), in
    a child process of its own with the given environment and its output in outputFile: the exit
    code, or -1 when it did not end within timeoutMs. For what only a whole process shows: its
    exit, its peak memory. */
int runTestInChildProcess (const juce::String& fullTestName, const juce::StringArray& environment,
                           const juce::File& outputFile, int timeoutMs = 120000);

/** An Xvfb server on a free display number, stopped when destroyed. */
class VirtualDisplay
{
public:
    VirtualDisplay();
    ~VirtualDisplay();

    bool isRunning() const { return displayName.isNotEmpty(); }
    juce::String name() const { return displayName; }

    /** The first top-level window whose title contains the text, or 0. */
    unsigned long findWindow (const juce::String& titlePart) const;

    /** The window's bounds on the screen. */
    juce::Rectangle<int> windowBounds (unsigned long window) const;

    /** True when keys typed now go to the window or one of its children. */
    bool hasKeyboardFocus (unsigned long window) const;

    /** Moves the pointer to a screen position and clicks the left button, as a user would. */
    bool click (juce::Point<int> screenPosition) const;

    /** Types text into the focused window, or presses keys by name ("Return") when asKeys is set. */
    bool type (const juce::String& text, bool asKeys = false) const;

    /** Resizes a top-level window, as a window manager would. */
    bool resize (unsigned long window, int width, int height) const;

    /** Writes a PNG of the whole screen; true when the file was made. */
    bool screenshot (const juce::File& png) const;

private:
    ChildProcess server;
    juce::File logFile;
    juce::String displayName;

    JUCE_DECLARE_NON_COPYABLE (VirtualDisplay)
};

/** The standalone application started on a virtual display with a private environment. */
class StandaloneApp
{
public:
    StandaloneApp (const VirtualDisplay& display, juce::StringArray environment);
    ~StandaloneApp();

    bool start();
    unsigned long waitForWindow (int timeoutMs = 20000);
    /** Clicks the close button of the window's own title bar. */
    bool close();
    int waitForExit (int timeoutMs = 15000) { return process.waitForExit (timeoutMs); }
    bool isRunning() { return process.isRunning(); }
    juce::String output() const;
    pid_t pid() const { return process.pid(); }

    static const char* windowTitle() { return "Corvane Transcription Plugin"; }

private:
    const VirtualDisplay& display;
    juce::StringArray env;
    ChildProcess process;
    juce::File outputFile;
    unsigned long window = 0;
};
} // namespace qvtest

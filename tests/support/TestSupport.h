#pragma once

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <map>
#include <optional>
#include <thread>

namespace qvtest
{
/** Runs the message loop until condition() holds or timeoutMs passes; returns condition(). */
bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = 30000);

/** Runs the message loop for about the given time (to let unwanted messages show up). */
void pumpFor (int milliseconds);

/** A thread of a test, asked to stop and joined when this goes, on every path out of the test
    (an ASSERT returns early): a failure then fails one test instead of ending the binary. */
class JoiningThread
{
public:
    /** Runs body on a new thread; the flag it is given turns true when it should stop. */
    explicit JoiningThread (std::function<void (const std::atomic<bool>& stopRequested)> body);
    ~JoiningThread();

    /** Asks the body to stop and waits for it to return. */
    void stop();

private:
    std::atomic<bool> stopRequested{false};
    std::thread thread;

    JUCE_DECLARE_NON_COPYABLE (JoiningThread)
};

/** Sets an environment variable for the life of this object. */
class ScopedEnv
{
public:
    ScopedEnv (const char* name, const std::optional<juce::String>& value);
    ~ScopedEnv();

private:
    juce::String name;
    std::optional<juce::String> previous;

    JUCE_DECLARE_NON_COPYABLE (ScopedEnv)
};

/** A private HOME with its own XDG folders (a private XDG_RUNTIME_DIR too) and TMPDIR for one
    test, removed afterwards.
    QV_HUB_URL is cleared unless the test sets it. Make it before anything logs: the log
    writer keeps the path it finds first. */
class TempHome
{
public:
    TempHome();
    ~TempHome();

    juce::File home() const { return root; }
    juce::File configDir() const { return root.getChildFile (".config"); }
    juce::File stateDir() const { return root.getChildFile (".local/state"); }
    juce::File tempDir() const { return root.getChildFile ("tmp"); }
    juce::File runtimeDir() const { return root.getChildFile ("run"); }
    juce::File logFile() const { return stateDir().getChildFile ("Corvane/corvane.log"); }

    /** The log's lines (time stamps included), empty when there is no log yet. */
    juce::StringArray logLines() const;

    /** How many log lines contain the text. */
    int countLogLines (const juce::String& text) const;

    /** The environment as "NAME=value" strings, for a child process. */
    juce::StringArray environment() const;

private:
    juce::File root;
    std::vector<std::unique_ptr<ScopedEnv>> saved;

    JUCE_DECLARE_NON_COPYABLE (TempHome)
};

/** A file under tests/fixtures. */
inline juce::File fixture (const char* relativePath)
{
    return juce::File (QV_TEST_FIXTURES_DIR).getChildFile (relativePath);
}

/** A named pipe (FIFO) made at file: nobody writes to it, so opening it for reading waits. */
juce::File makeFifo (const juce::File& file);

/** Makes the default ALSA device of a process run in that home write into a named pipe, returned:
    opening the device waits until someone opens the pipe to read, and writing waits while the
    reader reads nothing, as on a sound card that another program holds. */
juce::File makeBusyDefaultAlsaDevice (const TempHome& home);

/** How long the step took to run, in milliseconds. */
juce::int64 millisecondsFor (const std::function<void()>& step);

/** How many threads of this process carry the name, as the kernel keeps it (its first 15 bytes). */
int countThreadsNamed (const juce::String& name);

/** A tone of the given frequencies (one after another), mono, written as a 16-bit WAV. */
juce::File writeToneWav (const juce::File& file, const std::vector<std::pair<double, double>>& hzAndSeconds,
                         double sampleRate = 44100.0);
} // namespace qvtest

/*
 * Gives tests the plumbing they share: running the message loop while waiting, threads that stop
 * and join themselves, a private home folder, named pipes, timing, thread counts and generated
 * tones. TempHome builds its folder tree first and then points the process at it through a list of
 * ScopedEnv objects, which put the old values back when it goes. The waiting helpers run JUCE's
 * message loop themselves, so they belong on the message thread.
 */
#include "tests/support/TestSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

extern char** environ;

namespace qvtest
{
bool pumpUntil (const std::function<bool()>& condition, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

    // The condition is tested before any message is dispatched, so one that already holds returns
    // at once.
    while (! condition())
    {
        // Asked once more after the deadline, so a condition that came true since the last test
        // still counts.
        if (juce::Time::getMillisecondCounterHiRes() > deadline)
            return condition();

        // Short slices of 5 ms bound how long a condition that has come true goes unnoticed.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    return true;
}

void pumpFor (int milliseconds)
{
    // The condition never holds, so the loop runs for the whole time and the false result means
    // nothing.
    pumpUntil ([] { return false; }, milliseconds);
}

// The thread may start running body before this constructor returns. That works because
// stopRequested is declared before thread in the class and so is initialised first; keep that
// order.
JoiningThread::JoiningThread (std::function<void (const std::atomic<bool>&)> body)
    : thread ([this, run = std::move (body)] { run (stopRequested); })
{
}

JoiningThread::~JoiningThread() { stop(); }

void JoiningThread::stop()
{
    // The flag must be set before the join, since a body that loops until it is asked to stop
    // would otherwise never return.
    stopRequested = true;

    // After the first join the thread is no longer joinable, so a test may call stop() and the
    // destructor can call it again.
    if (thread.joinable())
        thread.join();
}

ScopedEnv::ScopedEnv (const char* n, const std::optional<juce::String>& value) : name (n)
{
    // The old value is copied before the variable changes, because setenv may invalidate the
    // pointer getenv gave. An unset variable leaves previous without a value, which differs from
    // one set to an empty string.
    if (const auto* old = std::getenv (n))
        previous = juce::String::fromUTF8 (old);

    if (value.has_value())
        ::setenv (n, value->toRawUTF8(), 1);
    else
        ::unsetenv (n);
}

ScopedEnv::~ScopedEnv()
{
    if (previous.has_value())
        ::setenv (name.toRawUTF8(), previous->toRawUTF8(), 1);
    else
        ::unsetenv (name.toRawUTF8());
}

TempHome::TempHome()
{
    // Tests run in parallel processes: the name must be unique without a check-then-create race.
    const auto base = juce::File::getSpecialLocation (juce::File::tempDirectory);

    // mkdir fails when the name is taken, and the loop then draws another random number. The
    // process id keeps parallel processes apart, the random part several homes of one process.
    do
        root = base.getChildFile ("qvtest-home-" + juce::String (::getpid()) + "-"
                                  + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
    while (::mkdir (root.getFullPathName().toRawUTF8(), 0700) != 0);

    for (auto dir : { configDir(), stateDir(), tempDir(), root.getChildFile (".local/share"), root.getChildFile (".cache") })
        dir.createDirectory();

    // As a login manager makes it: ours and private.
    ::mkdir (runtimeDir().getFullPathName().toRawUTF8(), 0700);

    const auto path = [] (const juce::File& f) { return std::optional<juce::String> (f.getFullPathName()); };

    // Each entry changes the environment as it is constructed and keeps the value it replaced.
    saved.push_back (std::make_unique<ScopedEnv> ("HOME", path (root)));
    saved.push_back (std::make_unique<ScopedEnv> ("XDG_CONFIG_HOME", path (configDir())));
    saved.push_back (std::make_unique<ScopedEnv> ("XDG_STATE_HOME", path (stateDir())));
    saved.push_back (std::make_unique<ScopedEnv> ("XDG_DATA_HOME", path (root.getChildFile (".local/share"))));
    saved.push_back (std::make_unique<ScopedEnv> ("XDG_CACHE_HOME", path (root.getChildFile (".cache"))));
    saved.push_back (std::make_unique<ScopedEnv> ("TMPDIR", path (tempDir())));
    saved.push_back (std::make_unique<ScopedEnv> ("XDG_RUNTIME_DIR", path (runtimeDir())));
    saved.push_back (std::make_unique<ScopedEnv> ("QV_HUB_URL", std::nullopt));
}

TempHome::~TempHome()
{
    // Restore in reverse order, then remove the folder.
    while (! saved.empty())
        saved.pop_back();

    // By now the variables no longer point into the folder.
    root.deleteRecursively();
}

juce::StringArray TempHome::logLines() const
{
    juce::StringArray lines;

    if (logFile().existsAsFile())
        lines.addLines (logFile().loadFileAsString());

    // Lines of white space alone are dropped too.
    lines.removeEmptyStrings();
    return lines;
}

int TempHome::countLogLines (const juce::String& text) const
{
    int n = 0;

    // A line holding the text twice counts once, and case matters.
    for (const auto& line : logLines())
        n += line.contains (text) ? 1 : 0;

    return n;
}

juce::StringArray TempHome::environment() const
{
    juce::StringArray env;

    // environ ends with a null pointer. Changes made through ScopedEnv so far are included.
    for (auto** e = environ; *e != nullptr; ++e)
        env.add (juce::String::fromUTF8 (*e));

    return env;
}

juce::File makeFifo (const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    // mkfifo also fails when something already exists at the path; an invalid File tells the
    // caller.
    return ::mkfifo (file.getFullPathName().toRawUTF8(), 0600) == 0 ? file : juce::File();
}

juce::File makeBusyDefaultAlsaDevice (const TempHome& home)
{
    const auto fifo = makeFifo (home.home().getChildFile ("out.fifo"));

    if (fifo == juce::File())
        return {};

    // The exclamation mark replaces ALSA's own default device instead of merging with it. Samples
    // go to the pipe, while the null slave needs no hardware.
    const auto config = "pcm.!default { type file slave.pcm \"null\" file \"" + fifo.getFullPathName() +
                        "\" format \"raw\" }\n";
    return home.home().getChildFile (".asoundrc").replaceWithText (config) ? fifo : juce::File();
}

juce::int64 millisecondsFor (const std::function<void()>& step)
{
    const auto started = juce::Time::currentTimeMillis();
    step();
    return juce::Time::currentTimeMillis() - started;
}

int countThreadsNamed (const juce::String& name)
{
    // The name is cut by bytes as the kernel does it: "JUCE Message Thread" is compared as "JUCE
    // Message Th".
    const auto kept = juce::String::fromUTF8 (name.toRawUTF8(), juce::jmin (15, (int) name.getNumBytesAsUTF8()));
    int count = 0;

    // Each folder here is one thread. One that ends before its comm is read yields an empty string
    // and does not match.
    for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
        if (task.getChildFile ("comm").loadFileAsString().trimEnd() == kept)
            ++count;

    return count;
}

juce::File writeToneWav (const juce::File& file, const std::vector<std::pair<double, double>>& hzAndSeconds,
                         double sampleRate)
{
    file.getParentDirectory().createDirectory();
    // FileOutputStream appends to an existing file, so an old one has to go first.
    file.deleteFile();

    juce::AudioBuffer<float> buffer;
    int total = 0;

    // Each length is rounded down by itself, exactly as in the writing loop below, so the offsets
    // end at total.
    for (const auto& [hz, seconds] : hzAndSeconds)
        total += (int) (seconds * sampleRate);

    buffer.setSize (1, total);
    buffer.clear();

    int offset = 0;

    for (const auto& [hz, seconds] : hzAndSeconds)
    {
        const auto count = (int) (seconds * sampleRate);

        // The sine restarts at phase zero for each tone, peaking at half of full scale. A
        // frequency of 0 gives silence.
        for (int i = 0; i < count; ++i)
            buffer.setSample (0, offset + i,
                              hz > 0.0 ? 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * hz * i / sampleRate) : 0.0f);

        offset += count;
    }

    juce::WavAudioFormat wav;
    // The writer owns the stream. Its destruction on return completes the file before the caller
    // uses it.
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file),
                                                                          sampleRate, 1, 16, {}, 0));
    if (writer != nullptr)
        writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());

    return file;
}
} // namespace qvtest

#include "core/PendingInputStore.h"

#include "core/AudioFormats.h"
#include "core/Log.h"
#include "core/Utf8Text.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <optional>

#include <sys/types.h>
#include <unistd.h>

namespace qv
{
namespace
{
struct ThreadSample
{
    bool runnable = false; // running, or waiting for a processor
    juce::int64 processorMs = 0;
};

/** The thread's state and the processor time it has had, from /proc; nothing when unreadable. */
std::optional<ThreadSample> sampleThread (pid_t tid)
{
    const auto stat = juce::File ("/proc/self/task/" + juce::String (tid) + "/stat").loadFileAsString();

    // "tid (name) state ppid ...": the name may hold anything, so fields count from its end.
    const auto fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false).trim(), " ", {});

    if (fields.size() < 13)
        return std::nullopt;

    const auto ticksPerSecond = ::sysconf (_SC_CLK_TCK);
    const auto ticks = fields[11].getLargeIntValue() + fields[12].getLargeIntValue(); // user, system

    return ThreadSample{fields[0] == "R", ticksPerSecond > 0 ? ticks * 1000 / ticksPerSecond : 0};
}
} // namespace

/** What the store watches of its probe, shared with the probe's thread. */
struct PendingInputStore::ProbeProgress
{
    std::atomic<juce::int64> bytesRead{0};
    std::atomic<pid_t> tid{0}; // once the probe runs
};

PendingInputStore::PendingInputStore() = default;

PendingInputStore::~PendingInputStore()
{
    stopTimer();
    probe.reset(); // a probe stuck in a reader is let go after a short wait
    masterReference.clear();
}

void PendingInputStore::deleteHeldCapture (const juce::File& keep)
{
    // Handing the held capture in again must not destroy it.
    if (hasPending && pending.source == PendingInput::Source::trackCapture && pending.file != juce::File() &&
        pending.file != keep)
        pending.file.deleteFile();
}

void PendingInputStore::leaveProbe()
{
    stopTimer();

    // A probe of an earlier input is of no use now, and the message thread waits for none.
    if (probe != nullptr)
    {
        probe->stop();
        probe->leave (0);
        probe.reset();
    }
}

void PendingInputStore::set (const juce::File& file, const juce::String& title, PendingInput::Source source)
{
    deleteHeldCapture (file);

    pending = {};
    pending.file = file;
    pending.title = validatedText (title); // a file name on disk is bytes, not always UTF-8
    pending.source = source;
    hasPending = true;

    const auto jobGeneration = ++generation;
    measuring = true;

    leaveProbe();
    progress = std::make_shared<ProbeProgress>();
    bytesReadBefore = 0;
    processorMsBefore = 0;
    stalledMs = 0;
    lastCheckMs = juce::Time::getMillisecondCounter();

    probe = std::make_unique<BoundedWorker> (
        "QV Input Probe",
        [weak = juce::WeakReference<PendingInputStore> (this), jobGeneration, file, progress = progress]
        {
            progress->tid = ::gettid();
            auto outcome = Measurement::unreadable;
            double rate = 0.0, seconds = 0.0;
            int channels = 0;

            // A pipe or a device is unreadable, whatever its name says.
            if (isRegularFile (file))
            {
                juce::AudioFormatManager formats;
                registerAudioFormats (formats);

                if (const auto reader = createInputReader (formats, file, &progress->bytesRead);
                    reader != nullptr && reader->sampleRate > 0.0)
                {
                    outcome = Measurement::measured;
                    rate = reader->sampleRate;
                    seconds = knownDurationSeconds (*reader);
                    channels = (int) reader->numChannels;
                }
                else if (!hasReaderFor (file))
                {
                    outcome = Measurement::noReaderHere;
                }
            }

            // A probe stopped for a newer input or for teardown has nothing to say.
            if (readingShouldStop())
                return;

            juce::MessageManager::callAsync (
                [weak, jobGeneration, outcome, rate, seconds, channels]
                {
                    if (auto* store = weak.get())
                        store->applyMeasurement (jobGeneration, outcome, rate, seconds, channels);
                });
        });

    startTimer (250);
}

void PendingInputStore::timerCallback()
{
    if (probe == nullptr || probe->hasFinished())
    {
        // Its answer, if any, is on its way.
        leaveProbe();
        return;
    }

    const auto now = juce::Time::getMillisecondCounter();
    const auto elapsedMs = (juce::int64) (now - lastCheckMs);
    lastCheckMs = now;

    // Time the probe spends blocked counts in full; while it could run, only the processor time
    // it got counts, so that one waiting its turn on a machine others keep busy is not stuck.
    juce::int64 stalledNowMs = 0; // a probe not yet started is not stuck either

    if (const auto tid = progress->tid.load(); tid != 0)
    {
        const auto sample = sampleThread (tid);
        stalledNowMs = sample.has_value() && sample->runnable ? sample->processorMs - processorMsBefore : elapsedMs;

        if (sample.has_value())
            processorMsBefore = sample->processorMs;
    }

    if (const auto read = progress->bytesRead.load(); read != bytesReadBefore)
    {
        bytesReadBefore = read;
        stalledMs = 0;
        return;
    }

    stalledMs += juce::jmax ((juce::int64) 0, stalledNowMs);

    if (stalledMs < stallLimitMs)
        return;

    logMessage ("input: the probe read nothing of (" +
                sanitiseForLog (pending.file.getFileExtension().trimCharactersAtStart (".").toLowerCase(), 16) +
                ") for " + juce::String (stallLimitMs / 1000) + " s - taken as unreadable");
    leaveProbe();

    // Whatever the stuck probe may still say comes too late.
    applyMeasurement (++generation, Measurement::unreadable, 0.0, 0.0, 0);
}

void PendingInputStore::applyMeasurement (int forGeneration, Measurement outcome, double rate, double seconds,
                                          int channels)
{
    if (forGeneration != generation || !hasPending)
        return;

    measuring = false;
    tellMeasurement (outcome, rate, seconds, channels);

    if (onAnswered)
        onAnswered();
}

void PendingInputStore::tellMeasurement (Measurement outcome, double rate, double seconds, int channels)
{
    const auto ok = outcome == Measurement::measured;
    pending.probedOk = ok;
    pending.durationSeconds = seconds;
    pending.sampleRate = rate;
    pending.numChannels = channels;

    if (outcome == Measurement::noReaderHere)
    {
        logMessage ("input: no reader here for (" +
                    sanitiseForLog (pending.file.getFileExtension().trimCharactersAtStart (".").toLowerCase(), 16) +
                    "), held with an unknown length for the service");
        return;
    }

    if (!ok)
    {
        if (onUnreadable)
            onUnreadable();

        return;
    }

    if (pending.source == PendingInput::Source::droppedFile)
        logMessage ("input: dropped (" + juce::String (juce::roundToInt (seconds)) + "s, " +
                    sanitiseForLog (pending.file.getFileExtension().trimCharactersAtStart (".").toLowerCase(), 16) +
                    ", " + juce::String (juce::roundToInt (rate)) + " Hz)");

    if (onChanged)
        onChanged();
}

void PendingInputStore::setYoutube (const juce::String& youtubeUrl, const juce::String& title, int durationSeconds)
{
    deleteHeldCapture();

    pending = {};
    pending.youtubeUrl = youtubeUrl;
    pending.title = title;
    pending.source = PendingInput::Source::youtubeLink;
    pending.probedOk = durationSeconds > 0;
    pending.durationSeconds = (double) durationSeconds;
    hasPending = true;
    ++generation;
    measuring = false;
    leaveProbe();
}

void PendingInputStore::release()
{
    pending = {};
    hasPending = false;
    ++generation;
    measuring = false;
    leaveProbe();
}

void PendingInputStore::clear()
{
    deleteHeldCapture();
    release();
}
} // namespace qv

#include "core/PendingInputStore.h"

#include "core/AudioFormats.h"
#include "core/Log.h"
#include "core/Utf8Text.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

namespace qv
{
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

    leaveProbe();
    probeBytesRead = std::make_shared<std::atomic<juce::int64>> (0);
    bytesReadBefore = 0;
    lastProgressMs = juce::Time::getMillisecondCounter();

    probe = std::make_unique<BoundedWorker> (
        "QV Input Probe",
        [weak = juce::WeakReference<PendingInputStore> (this), jobGeneration, file, bytesRead = probeBytesRead]
        {
            auto outcome = Measurement::unreadable;
            double rate = 0.0, seconds = 0.0;
            int channels = 0;

            // A pipe or a device is unreadable, whatever its name says.
            if (isRegularFile (file))
            {
                juce::AudioFormatManager formats;
                registerAudioFormats (formats);

                if (const auto reader = createInputReader (formats, file, bytesRead.get());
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

    if (const auto read = probeBytesRead->load(); read != bytesReadBefore)
    {
        bytesReadBefore = read;
        lastProgressMs = now;
        return;
    }

    if (now - lastProgressMs < (juce::uint32) stallLimitMs)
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
    leaveProbe();
}

void PendingInputStore::release()
{
    pending = {};
    hasPending = false;
    ++generation;
    leaveProbe();
}

void PendingInputStore::clear()
{
    deleteHeldCapture();
    release();
}
} // namespace qv

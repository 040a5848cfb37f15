#pragma once

#include "core/BoundedWorker.h"

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>

namespace qv
{
/** The input the user chose for the next transcription. */
struct PendingInput
{
    enum class Source : int
    {
        droppedFile = 0,
        trackCapture = 1, // a capture file that the store owns and deletes
        youtubeLink = 2
    };

    juce::File file;
    juce::String youtubeUrl;
    juce::String title;
    Source source = Source::droppedFile;
    bool probedOk = false;
    double durationSeconds = 0.0;
    double sampleRate = 0.0;
    int numChannels = 0;
};

/** Holds the chosen input for the processor's life and measures a file's audio on a worker.

    Message thread only. A measurement answers on the message thread and is dropped when the
    store is gone or the held input has changed since it was asked for. */
class PendingInputStore : private juce::Timer
{
public:
    PendingInputStore();
    ~PendingInputStore() override;

    /** A probe that reads nothing from its file for this long counts as failing on it: the file
        is unreadable, and the probe is let go. One that reads on, however slowly, is left to
        finish (counting an hour of Opus takes seconds), and time it spends waiting for a processor
        that others keep busy does not count. */
    static constexpr int stallLimitMs = 5000;

    /** Called on the message thread after a successful measurement. */
    std::function<void()> onChanged;

    /** Called on the message thread when no reader of ours opens the held file, or the probe
        reads nothing of it for stallLimitMs; the input stays held, and the caller decides what
        to say. A file read without a known length is no such
        file, nor is one that only a reader missing here could open (FFmpeg's types without its
        libraries): that stays held unmeasured, for the service to decode. */
    std::function<void()> onUnreadable;

    /** Called on the message thread once the probe of the held file has answered, whatever its
        answer, after onChanged or onUnreadable. */
    std::function<void()> onAnswered;

    /** The held file's probe has not answered yet: nothing may read the file for a run before it
        has, since a file whose reads hang would hang there too, where nothing gives it up. */
    bool isMeasuring() const noexcept { return measuring; }

    void set (const juce::File& file, const juce::String& title, PendingInput::Source source);
    void setYoutube (const juce::String& youtubeUrl, const juce::String& title, int durationSeconds);

    /** Lets go of the input without deleting anything: a transcription has taken it over. */
    void release();

    /** Forgets the input, deleting it when it is a track capture. */
    void clear();

    PendingInput pending;
    bool hasPending = false;

private:
    void deleteHeldCapture (const juce::File& keep = {});
    enum class Measurement
    {
        measured,
        unreadable,  // a reader for the file's kind is here and fails on it
        noReaderHere // only a reader missing here could open it
    };

    void applyMeasurement (int forGeneration, Measurement outcome, double rate, double seconds, int channels);
    void tellMeasurement (Measurement outcome, double rate, double seconds, int channels);
    void leaveProbe();
    void timerCallback() override;

    struct ProbeProgress;

    int generation = 0;
    bool measuring = false;
    std::unique_ptr<BoundedWorker> probe;
    std::shared_ptr<ProbeProgress> progress;
    juce::int64 bytesReadBefore = 0, processorMsBefore = 0;
    juce::uint32 lastCheckMs = 0;
    juce::int64 stalledMs = 0;

    JUCE_DECLARE_WEAK_REFERENCEABLE (PendingInputStore)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PendingInputStore)
};
} // namespace qv

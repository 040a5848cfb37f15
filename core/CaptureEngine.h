#pragma once

#include "core/BoundedWorker.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <functional>
#include <memory>

namespace qv
{
enum class CaptureState : int
{
    idle = 0,
    armed = 1,
    capturing = 2,
    stopRequested = 3
};

/** Records the host track into a 16-bit mono WAV file while the host plays.

    The audio thread mixes each block to mono into a lock-free ring; the writer thread
    "QV Capture Writer" drains the ring into the file and, when the capture ends, finalises it
    and reports to the message thread through onFinished or onError.

    The file may sit on a stalled disk, so the engine never waits for its writer beyond
    BoundedWorker's bound: a writer left behind holds the ring, the file and the state it reports
    itself, and finishes alone. Left by a cancel, it deletes its file; left by the engine going,
    it closes the file whole. */
class CaptureEngine
{
public:
    static constexpr int ringCapacity = 1536000;
    static constexpr double maxSeconds = 600.0;
    static constexpr double minimumSeconds = 2.0;
    static constexpr float startThreshold = 0.001f;

    CaptureEngine();
    ~CaptureEngine();

    /** Message thread: a finished capture of at least two seconds. */
    std::function<void (juce::File file, double seconds, bool hadOverruns)> onFinished;

    /** Message thread: a user-facing failure text. A write that fails says so at once and stops
        the capture; what was written whole is then still reported through onFinished when it
        is long enough to use. */
    std::function<void (juce::String message)> onError;

    /** Writer thread, before each write to the file; tests hold it there to stand for a stalled
        disk. Set it before arming. */
    std::function<void()> beforeEachWrite;

    /** Host preparation; abandons a running capture when the rate or the block size changes. */
    void prepare (double newSampleRate, int newBlockSize);

    /** Audio thread: the capture step of one processed block. */
    void pushBlock (const juce::AudioBuffer<float>& buffer, bool hostPlaying) noexcept;

    /** Starts a capture; does nothing while a writer left by a cancel is still busy. */
    void arm();
    void stop();
    void cancel();

    CaptureState getState() const noexcept { return (CaptureState) state.load(); }

private:
    struct Shared;

    const std::shared_ptr<Shared> shared;

public:
    // Read by the capture card without locks; written only by the engine. The state and the
    // overruns live with the writer, which reads them and may outlive the engine.
    std::atomic<int>& state;
    std::atomic<float> level{0.0f};
    std::atomic<juce::int64> capturedSamples{0};
    std::atomic<int>& overruns;
    std::atomic<double> sampleRate{0.0};

    /** The file of the current capture, until its onFinished has been called; empty when none. */
    juce::File getFile() const;

    /** Deletes this engine's capture files other than those in keep and the current capture's. */
    void deleteCapturesExcept (const juce::Array<juce::File>& keep);

    /** Deletes all of this engine's capture files, the current one too. */
    void deleteAllCaptures();

    /** "capture-<time>.wav" in folder, or the first free "capture-<time>(n).wav", n from 2. */
    static juce::File chooseCaptureFile (const juce::File& folder, juce::Time armedAt);

private:
    void dispatchError (const juce::String& message);
    static float peakOf (const juce::AudioBuffer<float>& buffer) noexcept;

    int blockSize = 0;
    std::atomic<juce::int64> maxSamples{0};

    // Set while the audio thread is inside pushBlock, so that arm never resets the ring under it.
    std::atomic<bool> producing{false};

    std::unique_ptr<BoundedWorker> writerThread; // of the current or last capture

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CaptureEngine)
};
} // namespace qv

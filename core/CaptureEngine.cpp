#include "core/CaptureEngine.h"

#include "core/CaptureFolder.h"
#include "core/Log.h"

#include <juce_events/juce_events.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

namespace qv
{
namespace
{
constexpr int drainBatch = 4096;
constexpr int writerWaitMs = 50;

// Mono average of buffer's samples [sourceStart, sourceStart + count) into dest.
void mixToMono (const juce::AudioBuffer<float>& buffer, bool knownSilent, int sourceStart, float* dest,
                int count) noexcept
{
    if (count <= 0)
        return;

    if (knownSilent)
    {
        juce::FloatVectorOperations::clear (dest, count);
        return;
    }

    const int numChannels = buffer.getNumChannels();
    const float gain = 1.0f / (float) numChannels;

    juce::FloatVectorOperations::copyWithMultiply (dest, buffer.getReadPointer (0, sourceStart), gain, count);

    for (int channel = 1; channel < numChannels; ++channel)
        juce::FloatVectorOperations::addWithMultiply (dest, buffer.getReadPointer (channel, sourceStart), gain, count);
}

struct ProducerMark
{
    explicit ProducerMark (std::atomic<bool>& f) noexcept : flag (f) { flag.store (true); }
    ~ProducerMark() { flag.store (false); }
    std::atomic<bool>& flag;
};
} // namespace

/** What a capture's writer thread holds with the engine: all it touches, so that a writer left
    behind by a cancel or by the engine going finishes alone. */
struct CaptureEngine::Shared
{
    explicit Shared (CaptureEngine& engine) : owner (engine) {}

    /** The writer thread: drains the ring into the file until the capture ends, then finalises,
        deletes or closes the file as the end asks. */
    void write();

    /** Has the writer look at once at what changed, instead of at its next round. */
    void wake();

    void drain();
    void failWrite();
    void finalize (const juce::File& target);
    void closeWriter();
    void report (std::function<void (CaptureEngine&)> call);
    void reportError (const juce::String& message);

    juce::File currentFile() const
    {
        const std::lock_guard<std::mutex> guard (fileLock);
        return file;
    }

    void setFile (const juce::File& newFile)
    {
        const std::lock_guard<std::mutex> guard (fileLock);
        file = newFile;
    }

    /** Ended by a cancel: its file is to go, its reports too. */
    bool isCancelled() const { return cancelled.load(); }

    /** Ended by the engine going: its file is closed whole. */
    static bool ownerIsGoing() { return BoundedWorker::currentWorkShouldStop(); }

    // Held by a writer left behind too, so that no other instance clears the folder under it;
    // declared first, so that it goes after the writer has closed its file.
    CaptureFolder folder;

    std::atomic<int> state{(int) CaptureState::idle};
    std::atomic<int> overruns{0};

    juce::AbstractFifo fifo{ringCapacity};
    std::vector<float> ring; // made at the first arm, off the audio thread

    // Set by arm before the writer thread starts; touched only by that thread until it ends.
    std::unique_ptr<juce::AudioFormatWriter> writer;
    std::function<void()> beforeEachWrite;
    double rate = 0.0;
    juce::int64 headerBytes = 0;

    std::atomic<juce::int64> writtenSamples{0};
    std::atomic<bool> writeFailed{false};
    std::atomic<bool> cancelled{false};
    std::atomic<int> captureGeneration{0};

    // Reports reach the engine only on the message thread, and only while it lives.
    CaptureEngine& owner;
    const std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);

private:
    mutable std::mutex fileLock; // never held across a file operation
    juce::File file;

    std::mutex wakeLock;
    std::condition_variable woken;
    bool wakeAsked = false; // guarded by wakeLock

    JUCE_DECLARE_NON_COPYABLE (Shared)
};

CaptureEngine::CaptureEngine()
    : shared (std::make_shared<Shared> (*this)), state (shared->state), overruns (shared->overruns)
{
}

CaptureEngine::~CaptureEngine()
{
    shared->alive->store (false);

    // Never a kill: a writer stuck on a stalled disk is left to close its file when the disk answers.
    if (writerThread != nullptr)
    {
        writerThread->stop();
        shared->wake();
        writerThread.reset();
    }
}

//==============================================================================
void CaptureEngine::prepare (double newSampleRate, int newBlockSize)
{
    if (newSampleRate == sampleRate.load() && newBlockSize == blockSize)
        return;

    if (getState() != CaptureState::idle)
        cancel();

    sampleRate = newSampleRate;
    blockSize = newBlockSize;
}

float CaptureEngine::peakOf (const juce::AudioBuffer<float>& buffer) noexcept
{
    float peak = 0.0f;

    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        const auto range =
            juce::FloatVectorOperations::findMinAndMax (buffer.getReadPointer (channel), buffer.getNumSamples());
        peak = juce::jmax (peak, std::abs (range.getStart()), std::abs (range.getEnd()));
    }

    return peak;
}

void CaptureEngine::pushBlock (const juce::AudioBuffer<float>& buffer, bool hostPlaying) noexcept
{
    const ProducerMark mark (producing);

    auto current = state.load();

    if (current != (int) CaptureState::armed && current != (int) CaptureState::capturing)
        return;

    const int numChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();
    const bool knownSilent = buffer.hasBeenCleared();
    float peak = 0.0f;

    if (current == (int) CaptureState::armed)
    {
        if (!hostPlaying || numChannels < 1 || numSamples < 1 || knownSilent)
            return;

        peak = peakOf (buffer);

        // A cancel may have come in since the state was read: then the capture must not start.
        if (peak <= startThreshold || !state.compare_exchange_strong (current, (int) CaptureState::capturing))
            return;
    }
    else
    {
        if (!hostPlaying)
        {
            state.compare_exchange_strong (current, (int) CaptureState::stopRequested);
            return;
        }

        if (numChannels < 1 || numSamples < 1)
            return;

        peak = knownSilent ? 0.0f : peakOf (buffer);
    }

    level = peak;

    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    shared->fifo.prepareToWrite (numSamples, start1, size1, start2, size2);
    mixToMono (buffer, knownSilent, 0, shared->ring.data() + start1, size1);
    mixToMono (buffer, knownSilent, size1, shared->ring.data() + start2, size2);

    const int written = size1 + size2;
    shared->fifo.finishedWrite (written);

    if (written < numSamples)
        ++overruns;

    const auto total = capturedSamples.fetch_add (written) + written;

    if (total >= maxSamples.load())
    {
        auto expected = (int) CaptureState::capturing;
        state.compare_exchange_strong (expected, (int) CaptureState::stopRequested);
    }
}

//==============================================================================
juce::File CaptureEngine::chooseCaptureFile (const juce::File& folder, juce::Time armedAt)
{
    const auto base = "capture-" + armedAt.formatted ("%Y-%m-%d %H.%M.%S");
    auto candidate = folder.getChildFile (base + ".wav");

    for (int n = 2; candidate.exists(); ++n)
        candidate = folder.getChildFile (base + "(" + juce::String (n) + ").wav");

    return candidate;
}

juce::File CaptureEngine::getFile() const { return shared->currentFile(); }

void CaptureEngine::deleteCapturesExcept (const juce::Array<juce::File>& keep)
{
    auto kept = keep;
    kept.add (shared->currentFile());
    shared->folder.deleteAllExcept (kept);
}

void CaptureEngine::deleteAllCaptures() { shared->folder.deleteAllExcept ({}); }

void CaptureEngine::arm()
{
    const auto rate = sampleRate.load();

    if (getState() != CaptureState::idle || rate <= 0.0)
        return;

    // The last capture's writer has ended, or is ending; one left by a cancel still holds the ring.
    if (writerThread != nullptr && !writerThread->hasFinished() &&
        !writerThread->leave (BoundedWorker::departureWaitMs))
        return;

    writerThread.reset();

    // A block that read the state before a cancel may still be writing into the ring.
    while (producing.load())
        std::this_thread::yield();

    // The ring is made at the first arm, here off the audio thread, which touches it only once
    // armed: an instance that never captures keeps no six megabytes of it.
    if (shared->ring.size() != (size_t) ringCapacity)
        shared->ring.resize ((size_t) ringCapacity, 0.0f);

    capturedSamples = 0;
    level = 0.0f;
    overruns = 0;
    shared->cancelled = false;
    shared->writtenSamples = 0;
    shared->writeFailed = false;
    shared->fifo.reset();
    ++shared->captureGeneration;

    // A failed arm leaves no file behind, not even the previous capture's name.
    shared->setFile ({});

    const auto folder = shared->folder.get();
    const auto chosen =
        folder != juce::File() ? chooseCaptureFile (folder, juce::Time::getCurrentTime()) : juce::File();

    std::unique_ptr<juce::FileOutputStream> stream;

    if (chosen != juce::File())
        stream = std::make_unique<juce::FileOutputStream> (chosen, 0);

    if (stream == nullptr || stream->failedToOpen())
    {
        stream.reset();

        if (chosen != juce::File())
            chosen.deleteFile();

        dispatchError ("Could not create the capture file");
        return;
    }

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> newWriter (wav.createWriterFor (stream.get(), rate, 1, 16, {}, 0));

    if (newWriter == nullptr)
    {
        stream.reset();
        chosen.deleteFile();
        dispatchError ("Could not create the WAV writer");
        return;
    }

    // Unbuffered, each write reaches the file or fails then: a buffer's failure would show only
    // at the close, with the samples it held already counted as written.
    shared->headerBytes = stream->getPosition();
    stream.release(); // now owned by the writer

    shared->setFile (chosen);
    shared->writer = std::move (newWriter);
    shared->beforeEachWrite = beforeEachWrite;
    shared->rate = rate;

    maxSamples = (juce::int64) (maxSeconds * rate);
    logMessage ("capture: armed (sr=" + juce::String (juce::roundToInt (rate)) + " Hz)");

    state = (int) CaptureState::armed;
    writerThread = std::make_unique<BoundedWorker> ("QV Capture Writer", [writing = shared] { writing->write(); });
}

void CaptureEngine::stop()
{
    auto expected = (int) CaptureState::capturing;

    if (!state.compare_exchange_strong (expected, (int) CaptureState::stopRequested))
        return;

    logMessage ("capture: stop requested");
    shared->wake();
}

void CaptureEngine::cancel()
{
    if (getState() == CaptureState::idle)
        return;

    logMessage ("capture: canceled");
    shared->cancelled = true;
    state = (int) CaptureState::idle;

    const auto file = shared->currentFile();
    shared->setFile ({});
    shared->wake();

    // A writer let go here deletes the file itself, once the disk lets it.
    if (writerThread != nullptr && !writerThread->leave (BoundedWorker::departureWaitMs))
        return;

    if (file != juce::File())
        file.deleteFile();
}

void CaptureEngine::dispatchError (const juce::String& message) { shared->reportError (message); }

//==============================================================================
void CaptureEngine::Shared::write()
{
    const auto target = currentFile();

    for (;;)
    {
        if (isCancelled())
        {
            closeWriter();
            target.deleteFile();
            return;
        }

        if (ownerIsGoing())
        {
            closeWriter();
            return;
        }

        if (state.load() == (int) CaptureState::stopRequested)
        {
            finalize (target);
            return;
        }

        if (fifo.getNumReady() >= drainBatch)
        {
            drain();
            continue;
        }

        std::unique_lock<std::mutex> guard (wakeLock);
        woken.wait_for (guard, std::chrono::milliseconds (writerWaitMs), [this] { return wakeAsked; });
        wakeAsked = false;
    }
}

void CaptureEngine::Shared::wake()
{
    {
        const std::lock_guard<std::mutex> guard (wakeLock);
        wakeAsked = true;
    }

    woken.notify_all();
}

void CaptureEngine::Shared::drain()
{
    while (writer != nullptr && !writeFailed.load() && !isCancelled() && !ownerIsGoing())
    {
        const int ready = fifo.getNumReady();

        if (ready <= 0)
            return;

        int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
        fifo.prepareToRead (ready, start1, size1, start2, size2);

        for (const auto& [start, size] : {std::pair{start1, size1}, std::pair{start2, size2}})
        {
            // In small writes: one that fails loses only its own samples, even where the part
            // of it that fitted reached the file.
            for (int done = 0; done < size; done += drainBatch)
            {
                const auto count = juce::jmin (drainBatch, size - done);
                const float* channel = ring.data() + start + done;

                if (beforeEachWrite)
                    beforeEachWrite();

                if (!writer->writeFromFloatArrays (&channel, 1, count))
                {
                    failWrite();
                    return;
                }

                writtenSamples += count;
            }
        }

        fifo.finishedRead (size1 + size2);
    }
}

void CaptureEngine::Shared::failWrite()
{
    writeFailed = true;

    // Said at once, and the audio thread stops filling the ring that nobody drains any more.
    auto expected = (int) CaptureState::capturing;
    state.compare_exchange_strong (expected, (int) CaptureState::stopRequested);
    reportError (juce::String::fromUTF8 ("Could not write the capture file \xe2\x80\x94 capture stopped"));
}

void CaptureEngine::Shared::closeWriter()
{
    // The WAV writer completes the file's header as it goes.
    writer.reset();
}

void CaptureEngine::Shared::finalize (const juce::File& target)
{
    drain();

    if (writer != nullptr && !writeFailed.load() && !writer->flush())
        failWrite();

    closeWriter();

    // A failed write may have left part of a block behind the samples written whole.
    if (writeFailed.load())
        ::truncate (target.getFullPathName().toRawUTF8(), (off_t) (headerBytes + writtenSamples.load() * 2));

    const double seconds = rate > 0.0 ? (double) writtenSamples.load() / rate : 0.0;
    const bool hadOverruns = overruns.load() > 0;

    // After the file operations, any of which may have waited on the disk while a cancel came.
    if (isCancelled())
    {
        target.deleteFile();
        return;
    }

    state = (int) CaptureState::idle;

    if (seconds < minimumSeconds)
    {
        target.deleteFile();
        setFile ({});

        // A failed write has said why already.
        if (!writeFailed.load())
            reportError (
                juce::String (juce::CharPointer_UTF8 ("Nothing captured \xe2\x80\x94 play the track while armed")));

        return;
    }

    logMessage ("capture: finished (" + juce::String (seconds, 1) + " s" + (hadOverruns ? ", overruns" : "") + ")");

    report (
        [target, seconds, hadOverruns] (CaptureEngine& engine)
        {
            // Handed over: from now on the receiver decides when the file goes.
            if (engine.getFile() == target)
                engine.shared->setFile ({});

            if (engine.onFinished)
                engine.onFinished (target, seconds, hadOverruns);
        });
}

void CaptureEngine::Shared::reportError (const juce::String& message)
{
    logMessage ("capture: error - " + message);

    report (
        [message] (CaptureEngine& engine)
        {
            if (engine.onError)
                engine.onError (message);
        });
}

void CaptureEngine::Shared::report (std::function<void (CaptureEngine&)> call)
{
    // A cancel drops only the reports of the capture it cancelled, not those of an earlier one.
    juce::MessageManager::callAsync (
        [engine = &owner, isAlive = alive, generation = captureGeneration.load(), call = std::move (call)]
        {
            if (!isAlive->load())
                return;

            const auto& now = *engine->shared;

            if (now.isCancelled() && generation == now.captureGeneration.load())
                return;

            call (*engine);
        });
}
} // namespace qv

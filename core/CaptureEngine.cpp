#include "core/CaptureEngine.h"

#include "core/Log.h"
#include "core/UserFolders.h"

#include <juce_events/juce_events.h>

#include <thread>

namespace qv
{
namespace
{
constexpr int drainBatch = 4096;
constexpr int writerWaitMs = 50;
constexpr int fileBufferBytes = 16384;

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

CaptureEngine::CaptureEngine() : juce::Thread ("QV Capture Writer") {}

CaptureEngine::~CaptureEngine()
{
    aliveFlag->store (false);

    // A writer thread killed inside a write would leave the writer half-used and its lock held,
    // and the members it still reads are about to go: a stalled disk holds the teardown instead.
    if (!waitForWriterThreadToEnd (4000))
    {
        logMessage ("capture: writer still busy at teardown - waiting for it");
        waitForThreadToExit (-1);
    }

    const std::lock_guard<std::mutex> lock (writerLock);
    writer.reset();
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
    fifo.reset();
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
    fifo.prepareToWrite (numSamples, start1, size1, start2, size2);
    mixToMono (buffer, knownSilent, 0, fifoBuffer.data() + start1, size1);
    mixToMono (buffer, knownSilent, size1, fifoBuffer.data() + start2, size2);

    const int written = size1 + size2;
    fifo.finishedWrite (written);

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
juce::File CaptureEngine::capturesFolder()
{
    const auto root = privateTempRoot();

    if (root == juce::File())
        return {};

    const auto folder = root.getChildFile ("captures");
    return ensurePrivateFolder (folder) ? folder : juce::File();
}

juce::File CaptureEngine::chooseCaptureFile (const juce::File& folder, juce::Time armedAt)
{
    const auto base = "capture-" + armedAt.formatted ("%Y-%m-%d %H.%M.%S");
    auto candidate = folder.getChildFile (base + ".wav");

    for (int n = 2; candidate.exists(); ++n)
        candidate = folder.getChildFile (base + "(" + juce::String (n) + ").wav");

    return candidate;
}

juce::File CaptureEngine::getFile() const
{
    const std::lock_guard<std::mutex> lock (writerLock);
    return file;
}

bool CaptureEngine::waitForWriterThreadToEnd (int timeoutMs)
{
    // Never juce::Thread::stopThread here: on a timeout it kills the thread, which may hold the
    // writer lock.
    signalThreadShouldExit();
    notify();
    return waitForThreadToExit (timeoutMs);
}

void CaptureEngine::arm()
{
    const auto rate = sampleRate.load();

    if (getState() != CaptureState::idle || rate <= 0.0)
        return;

    if (!waitForWriterThreadToEnd (2000))
        return;

    // A block that read the state before a cancel may still be writing into the ring.
    while (producing.load())
        std::this_thread::yield();

    // The ring is made at the first arm, here off the audio thread, which touches it only once
    // armed: an instance that never captures keeps no six megabytes of it.
    if (fifoBuffer.size() != (size_t) ringCapacity)
        fifoBuffer.resize ((size_t) ringCapacity, 0.0f);

    capturedSamples = 0;
    level = 0.0f;
    overruns = 0;
    cancelled = false;
    writtenSamples = 0;
    writeFailed = false;
    fifo.reset();
    ++captureGeneration;

    {
        // A failed arm leaves no file behind, not even the previous capture's name.
        const std::lock_guard<std::mutex> lock (writerLock);
        file = juce::File();
    }

    const auto folder = capturesFolder();
    const auto chosen =
        folder != juce::File() ? chooseCaptureFile (folder, juce::Time::getCurrentTime()) : juce::File();

    std::unique_ptr<juce::FileOutputStream> stream;

    if (chosen != juce::File())
        stream = std::make_unique<juce::FileOutputStream> (chosen, fileBufferBytes);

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

    stream.release(); // now owned by the writer

    {
        const std::lock_guard<std::mutex> lock (writerLock);
        file = chosen;
        writer = std::move (newWriter);
    }

    maxSamples = (juce::int64) (maxSeconds * rate);
    logMessage ("capture: armed (sr=" + juce::String (juce::roundToInt (rate)) + " Hz)");

    state = (int) CaptureState::armed;
    startThread();
}

void CaptureEngine::stop()
{
    auto expected = (int) CaptureState::capturing;

    if (!state.compare_exchange_strong (expected, (int) CaptureState::stopRequested))
        return;

    logMessage ("capture: stop requested");

    if (isThreadRunning())
        notify();
    else
        finalizeCapture();
}

void CaptureEngine::cancel()
{
    if (getState() == CaptureState::idle)
        return;

    logMessage ("capture: canceled");
    cancelled = true;
    state = (int) CaptureState::idle;

    waitForWriterThreadToEnd (4000);

    const std::lock_guard<std::mutex> lock (writerLock);
    writer.reset();

    if (file != juce::File())
        file.deleteFile();

    file = juce::File();
}

//==============================================================================
void CaptureEngine::run()
{
    while (!threadShouldExit())
    {
        const auto current = getState();

        if (current == CaptureState::idle)
            return;

        if (current == CaptureState::stopRequested)
        {
            finalizeCapture();
            return;
        }

        if (fifo.getNumReady() < drainBatch)
            wait (writerWaitMs);
        else
            drainAvailable();
    }
}

void CaptureEngine::drainAvailable()
{
    const std::lock_guard<std::mutex> lock (writerLock);
    drainLocked();
}

void CaptureEngine::drainLocked()
{
    while (writer != nullptr)
    {
        const int ready = fifo.getNumReady();

        if (ready <= 0)
            return;

        int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
        fifo.prepareToRead (ready, start1, size1, start2, size2);

        for (const auto& [start, size] : {std::pair{start1, size1}, std::pair{start2, size2}})
        {
            if (size <= 0)
                continue;

            const float* channel = fifoBuffer.data() + start;

            if (beforeEachWrite)
                beforeEachWrite();

            if (writer->writeFromFloatArrays (&channel, 1, size))
                writtenSamples += size;
            else
                writeFailed = true;
        }

        fifo.finishedRead (size1 + size2);
    }
}

void CaptureEngine::finalizeCapture()
{
    juce::File finished;

    {
        const std::lock_guard<std::mutex> lock (writerLock);
        drainLocked();

        if (writer != nullptr && !writer->flush())
            writeFailed = true;

        writer.reset();
        finished = file;
    }

    const auto rate = sampleRate.load();
    const double seconds = rate > 0.0 ? (double) writtenSamples.load() / rate : 0.0;
    const bool hadOverruns = overruns.load() > 0;

    if (cancelled.load())
    {
        finished.deleteFile();
        state = (int) CaptureState::idle;
        return;
    }

    state = (int) CaptureState::idle;

    if (seconds < minimumSeconds || writeFailed.load())
    {
        finished.deleteFile();

        {
            const std::lock_guard<std::mutex> lock (writerLock);
            file = juce::File();
        }

        dispatchError (writeFailed.load() ? "Could not write the capture file"
                                          : juce::String (juce::CharPointer_UTF8 (
                                                "Nothing captured \xe2\x80\x94 play the track while armed")));
        return;
    }

    logMessage ("capture: finished (" + juce::String (seconds, 1) + " s" + (hadOverruns ? ", overruns" : "") + ")");

    post (
        [finished, seconds, hadOverruns] (CaptureEngine& engine)
        {
            if (engine.onFinished)
                engine.onFinished (finished, seconds, hadOverruns);
        });
}

void CaptureEngine::dispatchError (const juce::String& message)
{
    logMessage ("capture: error - " + message);

    post (
        [message] (CaptureEngine& engine)
        {
            if (engine.onError)
                engine.onError (message);
        });
}

void CaptureEngine::post (std::function<void (CaptureEngine&)> call)
{
    // A cancel drops only the reports of the capture it cancelled, not those of an earlier one.
    juce::MessageManager::callAsync (
        [this, alive = aliveFlag, generation = captureGeneration.load(), call = std::move (call)]
        {
            if (!alive->load())
                return;

            if (cancelled.load() && generation == captureGeneration.load())
                return;

            call (*this);
        });
}
} // namespace qv

/*
 * Makes opening an audio file block on demand, so that a test can watch what happens meanwhile.
 * The constructor installs a factory whose formats share one gate with the test object. An open
 * counts itself as started, waits in the gate, counts itself as ended, and then yields a reader of
 * plain silence. Release is final: later opens pass straight through.
 */
#include "tests/support/HeldAudioFormat.h"

#include "core/AudioFormats.h"
#include "core/StreamDecoderReader.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace qvtest
{
struct HeldAudioFormat::Gate
{
    std::mutex lock;
    std::condition_variable changed;
    bool released = false;
    int readEveryMs = 0, readForMs = 0;
    std::atomic<int> started{0}, ended{0};

    /** Waits until released, or reads slowly for its time when so asked. */
    void waitToOpen (juce::InputStream& input)
    {
        // Counted before taking the lock, so an open shows up as started even while another thread
        // holds the gate.
        ++started;
        std::unique_lock<std::mutex> guard (lock);

        if (readEveryMs <= 0)
        {
            changed.wait (guard, [this] { return released; });
            return;
        }

        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (readForMs);

        // With an interval of 50 ms and a time of 200 ms this makes about four one-byte reads.
        // Reaching the end of the stream does not stop it; only the time or a release does.
        while (!released && std::chrono::steady_clock::now() < end)
        {
            char byte = 0;
            input.read (&byte, 1);
            // Waiting gives up the lock, which lets release() get in and cut the pause short.
            changed.wait_for (guard, std::chrono::milliseconds (readEveryMs));
        }
    }
};

namespace
{
class SilentReader final : public juce::AudioFormatReader
{
public:
    explicit SilentReader (juce::InputStream* source) : juce::AudioFormatReader (source, "Held")
    {
        // 88200 samples at 44100 Hz make two seconds of mono.
        sampleRate = 44100.0;
        numChannels = 1;
        bitsPerSample = 16;
        lengthInSamples = 88200;
    }

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer, juce::int64,
                      int numSamples) override
    {
        for (int channel = 0; channel < numDestChannels; ++channel)
            if (destChannels[channel] != nullptr)
                juce::zeromem (destChannels[channel] + startOffsetInDestBuffer, sizeof (int) * (size_t) numSamples);

        return true;
    }
};

class HeldFormat final : public qv::ReadOnlyAudioFormat
{
public:
    explicit HeldFormat (std::shared_ptr<HeldAudioFormat::Gate> g)
        : ReadOnlyAudioFormat ("Held", ".wav"), gate (std::move (g))
    {
    }

    bool canHandleFile (const juce::File& file) override { return file.getFileName().startsWith ("held"); }

    juce::AudioFormatReader* createReaderFor (juce::InputStream* source, bool) override
    {
        // The gate stays alive with the thread that waits on it, whatever becomes of the test.
        const auto keep = gate;
        keep->waitToOpen (*source);
        // Ended means past the gate; the reader itself is built just after.
        ++keep->ended;
        return new SilentReader (source);
    }

private:
    std::shared_ptr<HeldAudioFormat::Gate> gate;
};
} // namespace

HeldAudioFormat::HeldAudioFormat() : gate (std::make_shared<Gate>())
{
    qv::setAudioFormatForTesting ([g = gate] { return new HeldFormat (g); });
}

HeldAudioFormat::~HeldAudioFormat()
{
    qv::setAudioFormatForTesting (nullptr);
    release();
}

juce::File HeldAudioFormat::makeFile (const juce::File& folder, const juce::String& name)
{
    jassert (name.startsWith ("held"));
    const auto file = folder.getChildFile (name);
    juce::MemoryBlock bytes (4096, true);
    file.replaceWithData (bytes.getData(), bytes.getSize());
    return file;
}

void HeldAudioFormat::readSlowly (int intervalMs, int forMs)
{
    // Set this before the open begins: one already waiting for release is not woken and stays
    // until released.
    const std::lock_guard<std::mutex> guard (gate->lock);
    gate->readEveryMs = intervalMs;
    gate->readForMs = forMs;
}

void HeldAudioFormat::release()
{
    {
        const std::lock_guard<std::mutex> guard (gate->lock);
        gate->released = true;
    }

    gate->changed.notify_all();
}

int HeldAudioFormat::opensStarted() const { return gate->started.load(); }

int HeldAudioFormat::opensEnded() const { return gate->ended.load(); }
} // namespace qvtest

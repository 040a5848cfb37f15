#include "core/AudioFormats.h"

#include "core/BoundedWorker.h"
#include "core/FfmpegAudioFormat.h"
#include "core/Mpg123AudioFormat.h"
#include "core/SndfileAudioFormat.h"

#include <cmath>
#include <mutex>

#include <sys/stat.h>

namespace qv
{
namespace
{
struct FormatForTesting
{
    std::mutex lock;
    std::function<juce::AudioFormat*()> make;

    /** Never destroyed: a reader thread that was let go may still fill a set at exit. */
    static FormatForTesting& get()
    {
        static auto* const instance = new FormatForTesting();
        return *instance;
    }
};

/** Passes reads through and counts the bytes they give. */
class CountingInputStream final : public juce::InputStream
{
public:
    CountingInputStream (std::unique_ptr<juce::InputStream> sourceStream, std::atomic<juce::int64>& counter)
        : source (std::move (sourceStream)), bytesRead (counter)
    {
    }

    juce::int64 getTotalLength() override { return source->getTotalLength(); }
    bool isExhausted() override { return source->isExhausted(); }
    juce::int64 getPosition() override { return source->getPosition(); }
    bool setPosition (juce::int64 newPosition) override { return source->setPosition (newPosition); }

    int read (void* destBuffer, int maxBytesToRead) override
    {
        const auto n = source->read (destBuffer, maxBytesToRead);

        if (n > 0)
            bytesRead += n;

        return n;
    }

private:
    std::unique_ptr<juce::InputStream> source;
    std::atomic<juce::int64>& bytesRead;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CountingInputStream)
};
} // namespace

void registerAudioFormats (juce::AudioFormatManager& formats)
{
    {
        auto& testing = FormatForTesting::get();
        const std::lock_guard<std::mutex> guard (testing.lock);

        if (testing.make)
            formats.registerFormat (testing.make(), false);
    }

    formats.registerFormat (new SndfileAudioFormat(), true);
    formats.registerFormat (new Mpg123AudioFormat(), false);
    formats.registerFormat (new FfmpegAudioFormat(), false);
}

void setAudioFormatForTesting (std::function<juce::AudioFormat*()> makeFormat)
{
    auto& testing = FormatForTesting::get();
    const std::lock_guard<std::mutex> guard (testing.lock);
    testing.make = std::move (makeFormat);
}

bool isRegularFile (const juce::File& file)
{
    struct stat info = {};
    const auto path = file.getFullPathName();
    return path.isNotEmpty() && ::stat (path.toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
}

std::unique_ptr<juce::AudioFormatReader> createInputReader (juce::AudioFormatManager& formats, const juce::File& file,
                                                            std::atomic<juce::int64>* bytesRead)
{
    if (!isRegularFile (file))
        return {};

    for (auto* format : formats)
    {
        if (!format->canHandleFile (file))
            continue;

        std::unique_ptr<juce::InputStream> stream = file.createInputStream();

        if (stream == nullptr)
            continue;

        if (bytesRead != nullptr)
            stream = std::make_unique<CountingInputStream> (std::move (stream), *bytesRead);

        if (auto* reader = format->createReaderFor (stream.release(), true))
            return std::unique_ptr<juce::AudioFormatReader> (reader);
    }

    return {};
}

bool hasReaderFor (const juce::File& file)
{
    return FfmpegAudioFormat::isAvailable() || !FfmpegAudioFormat().canHandleFile (file) ||
           SndfileAudioFormat().canHandleFile (file) || Mpg123AudioFormat().canHandleFile (file);
}

juce::int64 mostFramesIn (juce::int64 streamBytes, int bytesPerFrame)
{
    if (streamBytes < 0)
        return longestReadableFrames;

    if (bytesPerFrame > 0)
        return juce::jmin (streamBytes / bytesPerFrame, longestReadableFrames);

    return streamBytes > longestReadableFrames / mostFramesPerCodedByte ? longestReadableFrames
                                                                        : streamBytes * mostFramesPerCodedByte;
}

bool readingShouldStop()
{
    if (BoundedWorker::currentWorkShouldStop())
        return true;

    if (const auto* job = juce::ThreadPoolJob::getCurrentThreadPoolJob())
        return job->shouldExit();

    return juce::Thread::currentThreadShouldExit();
}

juce::int64 knownLengthInSamples (const juce::AudioFormatReader& reader)
{
    const auto length = reader.lengthInSamples;
    return length > 0 && length <= longestReadableFrames ? length : 0;
}

double knownDurationSeconds (const juce::AudioFormatReader& reader)
{
    if (!std::isfinite (reader.sampleRate) || reader.sampleRate <= 0.0)
        return 0.0;

    return (double) knownLengthInSamples (reader) / reader.sampleRate;
}
} // namespace qv

#include "core/AudioFormats.h"

#include "core/BoundedWorker.h"
#include "core/FfmpegAudioFormat.h"
#include "core/Mpg123AudioFormat.h"
#include "core/SndfileAudioFormat.h"

#include <cmath>

namespace qv
{
void registerAudioFormats (juce::AudioFormatManager& formats)
{
    formats.registerFormat (new SndfileAudioFormat(), true);
    formats.registerFormat (new Mpg123AudioFormat(), false);
    formats.registerFormat (new FfmpegAudioFormat(), false);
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

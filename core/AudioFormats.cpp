#include "core/AudioFormats.h"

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

#include "core/AudioFormats.h"

#include "core/FfmpegAudioFormat.h"
#include "core/Mpg123AudioFormat.h"

namespace qv
{
void registerAudioFormats (juce::AudioFormatManager& formats)
{
    formats.registerFormat (new juce::WavAudioFormat(), true);
    formats.registerFormat (new juce::AiffAudioFormat(), false);
    formats.registerFormat (new juce::FlacAudioFormat(), false);
    formats.registerFormat (new juce::OggVorbisAudioFormat(), false);
    formats.registerFormat (new Mpg123AudioFormat(), false);
    formats.registerFormat (new FfmpegAudioFormat(), false);
}
} // namespace qv

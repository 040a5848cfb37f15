#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace qv
{
/** Reads the audio of the container and codec types that JUCE has no reader for here (AAC and
    MPEG-4, QuickTime, WebM and Matroska, Opus, Windows Media and the rest of the accepted
    types) through FFmpeg's libraries. They are loaded with dlopen on the first read, on the
    thread that reads, never when the plug-in loads; without them every read fails. */
class FfmpegAudioFormat : public juce::AudioFormat
{
public:
    FfmpegAudioFormat();

    juce::Array<int> getPossibleSampleRates() override { return {}; }
    juce::Array<int> getPossibleBitDepths() override { return {}; }
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }
    bool isCompressed() override { return true; }

    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails) override;

    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                              const juce::StringPairArray&, int) override
    {
        return nullptr;
    }

    using juce::AudioFormat::createWriterFor;

    /** Loads the libraries when not yet loaded; false when they are missing. */
    static bool isAvailable();
};
} // namespace qv

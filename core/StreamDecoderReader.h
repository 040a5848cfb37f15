#pragma once

#include "core/AudioFormats.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <vector>

namespace qv
{
/** The common part of our decoder-backed formats: reading only, any rate and bit depth. */
class ReadOnlyAudioFormat : public juce::AudioFormat
{
public:
    using juce::AudioFormat::AudioFormat;

    juce::Array<int> getPossibleSampleRates() override { return {}; }
    juce::Array<int> getPossibleBitDepths() override { return {}; }
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }
    bool isCompressed() override { return true; }

    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                              const juce::StringPairArray&, int) override
    {
        return nullptr;
    }

    using juce::AudioFormat::createWriterFor;
};

/** A reader over a decoder that yields blocks of interleaved float samples from the start of
    the stream on. Reads that go backwards rewind and decode forward again, which suits the way
    we read: a probe for the length, then one pass from the start or from a given time. */
class StreamDecoderReader : public juce::AudioFormatReader
{
public:
    StreamDecoderReader (juce::InputStream* source, const juce::String& formatName);

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

protected:
    /** Replaces block with the next decoded samples (interleaved, numChannels per frame; it may
        be empty). False at the end of the stream or on an error. */
    virtual bool decodeBlock (std::vector<float>& block) = 0;

    /** Goes back to the first sample. */
    virtual bool rewind() = 0;

    /** Decodes the whole stream once, up to the most frames its size allows, then rewinds: the
        frame count, or -1 when not even the first block decodes or the reading thread is asked
        to stop. */
    juce::int64 countFrames();

private:
    bool refill();
    size_t framesInBlock() const noexcept { return numChannels > 0 ? block.size() / numChannels : 0; }

    std::vector<float> block;
    size_t blockFrame = 0;
    juce::int64 position = 0; // stream position of block[blockFrame]
    bool ended = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StreamDecoderReader)
};
} // namespace qv

/*
 * Adapts a decoder that only runs forwards to JUCE's random-access reads. A subclass supplies
 * decodeBlock and rewind; refill pulls the next non-empty block, and readSamples skips or copies
 * frames out of it. The state shared between calls is block, blockFrame and position, which must
 * move together so that position stays the stream frame of block[blockFrame]. countFrames uses the
 * same refill and then resets that state, so it belongs before the first read.
 */
#include "core/StreamDecoderReader.h"

namespace qv
{
StreamDecoderReader::StreamDecoderReader (juce::InputStream* source, const juce::String& formatName)
    : juce::AudioFormatReader (source, formatName)
{
    // Tells JUCE that the int buffers passed to readSamples really hold 32-bit floats, which the
    // casts there rely on.
    bitsPerSample = 32;
    usesFloatingPointData = true;
}

bool StreamDecoderReader::refill()
{
    blockFrame = 0;

    while (!ended && !readingShouldStop())
    {
        if (! decodeBlock (block))
        {
            block.clear();
            ended = true;
        }
        else if (framesInBlock() > 0)
        {
            block.resize (framesInBlock() * numChannels); // whole frames only
            return true;
        }
    }

    return false;
}

juce::int64 StreamDecoderReader::countFrames()
{
    // An unknown length goes in as -1. numChannels must be set by now: with 0 channels every block
    // counts as empty and the result is -1.
    const auto mostFrames = mostFramesIn (input != nullptr ? input->getTotalLength() : -1, 0);
    juce::int64 frames = 0;
    bool first = true;

    while (frames < mostFrames && refill())
    {
        frames += (juce::int64) framesInBlock();
        first = false;
    }

    if (first || readingShouldStop() || !rewind())
        return -1;

    block.clear();
    blockFrame = 0;
    position = 0;
    ended = false;
    // The last block may overshoot the limit: with mostFrames 1000 and blocks of 512, the loop
    // counts 1024 and 1000 is returned.
    return juce::jmin (frames, mostFrames);
}

bool StreamDecoderReader::readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                                       juce::int64 startSampleInFile, int numSamples)
{
    // Zeroes what lies past the end and lowers numSamples: with a length of 1000, a read of 256
    // from 900 leaves 100. A start past the end makes it negative, hence the test below.
    clearSamplesBeyondAvailableLength (destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile,
                                       numSamples, lengthInSamples);

    if (numSamples <= 0)
        return true;

    if (startSampleInFile < position)
    {
        block.clear();
        blockFrame = 0;
        position = 0;
        ended = ! rewind();
    }

    while (position < startSampleInFile)
    {
        if (blockFrame >= framesInBlock() && ! refill())
            break;

        const auto skip = juce::jmin ((juce::int64) (framesInBlock() - blockFrame), startSampleInFile - position);
        blockFrame += (size_t) skip;
        position += skip;
    }

    int done = 0;

    // When the skip above ran out of stream, position falls short of the start, so nothing is
    // copied and the whole range becomes silence.
    while (position == startSampleInFile + done && done < numSamples)
    {
        if (blockFrame >= framesInBlock() && ! refill())
            break;

        const auto n = (int) juce::jmin ((juce::int64) (framesInBlock() - blockFrame), (juce::int64) (numSamples - done));

        for (int ch = 0; ch < numDestChannels; ++ch)
        {
            if (destChannels[ch] == nullptr)
                continue;

            auto* dest = reinterpret_cast<float*> (destChannels[ch]) + startOffsetInDestBuffer + done;

            if (ch >= (int) numChannels)
            {
                juce::FloatVectorOperations::clear (dest, n);
                continue;
            }

            // Samples are interleaved: in stereo, frame 10 of channel 1 is at index 21, the next
            // at 23.
            const auto* source = block.data() + blockFrame * numChannels + (size_t) ch;

            for (int i = 0; i < n; ++i)
                dest[i] = source[(size_t) i * numChannels];
        }

        blockFrame += (size_t) n;
        position += n;
        done += n;
    }

    // A stream that ends early reads as silence.
    for (int ch = 0; ch < numDestChannels; ++ch)
        if (destChannels[ch] != nullptr)
            juce::FloatVectorOperations::clear (reinterpret_cast<float*> (destChannels[ch]) + startOffsetInDestBuffer + done,
                                                numSamples - done);

    return true;
}
} // namespace qv

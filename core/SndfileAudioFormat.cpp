/*
 * Decodes WAV, AIFF, FLAC and Ogg audio by letting libsndfile pull bytes from a juce::InputStream
 * through a set of callbacks. createReaderFor builds a reader, and open() must succeed before the
 * reader is handed out: it checks the leading bytes and the chunks, opens the decoder, sizes the
 * block buffer and settles the length. From then on readSamples decodes block by block into the
 * caller's channels. Counting and reading share one decoder, one buffer and one tracked position,
 * so every move of the decoder has to be mirrored in that position.
 */
#include "core/SndfileAudioFormat.h"

#include "core/AudioFormats.h"
#include "core/ChunkWalker.h"

#include <sndfile.h>

#include <cstring>
#include <vector>

namespace qv
{
namespace
{
juce::InputStream& streamOf (void* userData) { return *static_cast<juce::InputStream*> (userData); }

sf_count_t streamLength (void* userData) { return (sf_count_t) streamOf (userData).getTotalLength(); }

sf_count_t seekInStream (sf_count_t offset, int whence, void* userData)
{
    auto& stream = streamOf (userData);
    auto target = (juce::int64) offset;

    if (whence == SEEK_CUR)
        target += stream.getPosition();
    else if (whence == SEEK_END)
        target += stream.getTotalLength();
    else if (whence != SEEK_SET)
        return -1;

    if (target < 0 || !stream.setPosition (target))
        return -1;

    // Reports where the stream really stands, since a stream may stop short of the target and
    // still accept the move.
    return (sf_count_t) stream.getPosition();
}

sf_count_t readFromStream (void* buffer, sf_count_t count, void* userData)
{
    if (count <= 0)
        return 0;

    // The stream's read takes an int, so a larger request is capped at 1073741824 bytes;
    // 3221225472 cast directly would turn negative.
    return (sf_count_t) streamOf (userData).read (buffer, (int) juce::jmin (count, (sf_count_t) (1 << 30)));
}

sf_count_t writeNothing (const void*, sf_count_t, void*) { return 0; }

sf_count_t streamPosition (void* userData) { return (sf_count_t) streamOf (userData).getPosition(); }

/** True when the first bytes are those of a WAV, AIFF, FLAC or Ogg file (or an ID3 tag in front
    of a FLAC file); the stream is put back where it was. */
bool startsLikeAFileWeRead (juce::InputStream& stream)
{
    const auto start = stream.getPosition();
    char head[12] = {};
    const auto got = stream.read (head, (int) sizeof (head));
    stream.setPosition (start);

    // Demands that all four tag bytes were read, so a 10-byte file can match at offset 0 but not
    // at offset 8.
    const auto is = [&] (int at, const char* tag) { return got >= at + 4 && std::memcmp (head + at, tag, 4) == 0; };

    return ((is (0, "RIFF") || is (0, "RIFX") || is (0, "RF64")) && is (8, "WAVE")) ||
           (is (0, "FORM") && (is (8, "AIFF") || is (8, "AIFC"))) || is (0, "fLaC") || is (0, "OggS") ||
           isFlacAfterId3Tag (stream);
}

/** The bytes of one frame in a WAV or AIFF file of plainly stored samples; 0 for coded audio. */
int plainBytesPerFrame (const SF_INFO& info)
{
    const auto type = info.format & SF_FORMAT_TYPEMASK;

    if (type != SF_FORMAT_WAV && type != SF_FORMAT_WAVEX && type != SF_FORMAT_RF64 && type != SF_FORMAT_AIFF)
        return 0;

    switch (info.format & SF_FORMAT_SUBMASK)
    {
        // One byte per sample: u-law and A-law are companded, yet every sample still takes a fixed
        // 8 bits. By the same rule 24-bit stereo gives 3 * 2 = 6 bytes per frame.
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
        case SF_FORMAT_ULAW:
        case SF_FORMAT_ALAW:
            return info.channels;
        case SF_FORMAT_PCM_16:
            return 2 * info.channels;
        case SF_FORMAT_PCM_24:
            return 3 * info.channels;
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_FLOAT:
            return 4 * info.channels;
        case SF_FORMAT_DOUBLE:
            return 8 * info.channels;
        default:
            return 0;
    }
}

// Judges what libsndfile decided the file is, whereas startsLikeAFileWeRead only looked at the
// leading bytes.
bool isFamilyWeRead (int format)
{
    switch (format & SF_FORMAT_TYPEMASK)
    {
        case SF_FORMAT_WAV:
        case SF_FORMAT_WAVEX:
        case SF_FORMAT_RF64:
        case SF_FORMAT_AIFF:
        case SF_FORMAT_FLAC:
        case SF_FORMAT_OGG:
            return true;
        default:
            return false;
    }
}

class SndfileReader final : public juce::AudioFormatReader
{
public:
    explicit SndfileReader (juce::InputStream* source) : juce::AudioFormatReader (source, "Sound file")
    {
        // Tells JUCE that the int buffers passed to readSamples hold 32-bit floats; the casts
        // there depend on it.
        bitsPerSample = 32;
        usesFloatingPointData = true;
    }

    ~SndfileReader() override
    {
        // Runs before the base class deletes the input stream, so the decoder is closed while its
        // callbacks still have a stream to use.
        if (file != nullptr)
            sf_close (file);
    }

    bool open()
    {
        // The order matters: a null stream is caught before it is dereferenced, and both checks
        // pass before libsndfile sees the data.
        if (input == nullptr || !startsLikeAFileWeRead (*input) || !chunksAreWellFormed (*input))
            return false;

        // Zeroed because libsndfile expects a format of 0 when it opens a file for reading.
        SF_INFO info{};
        file = sf_open_virtual (&io, SFM_READ, &info, input);

        if (file == nullptr || !isFamilyWeRead (info.format) || info.samplerate <= 0 || info.channels <= 0)
            return false;

        sampleRate = (double) info.samplerate;
        numChannels = (unsigned int) info.channels;
        // Keeps a block near 65536 floats: stereo gets 32768 frames. Above 65536 channels the
        // division gives 0, which jmax raises to 1. The buffer must be sized before countFrames
        // decodes into it.
        framesPerBlock = juce::jmax (1, 65536 / info.channels);
        block.resize ((size_t) framesPerBlock * numChannels);

        // A header's length is only a claim: one that the file's size makes impossible is found by
        // decoding, and the count stops where the size does.
        const auto mostFrames = mostFramesIn (input->getTotalLength(), plainBytesPerFrame (info));
        lengthInSamples =
            info.frames > 0 && info.frames <= mostFrames ? (juce::int64) info.frames : countFrames (mostFrames);

        // A valid header with no frames is still audio we can read: its length is simply unknown.
        return lengthInSamples >= 0;
    }

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override
    {
        // Also shortens numSamples: with a length of 1000, a request for 256 from frame 900 leaves
        // 100 to decode and the rest zeroed. A start past the end leaves it zero or negative,
        // hence the test below.
        clearSamplesBeyondAvailableLength (destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile,
                                           numSamples, lengthInSamples);

        if (numSamples <= 0)
            return true;

        int done = 0;

        // Consecutive reads skip the seek. If a seek fails, done stays 0 and the whole request is
        // filled with silence below.
        if (startSampleInFile == position || seekTo (startSampleInFile))
        {
            while (done < numSamples && !readingShouldStop())
            {
                const auto wanted = juce::jmin (numSamples - done, framesPerBlock);
                // Clamped so that an error code or an oversized count can't push the copy outside
                // the block or the destination.
                const auto got = (int) juce::jlimit ((sf_count_t) 0, (sf_count_t) wanted,
                                                     sf_readf_float (file, block.data(), wanted));

                if (got == 0)
                    break;

                for (int ch = 0; ch < numDestChannels; ++ch)
                {
                    if (destChannels[ch] == nullptr)
                        continue;

                    auto* dest = reinterpret_cast<float*> (destChannels[ch]) + startOffsetInDestBuffer + done;

                    // The file has no such channel, as when a mono file is read into two: the
                    // extra one is silent.
                    if (ch >= (int) numChannels)
                    {
                        juce::FloatVectorOperations::clear (dest, got);
                        continue;
                    }

                    const auto* source = block.data() + ch;

                    // The block is interleaved: in stereo, frame 3 of channel 1 is block[3 * 2 +
                    // 1], the eighth float.
                    for (int i = 0; i < got; ++i)
                        dest[i] = source[(size_t) i * numChannels];
                }

                done += got;
                position += got;
            }
        }

        // A file that ends before its header said reads as silence.
        for (int ch = 0; ch < numDestChannels; ++ch)
            if (destChannels[ch] != nullptr)
                juce::FloatVectorOperations::clear (
                    reinterpret_cast<float*> (destChannels[ch]) + startOffsetInDestBuffer + done, numSamples - done);

        return true;
    }

private:
    bool seekTo (juce::int64 frame)
    {
        // Any answer but the requested frame marks the position unknown, so the next read seeks
        // afresh instead of trusting it.
        position = sf_seek (file, (sf_count_t) frame, SEEK_SET) == (sf_count_t) frame ? frame : -1;
        return position >= 0;
    }

    /** Decodes the whole stream once (up to mostFrames), then goes back to the start: the number of
        frames, 0 when none decodes or the start cannot be found again, -1 when asked to stop. */
    juce::int64 countFrames (juce::int64 mostFrames)
    {
        juce::int64 frames = 0;

        while (frames < mostFrames)
        {
            if (readingShouldStop())
                return -1;

            const auto got = sf_readf_float (file, block.data(), framesPerBlock);

            if (got <= 0)
                break;

            frames += juce::jmin ((juce::int64) got, (juce::int64) framesPerBlock);
        }

        // The last block may overshoot: with a limit of 40000, two stereo blocks of 32768 add up
        // to 65536, which is cut to 40000. Rewinding makes the first readSamples start at frame 0.
        return seekTo (0) ? juce::jmin (frames, mostFrames) : 0;
    }

    // Filled by position, in the order length, seek, read, write, tell. The first and last have
    // the same signature, so swapping them would still compile.
    SF_VIRTUAL_IO io{streamLength, seekInStream, readFromStream, writeNothing, streamPosition};
    SNDFILE* file = nullptr;
    std::vector<float> block;
    int framesPerBlock = 1;
    juce::int64 position = 0; // the frame the next read starts at; -1 when unknown

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SndfileReader)
};
} // namespace

SndfileAudioFormat::SndfileAudioFormat()
    : ReadOnlyAudioFormat ("Sound file", juce::StringArray{".wav", ".bwf", ".aiff", ".aif", ".flac", ".ogg"})
{
}

juce::AudioFormatReader* SndfileAudioFormat::createReaderFor (juce::InputStream* sourceStream,
                                                              bool deleteStreamIfOpeningFails)
{
    auto reader = std::make_unique<SndfileReader> (sourceStream);

    if (reader->open())
        return reader.release();

    // The reader's destructor deletes whatever input points to, so it is cleared when the caller
    // keeps the stream after a failure.
    if (!deleteStreamIfOpeningFails)
        reader->input = nullptr;

    return nullptr;
}
} // namespace qv

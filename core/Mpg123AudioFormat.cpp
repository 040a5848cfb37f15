/*
 * Decodes MP3 by letting libmpg123 pull bytes from a JUCE stream through a read and a seek
 * callback. open() must succeed before decodeBlock() or rewind() is used, since it creates their
 * handle and fixes the rate and channel count that later blocks must match. The reader owns the
 * stream from construction on, so createReaderFor() has to take it back when a failed open should
 * leave it with the caller.
 */
#include "core/Mpg123AudioFormat.h"

#include "core/ChunkWalker.h"
#include "core/StreamDecoderReader.h"

#include <mpg123.h>

namespace qv
{
namespace
{
mpg123_ssize_t readFromStream (void* handle, void* buffer, size_t count)
{
    auto* stream = static_cast<juce::InputStream*> (handle);
    // JUCE reads take an int, so a huge request is cut to 1 GiB; mpg123 accepts short reads.
    return (mpg123_ssize_t) stream->read (buffer, (int) juce::jmin (count, (size_t) (1 << 30)));
}

off_t seekInStream (void* handle, off_t offset, int whence)
{
    auto* stream = static_cast<juce::InputStream*> (handle);
    juce::int64 target = offset;

    if (whence == SEEK_CUR)
        target += stream->getPosition();
    else if (whence == SEEK_END)
    {
        // A negative length means unknown, so there is no end to seek from. Otherwise 1000 bytes
        // and an offset of -128 lead to 872.
        const auto length = stream->getTotalLength();

        if (length < 0)
            return -1;

        target += length;
    }
    else if (whence != SEEK_SET)
        return -1;

    if (target < 0 || ! stream->setPosition (target))
        return -1;

    // Reports the position reached, as some JUCE streams clamp a target past their end.
    return (off_t) stream->getPosition();
}

class Mpg123Reader final : public StreamDecoderReader
{
public:
    explicit Mpg123Reader (juce::InputStream* source) : StreamDecoderReader (source, "MP3 file") {}

    ~Mpg123Reader() override
    {
        // This runs before the base destructor deletes the stream, so mpg123 lets go of it first.
        // The handle is null when open() refused early.
        if (handle != nullptr)
        {
            mpg123_close (handle);
            mpg123_delete (handle);
        }
    }

    bool open()
    {
        // A WAV or AIFF the walk refused goes to no reader: a name does not make it MP3.
        if (input == nullptr || !chunksAreWellFormed (*input))
            return false;

        int error = MPG123_OK;
        handle = mpg123_new (nullptr, &error);

        if (handle == nullptr)
            return false;

        mpg123_param (handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);

        // Float output at whatever rate the stream has, so nothing is converted on our side.
        mpg123_format_none (handle);
        const long* rates = nullptr;
        size_t numRates = 0;
        mpg123_rates (&rates, &numRates);

        for (size_t i = 0; i < numRates; ++i)
            mpg123_format (handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);

        long rate = 0;
        int channels = 0, encoding = 0;

        // The callbacks must be set before the handle is opened. mpg123_getformat() then reads up
        // to the first frame, so data without one fails here.
        if (mpg123_replace_reader_handle (handle, readFromStream, seekInStream, nullptr) != MPG123_OK
            || mpg123_open_handle (handle, input) != MPG123_OK
            || mpg123_getformat (handle, &rate, &channels, &encoding) != MPG123_OK
            || rate <= 0 || channels < 1 || channels > 2 || encoding != MPG123_ENC_FLOAT_32)
            return false;

        sampleRate = (double) rate;
        numChannels = (unsigned int) channels;
        lengthInSamples = countFrames();
        return lengthInSamples > 0;
    }

private:
    bool decodeBlock (std::vector<float>& block) override
    {
        // Sized in floats but read in bytes: 4608 stereo frames are 9216 floats, or 36864 bytes.
        block.resize (4608 * (size_t) numChannels);
        size_t bytes = 0;
        const auto result = mpg123_read (handle, block.data(), block.size() * sizeof (float), &bytes);
        block.resize (bytes / sizeof (float));

        if (result == MPG123_NEW_FORMAT)
        {
            // Garbage can look like a frame of another layout; stop rather than mix layouts.
            long rate = 0;
            int channels = 0, encoding = 0;
            mpg123_getformat (handle, &rate, &channels, &encoding);
            return (double) rate == sampleRate && (unsigned int) channels == numChannels;
        }

        // The last samples may arrive together with MPG123_DONE, so only an empty block ends the
        // stream there.
        return result == MPG123_OK || (result == MPG123_DONE && ! block.empty());
    }

    bool rewind() override { return mpg123_seek (handle, 0, SEEK_SET) >= 0; }

    mpg123_handle* handle = nullptr;
};
} // namespace

Mpg123AudioFormat::Mpg123AudioFormat() : ReadOnlyAudioFormat ("MP3 file", ".mp3") {}

juce::AudioFormatReader* Mpg123AudioFormat::createReaderFor (juce::InputStream* sourceStream,
                                                             bool deleteStreamIfOpeningFails)
{
    auto reader = std::make_unique<Mpg123Reader> (sourceStream);

    if (reader->open())
        return reader.release();

    // The reader's destructor deletes its input, so clearing the pointer leaves the stream to the
    // caller.
    if (! deleteStreamIfOpeningFails)
        reader->input = nullptr;

    return nullptr;
}
} // namespace qv

/*
 * Decodes audio through FFmpeg libraries that are loaded at run time, and presents it as a JUCE
 * reader. Opening a reader checks the chunk layout, ties the JUCE stream to FFmpeg through a read
 * and a seek callback, picks one audio stream and opens its decoder. From then on each decoded
 * frame is turned into a block of interleaved floats, and rewinding resets the decoder and goes
 * back to the start. Decoding and rewinding use the FFmpeg objects without checking them, so they
 * may run only after the set-up in open() has succeeded.
 */
#include "core/FfmpegAudioFormat.h"

#include "core/ChunkWalker.h"
#include "core/LibraryFunctions.h"
#include "core/StreamDecoderReader.h"

#include <atomic>

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
}

namespace qv
{
namespace
{
// One list serves two expansions in the struct below, the pointer's declaration and its lookup, so
// a function added here gets both. The first argument must be the name of a LibraryFunctions
// variable in the constructor, as the lookup is called on it.
#define QV_FFMPEG_FUNCTIONS(X)                                                                                   \
    X (avutil, av_malloc)                                                                                        \
    X (avutil, av_freep)                                                                                         \
    X (avutil, av_log_set_level)                                                                                 \
    X (avutil, av_frame_alloc)                                                                                   \
    X (avutil, av_frame_free)                                                                                    \
    X (avutil, av_frame_unref)                                                                                   \
    X (avcodec, av_packet_alloc)                                                                                 \
    X (avcodec, av_packet_free)                                                                                  \
    X (avcodec, av_packet_unref)                                                                                 \
    X (avcodec, avcodec_alloc_context3)                                                                          \
    X (avcodec, avcodec_free_context)                                                                            \
    X (avcodec, avcodec_parameters_to_context)                                                                   \
    X (avcodec, avcodec_open2)                                                                                   \
    X (avcodec, avcodec_send_packet)                                                                             \
    X (avcodec, avcodec_receive_frame)                                                                           \
    X (avcodec, avcodec_flush_buffers)                                                                           \
    X (avformat, avio_alloc_context)                                                                             \
    X (avformat, avio_context_free)                                                                              \
    X (avformat, avformat_alloc_context)                                                                         \
    X (avformat, avformat_open_input)                                                                            \
    X (avformat, avformat_find_stream_info)                                                                      \
    X (avformat, av_find_best_stream)                                                                            \
    X (avformat, av_read_frame)                                                                                  \
    X (avformat, av_seek_frame)                                                                                  \
    X (avformat, avformat_close_input)

/** FFmpeg's entry points, resolved once from the libraries of the major versions we were built
    against (the structures we touch are laid out per major version). */
struct FfmpegLibrary
{
// The type comes from FFmpeg's own header, so a call through the pointer is checked like a direct
// one, yet nothing here links to the library. The leading :: is needed because the member has the
// same name as the global function.
#define QV_DECLARE_FUNCTION(library, name) decltype (&::name) name = nullptr;
    QV_FFMPEG_FUNCTIONS (QV_DECLARE_FUNCTION)
#undef QV_DECLARE_FUNCTION

    bool loaded = false;

    FfmpegLibrary()
    {
        LibraryFunctions avutil ("libavutil.so." JUCE_STRINGIFY (LIBAVUTIL_VERSION_MAJOR));
        LibraryFunctions avcodec ("libavcodec.so." JUCE_STRINGIFY (LIBAVCODEC_VERSION_MAJOR));
        LibraryFunctions avformat ("libavformat.so." JUCE_STRINGIFY (LIBAVFORMAT_VERSION_MAJOR));

#define QV_RESOLVE_FUNCTION(library, name) library.resolve (name, #name);
        QV_FFMPEG_FUNCTIONS (QV_RESOLVE_FUNCTION)
#undef QV_RESOLVE_FUNCTION

        if (! (avutil.isComplete() && avcodec.isComplete() && avformat.isComplete()))
            return;

        // This call has to wait for the check above, as the pointer could still be null before it.
        av_log_set_level (AV_LOG_QUIET); // a damaged file must not fill the host's console
        loaded = true;
    }

    // The static is built once, on the first call, even when several threads arrive together. A
    // failed load is remembered too and is not tried again.
    static const FfmpegLibrary& get()
    {
        static const FfmpegLibrary library;
        return library;
    }
};

// FFmpeg expects an end-of-file code rather than 0 when no bytes are left. A negative result from
// the stream becomes the same code, so a read error looks like the end of the file.
int readFromStream (void* opaque, uint8_t* buffer, int size)
{
    const auto n = static_cast<juce::InputStream*> (opaque)->read (buffer, size);
    return n > 0 ? n : AVERROR_EOF;
}

// Answers both of FFmpeg's uses of this callback: moving the stream, and asking for its size,
// which must leave the position alone.
int64_t seekInStream (void* opaque, int64_t offset, int whence)
{
    auto* stream = static_cast<juce::InputStream*> (opaque);
    const auto length = stream->getTotalLength();

    if ((whence & AVSEEK_SIZE) != 0)
        return length >= 0 ? length : -1;

    // The force bit is only a hint; left in, it would make the comparisons with SEEK_CUR, SEEK_END
    // and SEEK_SET fail.
    whence &= ~AVSEEK_FORCE;
    juce::int64 target = offset;

    if (whence == SEEK_CUR)
        target += stream->getPosition();
    else if (whence == SEEK_END)
        target += length;
    else if (whence != SEEK_SET)
        return -1;

    // The end itself is a valid target, past it is not. In a stream of 1000 bytes, SEEK_END with
    // -10 gives 990 and passes; SEEK_CUR with 20 from there gives 1010 and is refused.
    if (target < 0 || (length >= 0 && target > length) || ! stream->setPosition (target))
        return -1;

    return stream->getPosition();
}

// The general template has no body, so a sample type without its own version below fails to link
// instead of being scaled wrongly.
template <typename Sample> float toFloat (Sample s);
// Unsigned bytes have their silence at 128: 0 becomes -1.0, 128 becomes 0.0 and 255 about 0.992.
// The signed types are divided by their negative full scale, so they never go beyond -1.0 to 1.0.
template <> float toFloat (uint8_t s) { return ((float) s - 128.0f) / 128.0f; }
template <> float toFloat (int16_t s) { return (float) s / 32768.0f; }
template <> float toFloat (int32_t s) { return (float) ((double) s / 2147483648.0); }
template <> float toFloat (int64_t s) { return (float) ((double) s / 9223372036854775808.0); }
// Floating-point samples are passed on unclipped and may lie beyond -1.0 to 1.0.
template <> float toFloat (float s) { return s; }
template <> float toFloat (double s) { return (float) s; }

// Planar frames hold one plane per channel, packed ones hold all channels in plane 0. For sample 3
// of channel 1 in stereo, planar reads index 3 of plane 1 and packed reads index 3 * 2 + 1 = 7 of
// plane 0; both write block[7].
template <typename Sample>
void interleave (const AVFrame& frame, bool planar, int channels, std::vector<float>& block)
{
    const auto frames = (size_t) frame.nb_samples;
    block.resize (frames * (size_t) channels);

    for (int ch = 0; ch < channels; ++ch)
    {
        // extended_data reaches every plane, whereas the frame's data array has room for only
        // eight, and open() admits up to 64 channels.
        const auto* plane = reinterpret_cast<const Sample*> (planar ? frame.extended_data[ch] : frame.extended_data[0]);
        const auto stride = planar ? 1 : (size_t) channels;
        const auto offset = planar ? 0 : (size_t) ch;

        for (size_t i = 0; i < frames; ++i)
            block[i * (size_t) channels + (size_t) ch] = toFloat (plane[i * stride + offset]);
    }
}

// The format is looked up for each frame, so a change of sample format mid-stream is converted
// correctly. An unknown format leaves the block untouched and gives false, which ends decoding.
bool interleaveFrame (const AVFrame& frame, int channels, std::vector<float>& block)
{
    switch ((AVSampleFormat) frame.format)
    {
        case AV_SAMPLE_FMT_U8:   interleave<uint8_t> (frame, false, channels, block); return true;
        case AV_SAMPLE_FMT_U8P:  interleave<uint8_t> (frame, true, channels, block); return true;
        case AV_SAMPLE_FMT_S16:  interleave<int16_t> (frame, false, channels, block); return true;
        case AV_SAMPLE_FMT_S16P: interleave<int16_t> (frame, true, channels, block); return true;
        case AV_SAMPLE_FMT_S32:  interleave<int32_t> (frame, false, channels, block); return true;
        case AV_SAMPLE_FMT_S32P: interleave<int32_t> (frame, true, channels, block); return true;
        case AV_SAMPLE_FMT_S64:  interleave<int64_t> (frame, false, channels, block); return true;
        case AV_SAMPLE_FMT_S64P: interleave<int64_t> (frame, true, channels, block); return true;
        case AV_SAMPLE_FMT_FLT:  interleave<float> (frame, false, channels, block); return true;
        case AV_SAMPLE_FMT_FLTP: interleave<float> (frame, true, channels, block); return true;
        case AV_SAMPLE_FMT_DBL:  interleave<double> (frame, false, channels, block); return true;
        case AV_SAMPLE_FMT_DBLP: interleave<double> (frame, true, channels, block); return true;
        case AV_SAMPLE_FMT_NONE:
        case AV_SAMPLE_FMT_NB:
        default: return false;
    }
}

// Owns the FFmpeg objects for one stream. They all start as null, so the destructor can clean up
// after an open() that stopped half-way.
class FfmpegReader final : public StreamDecoderReader
{
public:
    FfmpegReader (juce::InputStream* source, const FfmpegLibrary& library)
        : StreamDecoderReader (source, "FFmpeg"), av (library)
    {
    }

    ~FfmpegReader() override
    {
        // These three calls accept a null pointer. The format is closed before the I/O context it
        // reads through, and the JUCE stream goes last, in the base class.
        av.av_frame_free (&frame);
        av.av_packet_free (&packet);
        av.avcodec_free_context (&codec);

        if (format != nullptr)
            av.avformat_close_input (&format);

        if (io != nullptr)
        {
            // The context may have swapped its buffer for another of FFmpeg's; free the current one.
            av.av_freep (&io->buffer);
            // This frees the context alone, not its buffer, which is why the buffer had to go
            // first, while the context could still be read.
            av.avio_context_free (&io);
        }
    }

    bool open()
    {
        // FFmpeg takes the sizes a WAV's or AIFF's chunks claim at their word and allocates them
        // (a 1.6 GB LIST in a 108-byte file costs 1.6 GB), so those the walk refused stop here.
        if (input == nullptr || !chunksAreWellFormed (*input))
            return false;

        constexpr int ioBufferSize = 1 << 16;
        // The buffer must come from FFmpeg's own allocator, because FFmpeg may free or replace it
        // later.
        auto* buffer = static_cast<unsigned char*> (av.av_malloc (ioBufferSize));

        if (buffer == nullptr)
            return false;

        // The 0 makes the context read-only, and input is the opaque pointer that both callbacks
        // cast back to a stream.
        io = av.avio_alloc_context (buffer, ioBufferSize, 0, input, readFromStream, nullptr, seekInStream);
        format = av.avformat_alloc_context();

        if (io == nullptr || format == nullptr)
            return false;

        // Must be set before the input is opened: no file name is given, so this context is the
        // only source of bytes. The flag tells FFmpeg that the context is the caller's, and
        // closing the format then leaves it alone.
        format->pb = io;
        format->flags |= AVFMT_FLAG_CUSTOM_IO;

        // On failure avformat_open_input frees the context and clears the pointer.
        if (av.avformat_open_input (&format, nullptr, nullptr, nullptr) < 0
            || av.avformat_find_stream_info (format, nullptr) < 0)
            return false;

        const AVCodec* decoder = nullptr;
        // Picks the audio stream among any video or subtitle streams and finds its decoder in the
        // same call; the index is negative when there is none.
        streamIndex = av.av_find_best_stream (format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);

        if (streamIndex < 0 || decoder == nullptr)
            return false;

        codec = av.avcodec_alloc_context3 (decoder);

        if (codec == nullptr
            || av.avcodec_parameters_to_context (codec, format->streams[streamIndex]->codecpar) < 0
            || av.avcodec_open2 (codec, decoder, nullptr) < 0)
            return false;

        const auto channels = codec->ch_layout.nb_channels;

        if (channels < 1 || channels > 64 || codec->sample_rate < 1 || codec->sample_rate > 768000)
            return false;

        // A double holds any int exactly, so decodeBlock can cast the rate back and compare it
        // with a frame's.
        sampleRate = (double) codec->sample_rate;
        numChannels = (unsigned int) channels;
        packet = av.av_packet_alloc();
        frame = av.av_frame_alloc();

        if (packet == nullptr || frame == nullptr)
            return false;

        // Comes last because decoding needs the codec, packet and frame made above. A file without
        // a single sample is refused, even if its headers were sound.
        lengthInSamples = countFrames();
        return lengthInSamples > 0;
    }

private:
    // Gives one frame per call. A packet may yield several frames, or several packets may be
    // needed for one, so the loop feeds the decoder only when it asks for more. A frame of zero
    // samples gives true with an empty block.
    bool decodeBlock (std::vector<float>& block) override
    {
        block.clear();

        for (;;)
        {
            // Taking frames out before sending a packet matters: a decoder with output waiting may
            // refuse new input, and that packet would be lost.
            const auto received = av.avcodec_receive_frame (codec, frame);

            if (received == 0)
            {
                // A stream that changes its layout mid-way is read up to the change.
                const bool sameLayout = frame->ch_layout.nb_channels == (int) numChannels
                                        && frame->sample_rate == (int) sampleRate && frame->nb_samples >= 0;
                const bool ok = sameLayout && interleaveFrame (*frame, (int) numChannels, block);
                // Releases the samples, so it has to follow the copy into the block.
                av.av_frame_unref (frame);
                return ok;
            }

            // A file can hold any number of packets that decode to nothing.
            if (received != AVERROR (EAGAIN) || draining || readingShouldStop())
                return false;

            if (av.av_read_frame (format, packet) < 0)
            {
                // A null packet tells the decoder that no more input comes, and it then hands out
                // the frames it still holds. The flag keeps the loop from reading or sending again
                // afterwards. Read errors take this path too.
                draining = true;
                av.avcodec_send_packet (codec, nullptr);
                continue;
            }

            // A damaged packet is skipped, as players do; the next one may decode.
            if (packet->stream_index == streamIndex)
                av.avcodec_send_packet (codec, packet);

            // Packets of other streams end up here as well; without this their data would leak on
            // the next read.
            av.av_packet_unref (packet);
        }
    }

    // A decoder that has been drained takes no packets until it is flushed, so both the flag and
    // the codec are reset.
    bool rewind() override
    {
        draining = false;
        av.avcodec_flush_buffers (codec);

        const auto* stream = format->streams[streamIndex];
        // A stream's first timestamp need not be 0. The seek goes to that point or before it, and
        // where seeking by time fails, to byte 0 of the file.
        const auto start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;

        return av.av_seek_frame (format, streamIndex, start, AVSEEK_FLAG_BACKWARD) >= 0
               || av.av_seek_frame (format, -1, 0, AVSEEK_FLAG_BYTE) >= 0;
    }

    const FfmpegLibrary& av;
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int streamIndex = -1;
    bool draining = false;
};
} // namespace

FfmpegAudioFormat::FfmpegAudioFormat()
    : ReadOnlyAudioFormat ("FFmpeg", juce::StringArray { ".m4a", ".aac", ".mp4", ".mov", ".opus", ".webm", ".mkv", ".avi",
                                                      ".mpeg", ".mpg", ".3gp", ".flv", ".weba", ".oga", ".ogv", ".caf",
                                                      ".wma", ".ogg" })
{
}

namespace
{
// Atomic because a test may set it while another thread asks for a reader.
std::atomic<bool> missingForTesting{false};
}

// The flag is tested first, so while it is set the libraries are not even loaded.
bool FfmpegAudioFormat::isAvailable() { return !missingForTesting.load() && FfmpegLibrary::get().loaded; }

void FfmpegAudioFormat::treatAsMissingForTesting (bool missing) { missingForTesting = missing; }

// On success the reader owns the stream. On failure the stream is deleted or left to the caller,
// as the flag says, whichever step failed.
juce::AudioFormatReader* FfmpegAudioFormat::createReaderFor (juce::InputStream* sourceStream,
                                                             bool deleteStreamIfOpeningFails)
{
    if (isAvailable())
    {
        auto reader = std::make_unique<FfmpegReader> (sourceStream, FfmpegLibrary::get());

        if (reader->open())
            return reader.release();

        // The reader's destructor deletes its input, so the pointer is cleared before the reader
        // goes, and the caller keeps the stream.
        if (! deleteStreamIfOpeningFails)
            reader->input = nullptr;

        return nullptr;
    }

    // No reader was made to take the stream, so it is deleted here directly.
    if (deleteStreamIfOpeningFails)
        delete sourceStream;

    return nullptr;
}
} // namespace qv

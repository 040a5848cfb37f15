#include "core/ChunkWalker.h"

#include <cstring>

namespace qv
{
namespace
{
// Real files hold a few dozen chunks at most (a cue list with its labels a few hundred).
constexpr int mostChunks = 4096;

bool isPrintable (const char* id)
{
    for (int i = 0; i < 4; ++i)
        if (id[i] < 0x20 || id[i] > 0x7e)
            return false;

    return true;
}

bool is (const char* id, const char* tag) { return std::memcmp (id, tag, 4) == 0; }

class ChunkWalk
{
public:
    ChunkWalk (juce::InputStream& s, juce::int64 start, juce::int64 end, bool big, bool isAiff, bool isRf64)
        : stream (s), fileStart (start), fileEnd (end), bigEndian (big), aiff (isAiff), rf64 (isRf64)
    {
    }

    bool walkTopLevel()
    {
        for (auto pos = fileStart + 12; fileEnd - pos >= 8;)
        {
            char id[4];
            juce::uint32 size = 0;

            if (++chunks > mostChunks || !readHeader (pos, id, size))
                return false;

            if (!isPrintable (id))
            {
                // Parsers step a byte at a time towards a four-byte boundary, and stop there.
                if (pos % 4 != 0)
                {
                    ++pos;
                    continue;
                }

                return true;
            }

            if (isContainer (id))
                return false;

            auto bodySize = (juce::int64) size;

            if (rf64 && is (id, "data") && size == 0xffffffffu && rf64DataSize >= 0)
                bodySize = rf64DataSize;

            const auto bodyEnd = pos + 8 + bodySize;

            if (is (id, aiff ? "SSND" : "data"))
            {
                // A cut or streamed file: its audio runs to the end, and nothing follows it.
                if (bodyEnd > fileEnd)
                    return true;
            }
            else if (bodyEnd > fileEnd)
            {
                return false;
            }

            if (!aiff && (is (id, "LIST") || is (id, "INFO")) && !walkList (pos + 8, bodyEnd, is (id, "LIST")))
                return false;

            if (rf64 && is (id, "ds64"))
                rf64DataSize = readDs64DataSize (pos + 8, bodySize);

            pos = nextChunkAfter (bodyEnd, bodySize);
        }

        return true;
    }

private:
    /** The sub-chunks of a LIST (after its type) or of an INFO chunk, each inside the list. */
    bool walkList (juce::int64 pos, juce::int64 end, bool hasType)
    {
        if (hasType)
            pos += 4;

        while (end - pos >= 8)
        {
            char id[4];
            juce::uint32 size = 0;

            if (++chunks > mostChunks || !readHeader (pos, id, size))
                return false;

            // A list type on its own, with no size.
            if (is (id, "INFO") || is (id, "adtl"))
            {
                pos += 4;
                continue;
            }

            // Zeros where a sub-chunk should start: the rest of the list is padding.
            if (is (id, "\0\0\0\0"))
                return true;

            if (isContainer (id) || is (id, "data") || pos + 8 + (juce::int64) size > end)
                return false;

            pos += 8 + (juce::int64) size + (juce::int64) (size & 1);
        }

        return true;
    }

    /** Where the chunk after one ending at bodyEnd starts. An odd body is followed by a pad byte,
        which some writers leave out; libsndfile looks right after the body first, as we do. */
    juce::int64 nextChunkAfter (juce::int64 bodyEnd, juce::int64 bodySize)
    {
        char id[4];
        return (bodySize & 1) == 0 || (readId (bodyEnd, id) && isPrintable (id)) ? bodyEnd : bodyEnd + 1;
    }

    juce::int64 readDs64DataSize (juce::int64 body, juce::int64 bodySize)
    {
        juce::uint8 bytes[16];

        if (bodySize < 16 || !stream.setPosition (body) || stream.read (bytes, 16) != 16)
            return -1;

        juce::uint64 value = 0;

        for (int i = 15; i >= 8; --i)
            value = (value << 8) | bytes[i];

        // A size beyond the file is one that runs past its end.
        return value <= (juce::uint64) fileEnd ? (juce::int64) value : fileEnd;
    }

    bool isContainer (const char* id) const
    {
        return is (id, "RIFF") || is (id, "RIFX") || is (id, "RF64") || is (id, "FORM");
    }

    bool readId (juce::int64 pos, char* id)
    {
        return pos + 4 <= fileEnd && stream.setPosition (pos) && stream.read (id, 4) == 4;
    }

    bool readHeader (juce::int64 pos, char* id, juce::uint32& size)
    {
        juce::uint8 bytes[8];

        if (!stream.setPosition (pos) || stream.read (bytes, 8) != 8)
            return false;

        std::memcpy (id, bytes, 4);
        size = bigEndian ? juce::ByteOrder::bigEndianInt (bytes + 4) : juce::ByteOrder::littleEndianInt (bytes + 4);
        return true;
    }

    juce::InputStream& stream;
    const juce::int64 fileStart, fileEnd;
    const bool bigEndian, aiff, rf64;
    juce::int64 rf64DataSize = -1;
    int chunks = 0;
};

/** Reads the first bytes and puts the stream back; the number of bytes read. */
int peek (juce::InputStream& stream, void* buffer, int size)
{
    const auto start = stream.getPosition();
    const auto got = stream.read (buffer, size);
    stream.setPosition (start);
    return got;
}
} // namespace

bool chunksAreWellFormed (juce::InputStream& stream)
{
    char head[12] = {};

    if (peek (stream, head, 12) < 12)
        return true;

    const auto riff = is (head, "RIFF") || is (head, "RIFX") || is (head, "RF64");
    const auto aiff = is (head, "FORM") && (is (head + 8, "AIFF") || is (head + 8, "AIFC"));

    if (!aiff && !(riff && is (head + 8, "WAVE")))
        return true;

    const auto start = stream.getPosition();
    const auto length = stream.getTotalLength();
    ChunkWalk walk (stream, start, length, aiff || is (head, "RIFX"), aiff, is (head, "RF64"));
    const auto sound = length > start && walk.walkTopLevel();
    stream.setPosition (start);
    return sound;
}

bool isFlacAfterId3Tag (juce::InputStream& stream)
{
    juce::uint8 header[10] = {};

    if (peek (stream, header, 10) < 10 || std::memcmp (header, "ID3", 3) != 0)
        return false;

    juce::int64 tagSize = 0;

    for (int i = 6; i < 10; ++i)
    {
        if ((header[i] & 0x80) != 0) // a size byte is syncsafe: seven bits each
            return false;

        tagSize = (tagSize << 7) | header[i];
    }

    const auto footer = (header[5] & 0x10) != 0 ? 10 : 0;
    const auto start = stream.getPosition();
    char marker[4] = {};
    const auto found =
        stream.setPosition (start + 10 + tagSize + footer) && stream.read (marker, 4) == 4 && is (marker, "fLaC");
    stream.setPosition (start);
    return found;
}
} // namespace qv

#include "core/ChunkWalker.h"

#include <cstring>
#include <limits>
#include <optional>

namespace qv
{
namespace
{
// Real files hold a few dozen chunks at most (a cue list with its labels a few hundred).
constexpr int mostChunks = 4096;

// libsndfile jumps over a chunk with an int: a jump of 2 GB or more goes backwards.
constexpr juce::uint32 backwardJump = 0x80000000u;

// libsndfile stops at a chunk it does not know that claims this much.
constexpr juce::uint32 claimsAnyFile = 0xffff0000u;

bool is (const char* id, const char* tag) { return std::memcmp (id, tag, 4) == 0; }

bool isOneOf (const char* id, std::initializer_list<const char*> tags)
{
    for (const auto* tag : tags)
        if (is (id, tag))
            return true;

    return false;
}

bool isPrintable (const char* id)
{
    for (int i = 0; i < 4; ++i)
        if (id[i] < 0x20 || id[i] > 0x7e)
            return false;

    return true;
}

bool hasHighByte (const char* id)
{
    for (int i = 0; i < 4; ++i)
        if ((juce::uint8) id[i] >= 0x80)
            return true;

    return false;
}

bool isContainer (const char* id) { return isOneOf (id, {"RIFF", "RIFX", "RF64", "FORM"}); }

enum class Container
{
    riff,
    rifx,
    rf64,
    aiff
};

/** Where libsndfile's header loop goes after one chunk. */
struct Step
{
    enum Verdict
    {
        carryOn,
        stop,
        refuse
    };

    Verdict verdict;
    juce::int64 next;    // where the next header starts, before its pad byte
    juce::uint32 size;   // the size the loop then looks at, for the pad byte and its end test
    juce::int64 filePos; // libsndfile's file position, which a resync leaves ahead of next
};

/** Follows libsndfile 1.2.0's header loops (wav.c, rf64.c, aiff.c) chunk by chunk: the same
    position for every header, the same pad bytes, the same resync and the same ways out, so that
    the chunks checked here are the ones libsndfile parses, to the end of the file and not only of
    the container. Where one of its chunk readers lands somewhere we cannot be sure of (a jump
    backwards, an endianness switch, a table we do not copy), the file is refused. */
class ChunkWalk
{
public:
    ChunkWalk (juce::InputStream& s, juce::int64 origin, juce::int64 fileLength, Container c)
        : stream (s), start (origin), length (fileLength), container (c)
    {
    }

    bool walk()
    {
        const juce::int64 margin = container == Container::aiff ? 8 : 4;
        juce::int64 pos = 12;
        juce::uint32 size = 0;

        // Only an unfinished file's data chunk of size 0 looks at the RIFF size.
        if (readU32 (4, riffSize) && length < (juce::int64) (juce::uint32) (riffSize + 8))
            riffSize = (juce::uint32) (length - 8);

        // rf64.c reads its first header before any test for the end.
        if (container != Container::rf64 && pos >= length - margin)
            return true;

        for (;;)
        {
            if (++chunks > mostChunks)
                return false;

            if (container != Container::rf64)
                pos += size & 1;

            char id[4];

            // A header the file cuts short, or four zero bytes: libsndfile reads nothing more.
            if (!readId (pos, id) || !readU32 (pos + 4, size) || is (id, "\0\0\0\0"))
                return true;

            if (isContainer (id))
                return false;

            const auto skipped = pos + 8 + size;
            Step step{Step::carryOn, skipped, size, skipped};

            if (container == Container::aiff)
                aiffChunk (id, pos, size, step);
            else if (container == Container::rf64)
                rf64Chunk (id, pos, size, step);
            else
                riffChunk (id, pos, size, step);

            if (step.verdict != Step::carryOn)
                return step.verdict == Step::stop;

            const auto sizeTested = container != Container::rf64 || !is (id, "data");

            if ((sizeTested && step.size >= length) || step.filePos >= length - margin)
                return true;

            pos = step.next;
            size = step.size;
        }
    }

private:
    void riffChunk (const char* id, juce::int64 pos, juce::uint32 size, Step& step)
    {
        const auto body = pos + 8;

        if (is (id, "fmt "))
        {
            // A second one is passed over without a jump: its body would be read as chunks.
            if (seenFormat)
                step.verdict = Step::refuse;

            seenFormat = true;
        }
        else if (is (id, "data"))
        {
            auto dataLength = (juce::int64) size;

            if (size == 0 && riffSize == 8 && length > 44)
                dataLength = length - body;

            landAt (step, body + juce::jmin (dataLength, length - body) + (size & 1));
            step.size = 0;
        }
        else if (isOneOf (id, {"fact", "cue ", "smpl", "acid", "LIST", "INFO", "PEAK", "bext", "cart"}))
        {
            readerLength (step, body, wavReaderLength (id, body, size));
        }
        else
        {
            otherChunk (id, pos, size, step);
        }
    }

    void rf64Chunk (const char* id, juce::int64 pos, juce::uint32 size, Step& step)
    {
        const auto body = pos + 8;

        if (is (id, "ds64"))
        {
            juce::uint32 tableLength = 0;

            // A second one is passed over without a jump.
            if (haveDs64 || !readU64 (body, ds64RiffSize) || !readU64 (body + 8, ds64DataLength) ||
                !readU32 (body + 24, tableLength) || tableLength >= backwardJump)
            {
                step.verdict = Step::refuse;
                return;
            }

            haveDs64 = true;
            const auto read = (juce::uint32) (28 + tableLength);
            landAt (step, body + read);

            // A ds64 longer than its fields: the rest is skipped unless "fmt " starts there.
            char after[4];

            if (size != read && size >= read + 4)
            {
                if (!readId (body + read, after) || (size - read - 4 >= backwardJump && size < length))
                    step.verdict = Step::refuse;
                else if (!is (after, "fmt "))
                    landAt (step, body + size);
            }
        }
        else if (is (id, "data"))
        {
            auto dataLength = (juce::int64) size;

            if (haveDs64)
            {
                // A length no seek can reach leaves libsndfile reading the audio as headers.
                if (ds64DataLength > (juce::uint64) (std::numeric_limits<juce::int64>::max() - body))
                {
                    step.verdict = Step::refuse;
                    return;
                }

                dataLength = (juce::int64) ds64DataLength;
            }
            else if (size == 0xffffffffu)
            {
                // No length at all: libsndfile steps back a byte and reads on.
                step.verdict = Step::refuse;
                return;
            }

            if (size == 0 && ds64RiffSize == 8 && length > 44)
                dataLength = length - body;

            landAt (step, dataLength >= length - body ? length : body + dataLength);
        }
        else if (isOneOf (id, {"LIST", "INFO", "PEAK", "bext", "cart"}))
        {
            readerLength (step, body, wavReaderLength (id, body, size));
        }
        else
        {
            otherChunk (id, pos, size, step);
        }
    }

    void aiffChunk (const char* id, juce::int64 pos, juce::uint32 size, Step& step)
    {
        const auto body = pos + 8;

        if (is (id, "COMM"))
        {
            // Its size counts the pad byte; one written in the wrong byte order is read swapped.
            step.size = size + (size & 1);
            auto claimed = step.size;

            if (claimed > 0x10000 && (claimed & 0xffff) == 0)
                claimed = juce::ByteOrder::swap (claimed);

            const auto read = claimed == 18 || claimed == 22 ? claimed
                              : claimed >= 24                ? juce::jmin (claimed, (juce::uint32) 8192)
                                                             : (juce::uint32) 18;
            readerLength (step, body, body + read <= length ? (juce::int64) read : -1);
        }
        else if (is (id, "SSND"))
        {
            // libsndfile seeks to the end of the sound data or of the file, whatever its offset.
            const auto toTheEnd = length - body - 8;

            if (toTheEnd < 0)
                step.verdict = Step::stop;
            else
                landAt (step, body + 8 + (size >= 8 ? juce::jmin ((juce::int64) size - 8, toTheEnd) : toTheEnd));
        }
        else if (is (id, "APPL") && size != 0 && (size < 4 || size >= 8191))
        {
            // Skipped with its pad byte, which the loop then steps over a second time.
            const auto jump = (juce::uint32) (size + (size & 1));
            landAt (step, body + jump);

            if (jump >= backwardJump && size < length)
                step.verdict = Step::refuse;
        }
        else if (is (id, "NONE"))
        {
            // A broken AIFC COMM size: libsndfile skips what the top byte says.
            step.size = (size >> 24) - 3;
            landAt (step, body + step.size);

            if (step.size >= backwardJump && step.size < length)
                step.verdict = Step::refuse;
        }
        else if (isOneOf (id, {"COMT", "MARK", "basc", "CHAN"}))
        {
            readerLength (step, body, aiffReaderLength (id, body, size));
        }
        else
        {
            otherChunk (id, pos, size, step);
        }
    }

    /** A chunk libsndfile skips, or does not know. */
    void otherChunk (const char* id, juce::int64 pos, juce::uint32 size, Step& step) const
    {
        const auto id3v1 = container != Container::aiff && container != Container::rf64 && id[0] == 'T' &&
                           id[1] == 'A' && id[2] == 'G' && pos + 128 == length;

        if (isPrintable (id) && size >= backwardJump && size < length)
            step.verdict = Step::refuse;
        else if (size >= claimsAnyFile || id3v1)
            step.verdict = Step::stop;
        else if (isPrintable (id))
            step.verdict = Step::carryOn; // skipped
        else if (container == Container::rf64 && hasHighByte (id))
            step.verdict = Step::refuse; // whether isprint() takes it depends on the host's locale
        else if ((start + pos + 8) % 4 == 0)
            step.verdict = Step::stop;
        else
            step = {Step::carryOn, pos + 5, size, pos + 8}; // resync: three bytes back; the size still pads
    }

    static void landAt (Step& step, juce::int64 pos) { step.next = step.filePos = pos; }

    static void readerLength (Step& step, juce::int64 body, juce::int64 read)
    {
        if (read < 0)
            step.verdict = Step::refuse;
        else
            landAt (step, body + read);
    }

    /** How far one of libsndfile's WAV and RF64 chunk readers moves past the chunk's header; -1
        where it would jump backwards or read on with the other byte order. */
    juce::int64 wavReaderLength (const char* id, juce::int64 body, juce::uint32 size)
    {
        const juce::int64 whole = size;

        // Each reads its body from the file; one that runs past it is no file of ours.
        if (body + whole > length || size >= backwardJump)
            return -1;

        if (is (id, "LIST") || is (id, "INFO"))
            return listLength (body, size);

        if (is (id, "fact"))
            return juce::jmax (size, (juce::uint32) 4);

        if (is (id, "cue "))
        {
            juce::uint32 points = 0;

            if (!readU32 (body, points))
                return -1;

            if (points > 2500)
                return size >= 4 ? whole : -1;

            // Its points are read little-endian, and so is every header after them.
            if (container == Container::rifx && points > 0)
                return -1;

            return 4 + 24 * (juce::int64) points <= size ? whole : -1;
        }

        // Both count the pad byte themselves, and then the loop steps over it again.
        const auto padded = (juce::int64) size + (size & 1);

        if (is (id, "acid"))
            return padded >= 24 ? padded : -1;

        if (is (id, "smpl"))
        {
            juce::uint32 loops = 0;

            if (!readU32 (body + 28, loops))
                return -1;

            return (padded == 32 && loops == 0) || padded >= 36 ? padded : -1;
        }

        // The cart reader switches to little-endian for good.
        return is (id, "cart") && container == Container::rifx ? -1 : whole;
    }

    /** How far libsndfile's LIST and INFO reader moves past the chunk's header; -1 where it jumps
        backwards (a sub-chunk size that wraps its count round reads the same sub-chunks for ever)
        or meets what we refuse inside a list. */
    juce::int64 listLength (juce::int64 body, juce::uint32 size)
    {
        if (size <= 8)
            return size;

        juce::uint32 read = 0;

        while (read < size)
        {
            if (++chunks > mostChunks)
                return -1;

            const auto at = body + read;
            char id[4];
            juce::uint32 subSize = 0;

            if (!readId (at, id))
                break;

            read += 4;

            // A list type on its own, with no size.
            if (is (id, "INFO") || is (id, "adtl"))
                continue;

            if (isContainer (id) || is (id, "data") || is (id, "exif"))
                return -1;

            // Zeros where a sub-chunk should start: the rest of the list is padding.
            if (is (id, "\0\0\0\0") || !readU32 (at + 4, subSize))
                break;

            read += 4;
            auto padded = (juce::uint32) (subSize + (subSize & 1));

            if (isOneOf (id, {"ISFT", "ICOP", "IARL", "IART", "ICMT", "ICRD", "IENG", "IGNR", "INAM", "IPRD", "ISBJ",
                              "ISRC", "IAUT", "ITRK"}))
            {
                if (padded >= 2048 || read + padded > size)
                    break;
            }
            else if (is (id, "labl"))
            {
                // Its size counts the cue id read with it.
                read += 4;
                padded = subSize - 4;
                padded += padded & 1;

                if (padded < 1 || padded >= 2048 || read + padded > size || at + 12 > length)
                    break;
            }
            else if (is (id, "DISP") || is (id, "ltxt") || is (id, "note"))
            {
                break;
            }
            else if ((juce::uint32) (read + padded) > size)
            {
                break;
            }
            else if ((juce::uint64) read + padded > size || padded >= backwardJump)
            {
                return -1;
            }

            read += padded;
        }

        // The reader then jumps to the end of the list, unless it has read past it.
        return juce::jmax ((juce::int64) read, (juce::int64) size);
    }

    /** How far one of libsndfile's AIFF chunk readers with a loop of its own moves past the
        chunk's header; -1 where it would jump backwards or where its length rests on a table we
        do not copy. */
    juce::int64 aiffReaderLength (const char* id, juce::int64 body, juce::uint32 size)
    {
        const juce::int64 whole = size;

        if (size == 0 && is (id, "COMT"))
            return 0;

        if (body + whole > length || size >= backwardJump)
            return -1;

        if (is (id, "basc"))
            return size >= 20 ? whole : -1;

        // Past its three fields, an unknown layout is followed by chunks and a known one skipped.
        if (is (id, "CHAN"))
            return size <= 12 ? whole : -1;

        juce::uint16 count = 0;

        if (!readU16 (body, count))
            return -1;

        juce::int64 read = 2;

        if (is (id, "MARK"))
        {
            if (count > 2500)
                return size >= 2 ? whole : -1;

            for (int i = 0; i < count && read < size; ++i)
            {
                juce::uint8 nameLength = 0;

                if (++chunks > mostChunks || !readBytes (body + read + 6, &nameLength, 1))
                    return -1;

                read += 7 + ((nameLength & 1) != 0 ? nameLength : nameLength + 1);
            }
        }
        else
        {
            for (int i = 0; i < count; ++i)
            {
                juce::uint16 textLength = 0;

                if (++chunks > mostChunks || read > size || !readU16 (body + read + 6, textLength) ||
                    textLength + 1 > 8192)
                    return -1;

                read += 8 + textLength;
            }
        }

        // The rest is skipped; a reader that went past the end would jump back.
        return read <= size ? whole : -1;
    }

    bool readBytes (juce::int64 pos, void* dest, int count)
    {
        return pos >= 0 && pos + count <= length && stream.setPosition (start + pos) &&
               stream.read (dest, count) == count;
    }

    bool readId (juce::int64 pos, char* id) { return readBytes (pos, id, 4); }

    bool readU16 (juce::int64 pos, juce::uint16& value)
    {
        juce::uint8 bytes[2];

        if (!readBytes (pos, bytes, 2))
            return false;

        value = bigEndian() ? juce::ByteOrder::bigEndianShort (bytes) : juce::ByteOrder::littleEndianShort (bytes);
        return true;
    }

    bool readU32 (juce::int64 pos, juce::uint32& value)
    {
        juce::uint8 bytes[4];

        if (!readBytes (pos, bytes, 4))
            return false;

        value = bigEndian() ? juce::ByteOrder::bigEndianInt (bytes) : juce::ByteOrder::littleEndianInt (bytes);
        return true;
    }

    bool readU64 (juce::int64 pos, juce::uint64& value)
    {
        juce::uint8 bytes[8];

        if (!readBytes (pos, bytes, 8))
            return false;

        value = juce::ByteOrder::littleEndianInt64 (bytes);
        return true;
    }

    bool bigEndian() const { return container == Container::rifx || container == Container::aiff; }

    juce::InputStream& stream;
    const juce::int64 start, length;
    const Container container;
    juce::uint32 riffSize = 0;
    juce::uint64 ds64RiffSize = 0, ds64DataLength = 0;
    bool seenFormat = false, haveDs64 = false;
    int chunks = 0;
};

/** The container that the first 12 bytes start, if any whose chunks libsndfile walks. */
std::optional<Container> containerOf (const char* head)
{
    const auto wave = is (head + 8, "WAVE");

    if (is (head, "RIFF") && wave)
        return Container::riff;

    if (is (head, "RIFX") && wave)
        return Container::rifx;

    if (is (head, "RF64") && wave)
        return Container::rf64;

    if (is (head, "FORM") && (is (head + 8, "AIFF") || is (head + 8, "AIFC")))
        return Container::aiff;

    return {};
}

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

    const auto container = containerOf (head);

    if (!container.has_value())
        return true;

    const auto start = stream.getPosition();
    const auto length = stream.getTotalLength() - start;
    const auto sound = length > 0 && ChunkWalk (stream, start, length, *container).walk();
    stream.setPosition (start);
    return sound;
}

bool isFlacAfterId3Tag (juce::InputStream& stream)
{
    juce::uint8 header[10] = {};

    // libsndfile skips ID3v2.2 to 2.4 tags only.
    if (peek (stream, header, 10) < 10 || std::memcmp (header, "ID3", 3) != 0 || header[3] < 2 || header[3] > 4)
        return false;

    juce::int64 tagSize = 0;

    for (int i = 6; i < 10; ++i)
    {
        if ((header[i] & 0x80) != 0) // a size byte is syncsafe: seven bits each
            return false;

        tagSize = (tagSize << 7) | header[i];
    }

    // libsndfile looks right after the tag's body, footer or not: anything else there (a
    // footer, a second tag) it reads as something other than the FLAC file we would have seen.
    const auto start = stream.getPosition();
    char marker[4] = {};
    const auto found = stream.setPosition (start + 10 + tagSize) && stream.read (marker, 4) == 4 && is (marker, "fLaC");
    stream.setPosition (start);
    return found;
}
} // namespace qv

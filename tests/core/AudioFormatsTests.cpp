// The readers of outside audio files: every accepted type is read, damaged files are unreadable.

#include "core/AudioFormats.h"
#include "core/ChunkWalker.h"
#include "plugin/PluginProcessor.h"
#include "tests/core/AudioTestUtils.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <limits>

#include <sys/resource.h>

namespace
{
const char* const compressedFixtures[] = {"melody.mp3", "melody.m4a", "melody.webm", "melody.wma", "melody-opus.ogg"};

std::unique_ptr<juce::AudioFormatReader> readerFor (const juce::File& file)
{
    juce::AudioFormatManager formats;
    qv::registerAudioFormats (formats);
    return std::unique_ptr<juce::AudioFormatReader> (formats.createReaderFor (file));
}

/** Reads the whole file through JUCE's reading path, in blocks as our callers do. */
juce::AudioBuffer<float> readAll (juce::AudioFormatReader& reader)
{
    juce::AudioBuffer<float> buffer ((int) reader.numChannels, (int) reader.lengthInSamples);
    EXPECT_TRUE (reader.read (&buffer, 0, buffer.getNumSamples(), 0, true, true));
    return buffer;
}

/** The loudest frequency of the strongest half-second step, by a plain DFT over a few pitches. */
double energyAt (const juce::AudioBuffer<float>& audio, double rate, double from, double hz)
{
    const auto start = (int) (from * rate), count = (int) (0.3 * rate);
    double re = 0.0, im = 0.0;

    for (int i = 0; i < count && start + i < audio.getNumSamples(); ++i)
    {
        const auto phase = juce::MathConstants<double>::twoPi * hz * i / rate;
        re += audio.getSample (0, start + i) * std::cos (phase);
        im += audio.getSample (0, start + i) * std::sin (phase);
    }

    return std::sqrt (re * re + im * im) / count;
}

/** A stereo file in a format JUCE writes: 330 Hz on the left, 494 Hz on the right, 1.5 s. */
juce::File writeStereoTones (juce::AudioFormat& format, const juce::File& file, double rate)
{
    juce::AudioBuffer<float> buffer (2, (int) (1.5 * rate));

    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        buffer.setSample (0, i, 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 329.63 * i / rate));
        buffer.setSample (1, i, 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 493.88 * i / rate));
    }

    file.deleteFile();
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (
        new juce::FileOutputStream (file), rate, 2, format.getPossibleBitDepths().getLast(), {}, 0));
    if (writer == nullptr || !writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples()))
        return {};

    return file;
}

/** The bytes of an AIFF file: a COMM chunk (one channel, 16 bits, 44.1 kHz, the given frame
    count), then the given chunks. */
juce::MemoryBlock aiffFile (juce::uint32 frames, const juce::MemoryBlock& chunks, juce::uint32 formLength = 0)
{
    juce::MemoryOutputStream comm;
    comm.write ("COMM", 4);
    comm.writeIntBigEndian (18);
    comm.writeShortBigEndian (1);
    comm.writeIntBigEndian ((int) frames);
    comm.writeShortBigEndian (16);
    comm.write ("\x40\x0e\xac\x44\0\0\0\0\0\0", 10);
    comm.write (chunks.getData(), chunks.getSize());

    juce::MemoryOutputStream out;
    out.write ("FORM", 4);
    out.writeIntBigEndian ((int) (formLength != 0 ? formLength : 4 + comm.getDataSize()));
    out.write ("AIFF", 4);
    out << comm.getMemoryBlock();
    return out.getMemoryBlock();
}

juce::MemoryBlock chunk (const char* tag, const juce::MemoryBlock& body, bool bigEndian = true)
{
    juce::MemoryOutputStream out;
    out.write (tag, 4);
    bigEndian ? out.writeIntBigEndian ((int) body.getSize()) : out.writeInt ((int) body.getSize());
    out << body;
    return out.getMemoryBlock();
}

juce::MemoryBlock bytes (std::initializer_list<juce::MemoryBlock> parts)
{
    juce::MemoryBlock all;

    for (const auto& part : parts)
        all.append (part.getData(), part.getSize());

    return all;
}

juce::MemoryBlock filled (size_t size, char first = 0, char last = 0)
{
    juce::MemoryBlock block (size, true);

    if (size > 0)
    {
        block[0] = first;
        block[size - 1] = last;
    }

    return block;
}

juce::MemoryBlock extensibleWavWithUnknownMask()
{
    juce::MemoryOutputStream fmt;
    fmt.writeShort ((short) 0xfffe);
    fmt.writeShort (200);
    fmt.writeInt (8000);
    fmt.writeInt (8000 * 400);
    fmt.writeShort (400);
    fmt.writeShort (16);
    fmt.writeShort (22);
    fmt.writeShort (16);
    fmt.writeInt (0x00fc0000);
    fmt.write ("\x01\0\0\0\0\0\x10\0\x80\0\0\xaa\0\x38\x9b\x71", 16); // the PCM subformat

    const auto body = bytes ({juce::MemoryBlock ("WAVE", 4), chunk ("fmt ", fmt.getMemoryBlock(), false),
                              chunk ("data", filled (1600), false)});
    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    out.writeInt ((int) body.getSize());
    out << body;
    return out.getMemoryBlock();
}

/** A RIFF-style container: the magic, a size field (the real size unless given) and the form
    type, then the given chunks. */
juce::MemoryBlock container (const char* magic, const char* form, const juce::MemoryBlock& chunks,
                             juce::int64 sizeField = -1)
{
    const auto bigEndian = std::strcmp (magic, "RIFF") != 0 && std::strcmp (magic, "RF64") != 0;
    const auto size = (int) (sizeField >= 0 ? sizeField : 4 + (juce::int64) chunks.getSize());
    juce::MemoryOutputStream out;
    out.write (magic, 4);
    bigEndian ? out.writeIntBigEndian (size) : out.writeInt (size);
    out.write (form, 4);
    out << chunks;
    return out.getMemoryBlock();
}

/** The "fmt " chunk of 16-bit mono PCM at 8 kHz, in the given byte order. */
juce::MemoryBlock pcmFormatChunk (bool bigEndian = false)
{
    juce::MemoryOutputStream fmt;
    const auto put16 = [&] (int v) { bigEndian ? fmt.writeShortBigEndian ((short) v) : fmt.writeShort ((short) v); };
    const auto put32 = [&] (int v) { bigEndian ? fmt.writeIntBigEndian (v) : fmt.writeInt (v); };
    put16 (1);
    put16 (1);
    put32 (8000);
    put32 (16000);
    put16 (2);
    put16 (16);
    return chunk ("fmt ", fmt.getMemoryBlock(), bigEndian);
}

/** A chunk header whose size field is given rather than measured, followed by the body. */
juce::MemoryBlock chunkClaiming (const char* tag, juce::uint32 size, const juce::MemoryBlock& body = {},
                                 bool bigEndian = false)
{
    juce::MemoryOutputStream out;
    out.write (tag, 4);
    bigEndian ? out.writeIntBigEndian ((int) size) : out.writeInt ((int) size);
    out << body;
    return out.getMemoryBlock();
}

/** A LIST chunk of the given type holding the given sub-chunks. */
juce::MemoryBlock list (const char* type, const juce::MemoryBlock& subChunks)
{
    return chunk ("LIST", bytes ({juce::MemoryBlock (type, 4), subChunks}), false);
}

juce::MemoryBlock fileBytes (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return block;
}

bool ffmpegIsMapped() { return juce::File ("/proc/self/maps").loadFileAsString().contains ("libavformat"); }
} // namespace

TEST (AudioFormats, EveryCompressedTypeIsReadWithItsTones)
{
    // The fixtures hold 220, 330, 494 and 294 Hz for 0.4 s in each half second (2 s in all).
    const double tones[] = {220.0, 329.63, 493.88, 293.66};

    for (const auto* name : compressedFixtures)
    {
        const auto reader = readerFor (qvtest::fixture ((juce::String ("audio/") + name).toRawUTF8()));
        ASSERT_NE (reader, nullptr) << name;
        EXPECT_EQ (reader->numChannels, 1u) << name;
        EXPECT_NEAR ((double) reader->lengthInSamples / reader->sampleRate, 2.0, 0.08) << name;

        const auto audio = readAll (*reader);

        for (int step = 0; step < 4; ++step)
        {
            const auto wanted = energyAt (audio, reader->sampleRate, step * 0.5 + 0.05, tones[step]);
            const auto other = energyAt (audio, reader->sampleRate, step * 0.5 + 0.05, tones[(step + 1) % 4]);
            EXPECT_GT (wanted, 0.05) << name << " step " << step;
            EXPECT_GT (wanted, 10.0 * other) << name << " step " << step;
        }

        // A read that goes back starts again from the first sample.
        juce::AudioBuffer<float> again (1, 512);
        ASSERT_TRUE (reader->read (&again, 0, 512, 22050, true, true));
        for (int i = 0; i < 512; i += 64)
            EXPECT_FLOAT_EQ (again.getSample (0, i), audio.getSample (0, 22050 + i)) << name;
    }
}

TEST (AudioFormats, DamagedFilesAreUnreadableNeverACrash)
{
    qvtest::TempHome home;

    // Found by fuzzing: JUCE's MP3 reader wrote past an array while probing these 30 bytes.
    juce::MemoryBlock juceMp3Crash;
    juceMp3Crash.loadFromHexString ("f7923f00fffffb197c00000000000000ffffff1c0000000000000000715c");
    const auto crash = home.tempDir().getChildFile ("crash.mp3");
    ASSERT_TRUE (crash.replaceWithData (juceMp3Crash.getData(), juceMp3Crash.getSize()));
    EXPECT_EQ (readerFor (crash), nullptr);

    for (const auto* name : compressedFixtures)
    {
        juce::MemoryBlock original;
        ASSERT_TRUE (qvtest::fixture ((juce::String ("audio/") + name).toRawUTF8()).loadFileAsData (original));
        const auto extension = qvtest::fixture ((juce::String ("audio/") + name).toRawUTF8()).getFileExtension();

        juce::MemoryBlock headerOnly (original.getData(), 40);
        juce::MemoryBlock noHeader (original.begin() + 40, original.getSize() - 40);
        juce::MemoryBlock zeroedStart (original);
        zeroedStart.fillWith (0);
        zeroedStart.copyFrom (original.begin() + 2000, 2000, original.getSize() - 2000);

        for (const auto* damaged : {&headerOnly, &zeroedStart, &noHeader})
        {
            const auto file = home.tempDir().getChildFile ("damaged" + extension);
            ASSERT_TRUE (file.replaceWithData (damaged->getData(), damaged->getSize()));

            // Whatever a damaged file still gives must be readable to its end.
            if (const auto reader = readerFor (file))
            {
                EXPECT_GT (reader->lengthInSamples, 0) << name;
                EXPECT_LE ((double) reader->lengthInSamples / reader->sampleRate, 2.1) << name;
                readAll (*reader);
            }
        }

        // Cut short: the part that is there reads; the header alone is unreadable.
        const auto cut = home.tempDir().getChildFile ("cut" + extension);
        ASSERT_TRUE (cut.replaceWithData (headerOnly.getData(), headerOnly.getSize()));
        EXPECT_EQ (readerFor (cut), nullptr) << name;
    }
}

TEST (AudioFormats, FfmpegLoadsOnTheFirstReadNotWithThePlugin)
{
    qvtest::TempHome home;

    {
        QuavrelProcessor processor;
        EXPECT_NE (readerFor (qvtest::fixture ("audio/melody.mp3")), nullptr);
        EXPECT_FALSE (ffmpegIsMapped());
    }

    EXPECT_NE (readerFor (qvtest::fixture ("audio/melody.m4a")), nullptr);
    EXPECT_TRUE (ffmpegIsMapped());
}

TEST (AudioFormats, UncompressedAndLosslessFilesReadSampleForSample)
{
    qvtest::TempHome home;
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    juce::OggVorbisAudioFormat vorbis;

    struct Case
    {
        juce::AudioFormat* format;
        const char* name;
        double rate;
        double tolerance; // Vorbis is lossy
    };

    for (const auto& c : {Case{&wav, "tones.wav", 48000.0, 1.0e-6}, Case{&aiff, "tones.aiff", 44100.0, 1.0e-4},
                          Case{&flac, "tones.flac", 44100.0, 1.0e-4}, Case{&vorbis, "tones.ogg", 44100.0, 0.1}})
    {
        const auto file = writeStereoTones (*c.format, home.tempDir().getChildFile (c.name), c.rate);
        ASSERT_TRUE (file.existsAsFile()) << c.name;

        const auto reader = readerFor (file);
        ASSERT_NE (reader, nullptr) << c.name;
        EXPECT_EQ (reader->getFormatName(), "Sound file") << c.name;
        EXPECT_EQ (reader->sampleRate, c.rate) << c.name;
        EXPECT_EQ (reader->numChannels, 2u) << c.name;
        EXPECT_NEAR ((double) reader->lengthInSamples, 1.5 * c.rate, c.rate * 0.01) << c.name;

        // Each channel keeps its own tone, and a read that goes back gets the same samples.
        const auto audio = readAll (*reader);
        EXPECT_GT (energyAt (audio, c.rate, 0.5, 329.63), 10.0 * energyAt (audio, c.rate, 0.5, 493.88)) << c.name;

        juce::AudioBuffer<float> right (1, audio.getNumSamples());
        right.copyFrom (0, 0, audio, 1, 0, audio.getNumSamples());
        EXPECT_GT (energyAt (right, c.rate, 0.5, 493.88), 10.0 * energyAt (right, c.rate, 0.5, 329.63)) << c.name;

        const auto start = (int) (0.7 * c.rate);
        juce::AudioBuffer<float> again (2, 256);
        ASSERT_TRUE (reader->read (&again, 0, 256, start, true, true));

        for (int i = 0; i < 256; i += 32)
            EXPECT_NEAR (again.getSample (1, i), audio.getSample (1, start + i), c.tolerance) << c.name;

        const auto expected = 0.5 * std::sin (juce::MathConstants<double>::twoPi * 329.63 * start / c.rate);
        EXPECT_NEAR (again.getSample (0, 0), expected, c.tolerance + 1.0e-4) << c.name;
    }
}

TEST (AudioFormats, HostileHeadersAreRefusedOrReadWithABelievableLength)
{
    qvtest::TempHome home;

    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
        bool refused;
    };

    // An AU file: a family libsndfile knows but that we never hand to it.
    juce::MemoryOutputStream au;
    au.write (".snd", 4);
    for (const auto word : {24, 800, 3, 8000, 1, 0})
        au.writeIntBigEndian (word);
    au << filled (800);

    const Case cases[] = {
        // JUCE's AIFF reader read a byte past its buffer: a tag starts two bytes before the end
        // of a "cate" chunk.
        {"cate.aif", aiffFile (30, bytes ({chunk ("SSND", filled (68)), chunk ("cate", filled (55, 0, 'A'))})), false},
        // A 40-byte header that claims -478,150,624 frames: JUCE's reader reported that length.
        {"negative.aif", aiffFile (0xe3800020u, juce::MemoryBlock ("SS", 2), 102), false},
        // WAVE_FORMAT_EXTENSIBLE, 200 channels and a mask of unknown bits: JUCE made channel types
        // that do not exist.
        {"mask.wav", extensibleWavWithUnknownMask(), false},
        {"sun.wav", au.getMemoryBlock(), true},
    };

    for (const auto& c : cases)
    {
        const auto file = home.tempDir().getChildFile (c.name);
        ASSERT_TRUE (file.replaceWithData (c.bytes.getData(), c.bytes.getSize()));

        const auto reader = readerFor (file);
        EXPECT_TRUE (reader == nullptr || !c.refused) << c.name;

        if (reader != nullptr)
        {
            // A file's samples are all it can hold: never more frames than bytes.
            EXPECT_GT (reader->lengthInSamples, 0) << c.name;
            EXPECT_LE (reader->lengthInSamples, (juce::int64) c.bytes.getSize()) << c.name;
            EXPECT_GT (qv::knownDurationSeconds (*reader), 0.0) << c.name;
            juce::AudioBuffer<float> some ((int) juce::jmin (reader->numChannels, 8u), 256);
            EXPECT_TRUE (reader->read (&some, 0, 256, 0, true, true)) << c.name;
        }
    }
}

TEST (AudioFormats, ALengthThatIsNotBelievableIsUnknown)
{
    struct ClaimingReader : juce::AudioFormatReader
    {
        ClaimingReader (juce::int64 length, double rate) : juce::AudioFormatReader (nullptr, "claim")
        {
            lengthInSamples = length;
            sampleRate = rate;
        }

        bool readSamples (int* const*, int, int, juce::int64, int) override { return false; }
    };

    struct Case
    {
        juce::int64 length;
        double rate;
        double seconds;
    };

    const Case cases[] = {
        {88200, 44100.0, 2.0},
        {-478150624, 44100.0, 0.0},
        {0, 44100.0, 0.0},
        {qv::longestReadableFrames, 192000.0, 86400.0},
        {qv::longestReadableFrames + 1, 192000.0, 0.0},
        {std::numeric_limits<juce::int64>::max(), 44100.0, 0.0},
        {88200, 0.0, 0.0},
        {88200, -44100.0, 0.0},
        {88200, std::numeric_limits<double>::quiet_NaN(), 0.0},
    };

    for (const auto& c : cases)
        EXPECT_EQ (qv::knownDurationSeconds (ClaimingReader (c.length, c.rate)), c.seconds)
            << c.length << " at " << c.rate;
}

namespace
{
/** Half a second of a tone in a format JUCE writes, with the given metadata, as bytes. */
juce::MemoryBlock writtenByJuce (juce::AudioFormat& format, const juce::StringPairArray& metadata = {})
{
    juce::MemoryBlock block;
    juce::AudioBuffer<float> tone (1, 4000);

    for (int i = 0; i < tone.getNumSamples(); ++i)
        tone.setSample (0, i, 0.5f * (float) std::sin (0.3 * i));

    {
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format.createWriterFor (new juce::MemoryOutputStream (block, false), 8000.0, 1, 16, metadata, 0));
        writer->writeFromAudioSampleBuffer (tone, 0, tone.getNumSamples());
    }

    return block;
}

juce::MemoryBlock firstHalfOf (const juce::MemoryBlock& block) { return {block.getData(), block.getSize() / 2}; }

/** An ID3v2 tag with a body of the given size (and a footer when asked), then the given bytes. */
juce::MemoryBlock id3Tagged (juce::uint32 tagSize, bool footer, const juce::MemoryBlock& after)
{
    juce::MemoryOutputStream out;
    out.write ("ID3\x04\0", 5);
    out.writeByte (footer ? (char) 0x10 : (char) 0);

    for (int shift = 21; shift >= 0; shift -= 7)
        out.writeByte ((char) ((tagSize >> shift) & 0x7f));

    out << filled (tagSize);

    if (footer)
        out.write ("3DI\x04\0\x10\0\0\0\0", 10);

    out << after;
    return out.getMemoryBlock();
}

juce::File audioCorpus()
{
    return juce::File (QV_TEST_FIXTURES_DIR)
        .getParentDirectory()
        .getParentDirectory()
        .getChildFile ("fuzz/corpus/audio");
}

juce::MemoryBlock corpusFile (const char* name) { return fileBytes (audioCorpus().getChildFile (name)); }

/** An ID3v1 tag, as taggers append it to any file. */
juce::MemoryBlock id3v1Trailer()
{
    juce::MemoryBlock tag (128, true);
    tag.copyFrom ("TAGA song", 0, 9);
    return tag;
}

/** The bytes of an RF64 ds64 chunk declaring the given length of its data chunk. */
juce::MemoryBlock ds64Chunk (juce::int64 dataLength)
{
    juce::MemoryOutputStream body;
    body.writeInt64 (4 + 36 + 36 + 808 + 20);
    body.writeInt64 (dataLength);
    body.writeInt64 (400);
    body.writeInt (0);
    return chunk ("ds64", body.getMemoryBlock(), false);
}

/** An INFO list of two texts of odd sizes, written without their pad bytes. */
juce::MemoryBlock unpaddedInfoTexts()
{
    return list ("INFO", bytes ({chunk ("INAM", juce::MemoryBlock ("abc", 3), false),
                                 chunk ("IART", juce::MemoryBlock ("xy", 2), false)}));
}

struct WalkCase
{
    const char* name;
    juce::MemoryBlock bytes;
    bool sound;
};

/** Files whose chunks the walk must read where libsndfile reads them: refused where libsndfile's
    reading would never end (or where the walk cannot follow it), accepted otherwise. */
std::vector<WalkCase> walkCases()
{
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::StringPairArray info;
    info.set (juce::WavAudioFormat::riffInfoTitle, "A song");
    info.set (juce::WavAudioFormat::riffInfoArtist, "Someone");
    const auto juceWav = writtenByJuce (wav, info);
    const auto juceAiff = writtenByJuce (aiff);

    // Found by fuzzing: libsndfile's sf_open spun for ever on this file's INFO chunk.
    juce::MemoryBlock spinsSndfile;
    spinsSndfile.loadFromHexString (
        "52494646a400000057415645666d7420100000000100010044010060700002f0cdac005b494e464f0206524946468400ffffffff"
        "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffbfffffffffffffffffffffffffffffffffffff"
        "ffffffffffffffbfffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffbfffffff"
        "ffffffffffffffffffffff00646174618052490100010046468400");
    jassert (spinsSndfile.getSize() == 183);

    const auto fmt = pcmFormatChunk();
    const auto data = chunk ("data", filled (800), false);
    const auto streamedData = chunkClaiming ("data", 0xffffffffu, filled (800));
    const auto padByte = filled (1);
    const auto oddChunk = chunk ("note", filled (5, 'a', 'b'), false);
    const auto infoPastItsList = list ("INFO", chunkClaiming ("INAM", 64, filled (8)));
    // An unknown sub-chunk whose size wraps the list reader's count round: it jumps back to the
    // sub-chunk and reads it again, for ever.
    const auto loopingInfo = list ("INFO", chunkClaiming ("ISMP", 0xfffffff8u, filled (8)));
    const auto wave = [] (std::initializer_list<juce::MemoryBlock> chunks)
    { return container ("RIFF", "WAVE", bytes (chunks)); };
    const auto rf64 = [] (std::initializer_list<juce::MemoryBlock> chunks)
    { return container ("RF64", "WAVE", bytes (chunks), 0xffffffffu); };

    // Off a four-byte boundary, bytes that are no chunk: libsndfile resyncs and reads a "size"
    // from "JUNK"'s, well past the file, and stops; a walk a byte at a time found a JUNK chunk
    // past the file instead.
    const auto oddData = chunk ("data", filled (801), false);
    const auto notAChunk = bytes ({juce::MemoryBlock ("\x01", 1), chunkClaiming ("JUNK", 100000)});

    juce::MemoryBlock manyChunks;
    for (int i = 0; i < 5000; ++i)
        manyChunks.append ("junk\0\0\0\0", 8);

    return {
        {"fuzzed INFO chunk past the file", spinsSndfile, false},
        {"JUCE WAV with an INFO list", juceWav, true},
        {"JUCE AIFF", juceAiff, true},
        {"JUCE WAV cut in its data", firstHalfOf (juceWav), true},
        {"JUCE AIFF cut in its sound data", firstHalfOf (juceAiff), true},
        {"streamed WAV, RIFF size unset", container ("RIFF", "WAVE", bytes ({fmt, streamedData}), 0xffffffffu), true},
        {"streamed WAV, RIFF size zero", container ("RIFF", "WAVE", bytes ({fmt, streamedData}), 0), true},
        {"big-endian RIFX", container ("RIFX", "WAVE", bytes ({pcmFormatChunk (true), chunk ("data", filled (800))})),
         true},
        {"RF64, a list after its data",
         rf64 ({ds64Chunk (800), fmt, streamedData, list ("INFO", chunk ("INAM", filled (4), false))}), true},
        {"RF64 whose ds64 claims more than a file can hold",
         rf64 ({ds64Chunk ((juce::int64) 1 << 40), fmt, streamedData}), true},
        // libsndfile's seek fails, and it reads the audio as headers.
        {"RF64 whose ds64 claims more than a seek can reach",
         rf64 ({ds64Chunk (std::numeric_limits<juce::int64>::max()), fmt, streamedData, loopingInfo}), false},
        {"RF64 data of no length and no ds64", rf64 ({fmt, streamedData, loopingInfo}), false},
        {"RF64, a looping list after its data", rf64 ({ds64Chunk (800), fmt, streamedData, loopingInfo}), false},
        // libsndfile skips it and stops there: no data, no file.
        {"a chunk before the data past the file", wave ({fmt, chunkClaiming ("junk", 100000), data}), true},
        {"a list after the data past the file",
         wave ({fmt, data, chunkClaiming ("LIST", 5000, juce::MemoryBlock ("INFO", 4))}), false},
        // libsndfile stops reading the list there.
        {"an INFO sub-chunk past its list", wave ({fmt, infoPastItsList, data}), true},
        {"a list that loops", wave ({fmt, loopingInfo, data}), false},
        // libsndfile reads on to the end of the file, not of the RIFF chunk.
        {"a looping list after the RIFF chunk's end", bytes ({wave ({fmt, data}), loopingInfo}), false},
        {"a RIFF inside a list", wave ({fmt, list ("INFO", chunk ("RIFF", filled (8), false)), data}), false},
        {"a RIFF after the format", wave ({fmt, container ("RIFF", "WAVE", data), data}), false},
        {"an odd chunk and its pad byte", wave ({fmt, oddChunk, padByte, data}), true},
        // libsndfile steps over the missing pad byte into the next chunk, which it misreads.
        {"an odd chunk without its pad byte", wave ({fmt, oddChunk, data}), true},
        {"an odd chunk without its pad byte, then a looping list one byte on",
         wave ({fmt, oddChunk, juce::MemoryBlock ("Z", 1), loopingInfo, data}), false},
        {"an odd chunk without its pad byte hiding a list", corpusFile ("wav-odd-chunk-without-pad-hides-info-list"),
         false},
        {"an odd chunk, its pad byte, then a looping list", wave ({fmt, oddChunk, padByte, loopingInfo, data}), false},
        // The acid reader counts the pad byte itself, and then the header loop steps over it again.
        {"an odd acid chunk, then a looping list two bytes on",
         wave ({fmt, chunk ("acid", filled (25), false), padByte, juce::MemoryBlock ("x", 1), loopingInfo, data}),
         false},
        {"INFO texts of odd sizes without their pad bytes", wave ({fmt, unpaddedInfoTexts(), padByte, data}), true},
        {"an ID3v1 tag after a WAV", bytes ({wave ({fmt, data}), id3v1Trailer()}), true},
        {"bytes after a WAV that libsndfile resyncs over", bytes ({wave ({fmt, oddData, padByte}), notAChunk}), true},
        // Its points are read little-endian, and so is every header after them.
        {"a cue list in a RIFX file",
         container (
             "RIFX", "WAVE",
             bytes ({pcmFormatChunk (true), chunk ("cue ", bytes ({juce::MemoryBlock ("\0\0\0\x01", 4), filled (24)})),
                     chunk ("data", filled (800))})),
         false},
        {"too many chunks", wave ({fmt, manyChunks, data}), false},
        {"an AIFF chunk that claims more than the file", aiffFile (30, chunkClaiming ("ANNO", 100000, {}, true)), true},
        // libsndfile reads the whole name, then jumps back to where the chunk claims to end.
        {"an AIFF marker whose name runs past its chunk",
         aiffFile (
             30, bytes ({chunkClaiming ("MARK", 10, juce::MemoryBlock ("\0\x01\0\x01\0\0\0\0\x09ninechars", 18), true),
                         chunk ("SSND", filled (68))})),
         false},
        {"a FORM inside an AIFF", aiffFile (30, container ("FORM", "AIFF", chunk ("SSND", filled (68)))), false},
        {"an ID3v1 tag after an AIFF", bytes ({juceAiff, id3v1Trailer()}), true},
        {"no container at all", juce::MemoryBlock ("fLaC\0\0\0\x22", 8), true},
    };
}

/** Tagged files, with whether "fLaC" follows where libsndfile looks past the tag. */
std::vector<WalkCase> id3Cases()
{
    const juce::MemoryBlock flac ("fLaC\0\0\0\x22", 8);

    auto notSyncsafe = id3Tagged (16, false, flac);
    notSyncsafe[9] = (char) 0x90;
    auto footerFlagOnly = id3Tagged (16, false, flac);
    footerFlagOnly[5] = (char) 0x10;
    auto unknownVersion = id3Tagged (16, false, flac);
    unknownVersion[3] = 5;

    return {
        {"FLAC after a tag", id3Tagged (300, false, flac), true},
        // libsndfile skips the tag's body only, and meets the footer where it looks.
        {"FLAC after a tag and its footer", id3Tagged (16, true, flac), false},
        {"FLAC right after a tag flagged as having a footer", footerFlagOnly, true},
        {"a second tag after a footer", corpusFile ("flac-id3-footer-hides-second-tag"), false},
        {"a tag of a version libsndfile does not skip", unknownVersion, false},
        {"Sun audio after a tag", id3Tagged (16, false, juce::MemoryBlock (".snd\0\0\0\x18", 8)), false},
        {"an MP3 frame after a tag", id3Tagged (16, false, juce::MemoryBlock ("\xff\xfb\x90\x64", 4)), false},
        {"a size that is not syncsafe", notSyncsafe, false},
        {"a tag cut short", juce::MemoryBlock ("ID3\x04\0\0", 6), false},
    };
}

/** True when the bytes start like a file libsndfile parses chunk by chunk. */
bool isChunked (const juce::MemoryBlock& bytes)
{
    const auto* head = static_cast<const char*> (bytes.getData());
    const auto is = [&] (size_t at, const char* tag)
    { return bytes.getSize() >= at + 4 && std::memcmp (head + at, tag, 4) == 0; };

    return ((is (0, "RIFF") || is (0, "RIFX") || is (0, "RF64")) && is (8, "WAVE")) ||
           (is (0, "FORM") && (is (8, "AIFF") || is (8, "AIFC")));
}

/** Whether the walk in front of libsndfile lets the bytes through to it. */
bool walkLetsThrough (const juce::MemoryBlock& bytes)
{
    juce::MemoryInputStream stream (bytes, false);
    return isChunked (bytes) ? qv::chunksAreWellFormed (stream) : qv::isFlacAfterId3Tag (stream);
}

/** Whether libsndfile, opening the file in a process of its own, answers (opened or refused)
    within a few seconds; a parse that never ends is killed with the process. */
bool libsndfileAnswersAtOnce (const juce::File& file)
{
    qvtest::ChildProcess opener;

    if (!opener.start ({QV_SNDFILE_OPEN, file.getFullPathName()}, {}, file.withFileExtension ("log")))
        return false;

    return opener.waitForExit (10000) >= 0;
}
} // namespace

TEST (ChunkWalker, ReadsTheChunksLibsndfileReadsAndKeepsRealFiles)
{
    for (const auto& c : walkCases())
    {
        juce::MemoryInputStream stream (c.bytes, false);
        EXPECT_EQ (qv::chunksAreWellFormed (stream), c.sound) << c.name;
        EXPECT_EQ (stream.getPosition(), 0) << c.name;
    }

    // A refused file never reaches libsndfile; a real one still reads.
    juce::AudioFormatManager formats;
    qv::registerAudioFormats (formats);

    for (const auto* name : {"wav-info-chunk-past-file-spins-sndfile-open", "wav-odd-chunk-without-pad-hides-info-list",
                             "flac-id3-footer-hides-second-tag"})
    {
        auto bytes = corpusFile (name);
        ASSERT_GT (bytes.getSize(), 0u) << name;

        // Let through, it would keep the reader below, and this test, for ever.
        ASSERT_FALSE (walkLetsThrough (bytes)) << name;
        std::unique_ptr<juce::AudioFormatReader> refused (
            formats.createReaderFor (std::make_unique<juce::MemoryInputStream> (std::move (bytes), true)));
        EXPECT_EQ (refused, nullptr) << name;
    }

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> read (
        formats.createReaderFor (std::make_unique<juce::MemoryInputStream> (firstHalfOf (writtenByJuce (wav)), true)));
    ASSERT_NE (read, nullptr);
    EXPECT_GT (read->lengthInSamples, 0);
}

TEST (ChunkWalker, AnId3TagIsFollowedByFlacOrRefused)
{
    for (const auto& c : id3Cases())
    {
        juce::MemoryInputStream stream (c.bytes, false);
        EXPECT_EQ (qv::isFlacAfterId3Tag (stream), c.sound) << c.name;
        EXPECT_EQ (stream.getPosition(), 0) << c.name;
    }
}

TEST (ChunkWalker, WhatLibsndfileReadsPastReadsWhole)
{
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    const auto juceWav = writtenByJuce (wav);
    const auto juceAiff = writtenByJuce (aiff);
    const auto unpaddedTexts =
        container ("RIFF", "WAVE",
                   bytes ({pcmFormatChunk(), unpaddedInfoTexts(), filled (1), chunk ("data", filled (8000), false)}));

    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
    };

    const Case cases[] = {
        {"a WAV with an ID3v1 tag", bytes ({juceWav, id3v1Trailer()})},
        {"an AIFF with an ID3v1 tag", bytes ({juceAiff, id3v1Trailer()})},
        {"a WAV with bytes after it", bytes ({juceWav, juce::MemoryBlock ("\x01\x02 trailing", 11)})},
        {"an AIFF with bytes after it", bytes ({juceAiff, juce::MemoryBlock ("\x01\x02 trailing", 11)})},
        {"INFO texts of odd sizes without their pad bytes", unpaddedTexts},
    };

    juce::AudioFormatManager formats;
    qv::registerAudioFormats (formats);

    for (const auto& c : cases)
    {
        std::unique_ptr<juce::AudioFormatReader> reader (
            formats.createReaderFor (std::make_unique<juce::MemoryInputStream> (c.bytes, false)));
        ASSERT_NE (reader, nullptr) << c.name;
        EXPECT_EQ (reader->getFormatName(), "Sound file") << c.name;
        EXPECT_EQ (reader->lengthInSamples, 4000) << c.name;
    }
}

TEST (ChunkWalker, WhatTheWalkLetsThroughLibsndfileAnswersAtOnce)
{
    qvtest::TempHome home;
    std::vector<std::pair<juce::String, juce::MemoryBlock>> files;

    for (const auto& c : walkCases())
        files.emplace_back (c.name, c.bytes);

    for (const auto& c : id3Cases())
        files.emplace_back (c.name, c.bytes);

    ASSERT_TRUE (audioCorpus().isDirectory());

    for (const auto& entry : juce::RangedDirectoryIterator (audioCorpus(), false))
        files.emplace_back (entry.getFile().getFileName(), fileBytes (entry.getFile()));

    int probed = 0;

    for (const auto& [name, bytes] : files)
    {
        if (!walkLetsThrough (bytes))
            continue;

        const auto file = home.tempDir().getChildFile ("probe-" + juce::String (++probed) + ".bin");
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
        EXPECT_TRUE (libsndfileAnswersAtOnce (file)) << name;
    }
}

namespace
{
/** Opens a reader on a thread of its own; with stopFirst the thread is told to stop before it
    opens, as an owner going away does. */
std::unique_ptr<juce::AudioFormatReader> readerOnThread (const juce::File& file, bool stopFirst)
{
    struct Opener : juce::Thread
    {
        Opener (const juce::File& f, bool s) : juce::Thread ("opener"), file (f), stopFirst (s) {}

        void run() override
        {
            while (stopFirst && !threadShouldExit())
                wait (5);

            reader = readerFor (file);
        }

        juce::File file;
        bool stopFirst;
        std::unique_ptr<juce::AudioFormatReader> reader;
    } opener (file, stopFirst);

    opener.startThread();

    if (stopFirst)
        opener.signalThreadShouldExit();

    opener.waitForThreadToExit (-1);
    return std::move (opener.reader);
}
} // namespace

TEST (AudioFormats, ACountStopsWhenItsThreadIsAskedTo)
{
    qvtest::TempHome home;
    const auto streamed = qvtest::writeNoiseFlacClaiming (home.tempDir().getChildFile ("streamed.flac"), 3.0, 0);

    // Every reader that counts: libsndfile's, libmpg123's and FFmpeg's.
    for (const auto& file : {streamed, qvtest::fixture ("audio/melody.mp3"), qvtest::fixture ("audio/melody.m4a")})
    {
        EXPECT_NE (readerOnThread (file, false), nullptr) << file.getFileName();
        EXPECT_EQ (readerOnThread (file, true), nullptr) << file.getFileName();
    }
}

TEST (AudioFormats, AHeaderLengthTheFileCannotHoldIsCounted)
{
    qvtest::TempHome home;

    // About 200 KB that claim 1e10 frames, 63 hours at 44.1 kHz.
    const auto file = qvtest::writeNoiseFlacClaiming (home.tempDir().getChildFile ("claims.flac"), 2.3, 10000000000);
    ASSERT_GT (file.getSize(), 150000);
    ASSERT_LT (file.getSize(), 250000);

    const auto reader = readerFor (file);
    ASSERT_NE (reader, nullptr);
    EXPECT_NEAR ((double) reader->lengthInSamples, 2.3 * 44100.0, 8192.0);

    // A claim the size allows is believed as it stands, with no count.
    const auto honest = qvtest::writeNoiseFlacClaiming (home.tempDir().getChildFile ("honest.flac"), 1.0, 123456);
    EXPECT_EQ (readerFor (honest)->lengthInSamples, 123456);

    struct Case
    {
        juce::int64 bytes;
        int bytesPerFrame;
        juce::int64 frames;
    };

    const Case cases[] = {
        {1000, 4, 250},
        {1001, 4, 250},
        {1000, 0, 1000 * qv::mostFramesPerCodedByte},
        {-1, 0, qv::longestReadableFrames},
        {std::numeric_limits<juce::int64>::max(), 0, qv::longestReadableFrames},
        {std::numeric_limits<juce::int64>::max(), 2, qv::longestReadableFrames},
        {0, 2, 0},
    };

    for (const auto& c : cases)
        EXPECT_EQ (qv::mostFramesIn (c.bytes, c.bytesPerFrame), c.frames) << c.bytes << " / " << c.bytesPerFrame;
}

namespace
{
/** 108 bytes of a WAV whose LIST claims 1.6 GB, and its name within almost as much. */
juce::MemoryBlock wavClaimingAHugeList()
{
    constexpr juce::uint32 claimed = 1600000000;
    const auto info = bytes ({juce::MemoryBlock ("INFO", 4), chunkClaiming ("INAM", claimed - 12, filled (52, 'x', 'x'))});
    return container ("RIFF", "WAVE", bytes ({pcmFormatChunk(), chunkClaiming ("LIST", claimed, info)}));
}

/** A reader for the file as the input probe makes it. */
std::unique_ptr<juce::AudioFormatReader> probe (const juce::File& file)
{
    juce::AudioFormatManager formats;
    qv::registerAudioFormats (formats);
    return qv::createInputReader (formats, file);
}

/** The most memory this process has held resident so far, in megabytes. */
long peakResidentMb()
{
    rusage usage{};
    ::getrusage (RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}
} // namespace

// Run only as the child process of the next test, whose peak memory is its own.
TEST (AudioFormats, DISABLED_ProbeAFileWhoseChunksClaimGigabytes)
{
    qvtest::TempHome home;

    // What probing a real compressed file costs, FFmpeg's libraries loaded.
    EXPECT_NE (probe (qvtest::fixture ("audio/melody.m4a")), nullptr);
    const auto usual = peakResidentMb();

    // Every reader that takes the name is tried: libsndfile's walk refuses the file, and FFmpeg
    // would have allocated the name's 1.6 GB.
    for (const auto* name : {"claims.wav", "claims.ogg", "claims.m4a", "claims.mp3"})
    {
        const auto file = home.tempDir().getChildFile (name);
        ASSERT_TRUE (file.replaceWithData (wavClaimingAHugeList().getData(), 108));
        EXPECT_EQ (probe (file), nullptr) << name;
    }

    std::printf ("peak resident: %ld MB probing a real file, %ld MB after the hostile ones\n", usual, peakResidentMb());
    EXPECT_LT (peakResidentMb(), usual + 64);
}

TEST (AudioFormats, AFileWhoseChunksClaimGigabytesIsRefusedWithoutAllocatingThem)
{
    ASSERT_EQ (wavClaimingAHugeList().getSize(), 108u);

    qvtest::TempHome home;
    const auto output = home.tempDir().getChildFile ("child.txt");
    EXPECT_EQ (qvtest::runTestInChildProcess ("AudioFormats.DISABLED_ProbeAFileWhoseChunksClaimGigabytes",
                                              home.environment(), output),
               0)
        << output.loadFileAsString();
}

// The readers of outside audio files: every accepted type is read, damaged files are unreadable.

#include "core/AudioFormats.h"
#include "plugin/PluginProcessor.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <limits>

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

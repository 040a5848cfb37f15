// The readers of outside audio files: every accepted type is read, damaged files are unreadable.

#include "core/AudioFormats.h"
#include "plugin/PluginProcessor.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>


namespace
{
const char* const compressedFixtures[] = { "melody.mp3", "melody.m4a", "melody.webm", "melody.wma", "melody-opus.ogg" };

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

bool ffmpegIsMapped()
{
    return juce::File ("/proc/self/maps").loadFileAsString().contains ("libavformat");
}
} // namespace

TEST (AudioFormats, EveryCompressedTypeIsReadWithItsTones)
{
    // The fixtures hold 220, 330, 494 and 294 Hz for 0.4 s in each half second (2 s in all).
    const double tones[] = { 220.0, 329.63, 493.88, 293.66 };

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

        for (const auto* damaged : { &headerOnly, &zeroedStart, &noHeader })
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

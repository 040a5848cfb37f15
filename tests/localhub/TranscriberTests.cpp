/*
 * Checks that the transcriber finds the right notes whatever the audio container. A known melody
 * is written through JUCE's own writers or taken from fixture files, transcribed, and compared by
 * pitch and start time. Unreadable input and plain silence are covered as well.
 */
#include "localhub/Transcriber.h"
#include "tests/localhub/LocalhubTestSupport.h"
#include "tests/support/TestSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

using namespace qv::localhub;

namespace
{
/** A melody written through one of JUCE's writers, so that each decoder gets its own file. */
juce::File writeMelody (juce::AudioFormat& format, const juce::File& file, const std::vector<int>& pitches, int bits)
{
    const double rate = 44100.0;
    // At 44100 Hz a note takes 22050 samples, of which 17640 sound and 4410 stay silent. The gap
    // marks where one note stops and the next begins; four notes last two seconds.
    const auto perNote = (int) (0.5 * rate), tone = (int) (0.4 * rate);
    juce::AudioBuffer<float> buffer (2, perNote * (int) pitches.size());
    buffer.clear();

    for (size_t n = 0; n < pitches.size(); ++n)
        for (int i = 0; i < tone; ++i)
            for (int ch = 0; ch < 2; ++ch)
                buffer.setSample (ch, (int) n * perNote + i,
                                  0.4f * (float) std::sin (juce::MathConstants<double>::twoPi *
                                                           qvtest::hubtest::hzOf (pitches[n]) * i / rate));

    // JUCE's FileOutputStream appends to a file that already exists, so an old one has to go
    // first.
    file.deleteFile();
    // The writer takes over the stream. Formats without quality options get index 0, the others
    // index 5. The writer is destroyed as this function returns, which completes the file before
    // the caller opens it.
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (
        new juce::FileOutputStream (file), rate, 2, bits, {}, format.getQualityOptions().isEmpty() ? 0 : 5));
    EXPECT_NE (writer, nullptr) << format.getFormatName();

    if (writer != nullptr)
        writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());

    return file;
}
} // namespace

TEST (LocalhubTranscriber, DecodesEveryCommonFormatAndFindsOneNotePerStablePitch)
{
    const std::vector<int> pitches{57, 64, 71, 62};
    const auto folder = juce::File::createTempFile ("");
    folder.createDirectory();

    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    juce::OggVorbisAudioFormat ogg;

    for (auto* format : std::initializer_list<juce::AudioFormat*>{&wav, &aiff, &flac, &ogg})
    {
        const auto file = writeMelody (*format, folder.getChildFile ("melody" + format->getFileExtensions()[0]),
                                       pitches, format == &ogg ? 16 : 24);
        std::vector<TranscribedNote> notes;
        juce::String error;

        // Start and length of 0.0 cover the whole file here, since all four notes are expected
        // back.
        ASSERT_TRUE (Transcriber::transcribeFile (file, 0.0, 0.0, notes, error))
            << format->getFormatName() << ": " << error;
        ASSERT_EQ (notes.size(), pitches.size()) << format->getFormatName();

        for (size_t i = 0; i < notes.size(); ++i)
        {
            EXPECT_EQ (notes[i].pitch, pitches[i]) << format->getFormatName();
            // Notes are written half a second apart, so start i should lie near 0.5 * i: 0, 0.5,
            // 1.0 and 1.5.
            EXPECT_NEAR (notes[i].start, 0.5 * (double) i, 0.06) << format->getFormatName();
        }

        // A window of the audio, as a preview asks for.
        ASSERT_TRUE (Transcriber::transcribeFile (file, 0.0, 1.0, notes, error));
        // The first second holds the notes that start at 0 and 0.5; the third starts at 1.0, where
        // the window ends.
        EXPECT_EQ (notes.size(), 2u) << format->getFormatName();
    }

    // MP3 through libmpg123 and AAC through FFmpeg: the fixtures hold the same melody.
    for (const auto* name : {"audio/melody.mp3", "audio/melody.m4a"})
    {
        std::vector<TranscribedNote> notes;
        juce::String error;
        ASSERT_TRUE (Transcriber::transcribeFile (qvtest::fixture (name), 0.0, 0.0, notes, error)) << name << ": " << error;
        ASSERT_EQ (notes.size(), pitches.size()) << name;

        for (size_t i = 0; i < notes.size(); ++i)
        {
            EXPECT_EQ (notes[i].pitch, pitches[i]) << name;
            // A slightly wider tolerance than for the files written above, still far below the
            // half second between notes.
            EXPECT_NEAR (notes[i].start, 0.5 * (double) i, 0.08) << name;
        }
    }

    std::vector<TranscribedNote> notes;
    juce::String error;
    folder.getChildFile ("noise.wav").replaceWithText ("not audio at all");
    // The extension promises WAV but the content is text, so the call must return false and also
    // fill in the error.
    EXPECT_FALSE (Transcriber::transcribeFile (folder.getChildFile ("noise.wav"), 0.0, 0.0, notes, error));
    EXPECT_FALSE (error.isEmpty());

    // Silence gives no notes rather than noise.
    std::vector<float> silence (44100, 0.0f);
    EXPECT_TRUE (Transcriber::transcribe (silence.data(), (int) silence.size(), 44100.0).empty());

    folder.deleteRecursively();
}

/*
 * Checks the engine that turns a MIDI file into a list of timed events and renders them through a
 * SoundFont synthesizer. The score tests load files without a SoundFont and read the published
 * sequence back. The rendering tests share a fixture that prepares the engine, starts the loader
 * and waits for it; a test then loads a score, drives the transport and asks for blocks, so
 * playback moves on with the samples rendered and not with the clock. Sound is judged by the peak
 * in a time window or by comparing two recordings. The last tests cover the sample rate and the
 * plug-in's choice of output.
 */
#include "core/PlaybackEngine.h"
#include "plugin/PluginProcessor.h"
#include "tests/core/AudioTestUtils.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;
// The two limits lie 40 dB apart, at -40 and -80 dBFS. A level between them, such as 0.001, fails
// a check for sound and a check for silence alike, so a half-faded tail cannot pass as either.
constexpr float audible = 0.01f;
constexpr float silent = 1.0e-4f;

using Engine = qv::PlaybackEngine;

/** A loaded engine, rendering as the host's block callback would, into one long recording. */
class PlaybackRendering : public ::testing::Test
{
protected:
    // The loader works in the background, so the fixture waits until the engine reports ready. A
    // fatal failure here makes GoogleTest skip the test body, which would otherwise render with no
    // synthesizer.
    void SetUp() override
    {
        engine.prepare (rate, block);
        engine.startLoader (qvtest::smallSoundFont());
        ASSERT_TRUE (qvtest::spinUntil ([this] { return engine.isReady(); }, 60000));
    }

    // A test that loads several scores gives each its own name: setMidiFile keeps the current
    // sequence when file, program and drums flag are the same as before.
    juce::File midi (const std::vector<qvtest::MidiItem>& items, const juce::String& name = "score.mid")
    {
        return qvtest::writeMidiFile (home.tempDir().getChildFile (name), items);
    }

    /** Renders whole blocks covering the given time into a fresh recording. */
    juce::AudioBuffer<float> render (double seconds, int blockSamples = block)
    {
        // Rounding up to whole blocks means the transport may end up to one block past the time
        // asked for: 4.3 s is 403.125 blocks of 512, so 404 are rendered and the position becomes
        // 4.309 s.
        const int numBlocks = (int) std::ceil (seconds * rate / blockSamples);
        juce::AudioBuffer<float> out (2, numBlocks * blockSamples);
        juce::AudioBuffer<float> buffer (2, blockSamples);

        for (int b = 0; b < numBlocks; ++b)
        {
            // One buffer serves the whole loop, so the previous block is wiped before the engine
            // adds to it.
            buffer.clear();
            engine.renderNextBlock (buffer);

            for (int c = 0; c < 2; ++c)
                out.copyFrom (c, b * blockSamples, buffer, c, 0, blockSamples);
        }

        return out;
    }

    // Gives the louder channel's peak between two times in seconds, at the fixture's rate. Both
    // ends are clamped to the recording, so a window wholly past its end is empty and measures 0;
    // a check for silence therefore needs a window that was really rendered.
    static float peak (const juce::AudioBuffer<float>& recording, double from, double to)
    {
        const auto start = juce::jlimit (0, recording.getNumSamples(), (int) (from * rate));
        const auto end = juce::jlimit (0, recording.getNumSamples(), (int) (to * rate));
        return juce::jmax (recording.getMagnitude (0, start, end - start),
                           recording.getMagnitude (1, start, end - start));
    }

    // Members are destroyed in reverse order, so the engine goes before the temporary folder that
    // holds its score files.
    qvtest::TempHome home;
    Engine engine;
};

// Two piano notes with a long gap between them.
const std::vector<qvtest::MidiItem> twoNotes{{0, 0, 60, 0.0, 0.4}, {0, 0, 64, 2.0, 2.4}};
} // namespace

TEST (PlaybackScore, GeneralMidiProgramPerInstrument)
{
    // The match is exact and case-sensitive: an unknown, empty or capitalised name falls back to
    // piano, 0. The value -1 stands for the full band, which keeps the file's own programs. Drums
    // also give 0, because the kit is chosen by the separate flag of setMidiFile.
    const std::pair<const char*, int> table[] = {
        {"pianozeph", 0},  {"guitarzeph", 25},
        {"basszeph", 33},  {"violinzeph", 40},
        {"saxzeph", 65},   {"singzeph", 52},
        {"flutezeph", 73}, {"trumpetzeph", 56},
        {"organzeph", 19}, {"bandzeph", -1},
        {"drumzeph", 0},   {"Pianozeph", 0},
        {"kazoo", 0},      {"", 0},
    };

    for (const auto& [app, program] : table)
        EXPECT_EQ (Engine::gmProgramFor (app), program) << app;
}

TEST (PlaybackScore, EventsAreSortedAndProgramsKeptOnlyForTheFullBand)
{
    qvtest::TempHome home;
    // The same key released and struck again at 1 s, a program change at 1 s on a second track,
    // and a trailing program change that must not lengthen the score.
    const auto file =
        qvtest::writeMidiFile (home.tempDir().getChildFile ("band.mid"), {{0, 0, 60, 0.0, 1.0},
                                                                          {0, 0, 60, 1.0, 2.0, 90},
                                                                          {1, 2, 40, 1.0, -1.0, 0, true},
                                                                          {1, 2, 70, 1.0, 1.5, 64},
                                                                          {1, 2, 41, 3.0, -1.0, 0, true}});
    Engine engine;
    engine.setMidiFile (file, -1, false);
    const auto* band = engine.getSequence();
    ASSERT_NE (band, nullptr);
    EXPECT_TRUE (band->useFilePrograms);
    // The -1 that asks for the file's programs is not stored as such: useFilePrograms carries that
    // choice and program is clamped to 0.
    EXPECT_EQ (band->program, 0);
    // The length is the time of the last note-off, 2 s, although the event list runs on to the
    // program change at 3 s.
    EXPECT_DOUBLE_EQ (band->lengthSeconds, 2.0);

    std::vector<std::tuple<double, int, int, int, int>> events;

    for (const auto& e : band->events)
        events.emplace_back (e.time, e.type, e.data1, e.velocity, e.channel);

    // At equal times the order is note-off, program change, note-on. At 1 s key 60 must be
    // released before it is struck again, or the release would end the new note, and program 40
    // must be set before key 70 sounds on the same channel. Channels count from 0 here.
    const std::vector<std::tuple<double, int, int, int, int>> expected{
        {0.0, 0x90, 60, 100, 0}, {1.0, 0x80, 60, 0, 0}, {1.0, 0xC0, 40, 0, 2}, {1.0, 0x90, 60, 90, 0},
        {1.0, 0x90, 70, 64, 2},  {1.5, 0x80, 70, 0, 2}, {2.0, 0x80, 60, 0, 0}, {3.0, 0xC0, 41, 0, 2},
    };
    EXPECT_EQ (events, expected);

    // Any instrument program, or drums, drops the file's programs.
    for (const auto& [program, drums] : {std::pair{40, false}, std::pair{0, true}, std::pair{-1, true}})
    {
        // The two program changes of the eight events are left out, which leaves six. The length
        // stays at 2 s because those changes never counted towards it.
        engine.setMidiFile (file, program, drums);
        const auto* seq = engine.getSequence();
        EXPECT_FALSE (seq->useFilePrograms);
        EXPECT_EQ (seq->program, juce::jmax (program, 0));
        EXPECT_EQ (seq->drums, drums);
        EXPECT_EQ (seq->events.size(), 6u);
        EXPECT_DOUBLE_EQ (seq->lengthSeconds, 2.0);
    }
}

TEST (PlaybackScore, VelocityZeroNoteOnsAreNoteOffsAndTempoChangesAreApplied)
{
    qvtest::TempHome home;
    juce::MidiMessageSequence track;
    track.addEvent (juce::MidiMessage::tempoMetaEvent (500000), 0.0);    // 120 bpm
    track.addEvent (juce::MidiMessage::tempoMetaEvent (1000000), 960.0); // 60 bpm from 0.5 s
    track.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0.0);
    track.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 0), 1920.0); // 0.5 s + 1 s
    track.updateMatchedPairs();

    juce::MidiFile midiFile;
    midiFile.setTicksPerQuarterNote (960);
    midiFile.addTrack (track);
    const auto file = home.tempDir().getChildFile ("tempo.mid");
    {
        // The stream has its own scope so that its destructor flushes and closes the file before
        // the engine reads it.
        juce::FileOutputStream out (file);
        midiFile.writeTo (out);
    }

    Engine engine;
    engine.setMidiFile (file, 0, false);
    const auto* seq = engine.getSequence();
    ASSERT_NE (seq, nullptr);
    ASSERT_EQ (seq->events.size(), 2u);
    EXPECT_EQ (seq->events[1].type, Engine::noteOffType);
    // With 960 ticks to a quarter note, the first 960 ticks last 0.5 s and the next 960 last 1 s.
    // An engine that ignored the second tempo would put the release at 1.0 s.
    EXPECT_NEAR (seq->events[1].time, 1.5, 1.0e-9);
    EXPECT_NEAR (seq->lengthSeconds, 1.5, 1.0e-9);
}

TEST (PlaybackScore, LoadingKeepsOrReplacesTheSequence)
{
    qvtest::TempHome home;
    const auto score = qvtest::writeMidiFile (home.tempDir().getChildFile ("a.mid"), twoNotes);
    const auto noNotes = qvtest::writeMidiFile (home.tempDir().getChildFile ("empty.mid"), {});
    const auto notMidi = home.tempDir().getChildFile ("broken.mid");
    notMidi.replaceWithText ("not a MIDI file");

    Engine engine;
    engine.setMidiFile (score, 0, false);
    const auto* first = engine.getSequence();
    ASSERT_NE (first, nullptr);
    // The number is copied because a later load may replace the sequence that the pointer refers
    // to. It grows with a newly published sequence, so an equal value shows that the old one is
    // still in place.
    const auto generation = first->generation;

    engine.setMidiFile (score, 0, false); // same file, program and drums flag
    EXPECT_EQ (engine.getSequence()->generation, generation);

    // Text that is not MIDI, a missing file and a file without notes are each refused, and the
    // score already loaded stays with its length of 2.4 s.
    engine.setMidiFile (notMidi, 0, false);
    engine.setMidiFile (home.tempDir().getChildFile ("missing.mid"), 0, false);
    engine.setMidiFile (noNotes, 0, false);
    EXPECT_EQ (engine.getSequence()->generation, generation);
    EXPECT_DOUBLE_EQ (engine.lengthSeconds(), 2.4);

    engine.setMidiFile (score, 25, false);
    EXPECT_GT (engine.getSequence()->generation, generation);
    EXPECT_EQ (engine.getSequence()->program, 25);

    // Here only the drums flag differs, which is enough to publish a new sequence.
    const auto before = engine.getSequence()->generation;
    engine.setMidiFile (score, 25, true);
    EXPECT_GT (engine.getSequence()->generation, before);
}

TEST (PlaybackScore, FilesWithoutRealTimesAreNeverPublished)
{
    qvtest::TempHome home;
    const auto score = qvtest::writeMidiFile (home.tempDir().getChildFile ("a.mid"), twoNotes);
    // These times are finite but lie 25 hours into the score, and such a file is refused just like
    // one with infinite times.
    const auto farAway = qvtest::writeMidiFile (home.tempDir().getChildFile ("far.mid"), { { 0, 0, 60, 90000.0, 90001.0 } });

    // SMPTE timing with 0 ticks per frame: the framework gives infinite and NaN times.
    juce::MemoryBlock smpte;
    smpte.loadFromHexString ("4d546864000000060000000194004d54726b0000000c00903c4010803c0000ff2f00");
    const auto zeroTicks = home.tempDir().getChildFile ("smpte.mid");
    ASSERT_TRUE (zeroTicks.replaceWithData (smpte.getData(), smpte.getSize()));

    // The refusal is tried twice: on an empty engine, where the sequence must stay null, and below
    // with a good score loaded, which must survive.
    Engine engine;
    engine.setMidiFile (zeroTicks, 0, false);
    EXPECT_EQ (engine.getSequence(), nullptr);

    engine.setMidiFile (score, 0, false);
    const auto generation = engine.getSequence()->generation;

    for (const auto& file : { zeroTicks, farAway })
    {
        engine.setMidiFile (file, 0, false);
        EXPECT_EQ (engine.getSequence()->generation, generation) << file.getFileName();
        EXPECT_DOUBLE_EQ (engine.lengthSeconds(), 2.4);
    }
}

TEST_F (PlaybackRendering, SoundsWhereNotesAreAndStopsTwoSecondsAfterTheLastNote)
{
    // Without a sequence play does nothing, and the request is not remembered for the score loaded
    // next.
    engine.play();
    EXPECT_FALSE (engine.isPlaying()); // nothing to play yet

    engine.setMidiFile (midi (twoNotes), Engine::gmProgramFor ("pianozeph"), false);
    engine.play();
    ASSERT_TRUE (engine.isPlaying());

    // The last note ends at 2.4 s, so playback should end at 4.4 s. The 404 blocks rendered here
    // reach 4.309 s, just short of it; the 19 blocks of the later call reach 4.512 s and cross it.
    const auto recording = render (4.3);
    EXPECT_GT (peak (recording, 0.02, 0.4), audible);
    EXPECT_LT (peak (recording, 1.5, 1.99), silent);
    EXPECT_GT (peak (recording, 2.02, 2.4), audible);
    EXPECT_TRUE (engine.isPlaying());
    EXPECT_NEAR (engine.positionSeconds(), 4.3, 0.02);

    render (0.2); // passes the end of the score plus two seconds
    EXPECT_FALSE (engine.isPlaying());
    // Reaching the end also rewinds, so the position is exactly 0 and not the place where playback
    // stopped.
    EXPECT_EQ (engine.positionSeconds(), 0.0);
}

TEST_F (PlaybackRendering, PauseReleasesHeldNotesAndResumesWhereItWas)
{
    engine.setMidiFile (midi ({{0, 0, 60, 0.0, 1.0}, {0, 0, 64, 1.5, 2.0}}), 19, false); // organ: held notes ring
    engine.play();
    render (0.3);
    const auto pausedAt = engine.positionSeconds();

    engine.pause();
    // Rendering has to go on during a pause: the position stands still, but the synthesizer still
    // needs blocks to let the released organ note fade.
    const auto whilePaused = render (1.5);
    EXPECT_EQ (engine.positionSeconds(), pausedAt);
    EXPECT_GT (peak (whilePaused, 0.0, 0.01), audible); // the release fades out...
    EXPECT_LT (peak (whilePaused, 1.2, 1.5), silent);   // ...and ends

    engine.play();
    // The pause came after 29 blocks, at 0.309 s, so the note at 1.5 s is due 1.19 s after
    // resuming. The silent window ends before that moment and the audible one starts after it.
    const auto resumed = render (1.45);
    EXPECT_LT (peak (resumed, 0.0, 1.15), silent);   // the held note is not struck again
    EXPECT_GT (peak (resumed, 1.25, 1.45), audible); // the next note-on plays
}

TEST_F (PlaybackRendering, StopSilencesAtOnceAndTheNextPlayStartsFromTheBeginning)
{
    engine.setMidiFile (midi ({{0, 0, 60, 0.0, 3.0}}), 19, false);
    engine.play();
    EXPECT_GT (peak (render (0.5), 0.1, 0.5), audible);

    // Unlike pause, stop leaves no release tail: the recording must be silent from its first
    // sample, although the organ note was still held.
    engine.stop();
    EXPECT_FALSE (engine.isPlaying());
    EXPECT_EQ (engine.positionSeconds(), 0.0);
    EXPECT_LT (peak (render (0.1), 0.0, 0.1), silent);

    engine.play();
    EXPECT_GT (peak (render (0.3), 0.0, 0.3), audible);
}

TEST_F (PlaybackRendering, SeekLandsOnNotesAtTheTargetAndSkipsHeldOnes)
{
    const std::vector<qvtest::MidiItem> items{{0, 0, 60, 0.0, 1.0}, {0, 0, 64, 1.0, 1.2}, {0, 0, 67, 3.0, 3.5}};
    engine.setMidiFile (midi (items), 19, false);

    // Into a held note: silence until the next note-on.
    engine.seek (0.5);
    engine.play();
    // The 43 blocks rendered from 0.5 s end at 0.959 s, before the note at 1 s, so the only thing
    // that could sound is the held note that the seek skipped.
    auto recording = render (0.45);
    EXPECT_LT (peak (recording, 0.0, 0.45), silent);

    // At a note's own start: the note plays (also at 0).
    for (const auto target : {0.0, 1.0, 3.0})
    {
        // The transport is still running, so each seek moves live playback. An event whose time
        // equals the target counts as still to come; if it counted as past, the note there would
        // be lost.
        engine.seek (target);
        recording = render (0.15);
        EXPECT_GT (peak (recording, 0.02, 0.15), audible) << target;
    }

    // The target is clamped to the score, from 0 to the last note-off at 3.5 s. The two extra
    // seconds that playback runs on are not part of that range.
    engine.seek (60.0);
    EXPECT_DOUBLE_EQ (engine.positionSeconds(), 3.5);
    engine.seek (-3.0);
    EXPECT_DOUBLE_EQ (engine.positionSeconds(), 0.0);
    EXPECT_TRUE (engine.isPlaying()); // seeking leaves the transport as it was
}

TEST_F (PlaybackRendering, SeekKeepsTheInstrumentsOfTheFullBand)
{
    // A part that starts on violin and turns to flute at 1 s, and a note to land on at 2 s.
    const auto target = 2.0;
    const auto file = midi ({{0, 3, 40, 0.0, -1.0, 0, true},
                             {0, 3, 67, 0.0, 0.5},
                             {0, 3, 73, 1.0, -1.0, 0, true},
                             {0, 3, 67, target, target + 0.5}});
    engine.setMidiFile (file, Engine::gmProgramFor ("bandzeph"), false);

    engine.play();
    const auto straight = render (target + 0.5);

    engine.stop();
    render (0.1);
    // The seek jumps over the change to flute at 1 s, so it has to apply the latest earlier
    // program of the channel itself. Otherwise the note at 2 s would sound on the default piano.
    engine.seek (target);
    engine.play();
    const auto seeked = render (0.5);

    // Events apply at the start of the block they fall in.
    const int from = (int) (target * rate) / block * block;
    double difference = 0.0, energy = 0.0;

    for (int i = 0; i < (int) (0.4 * rate); ++i)
    {
        const auto a = straight.getSample (0, from + i), b = seeked.getSample (0, i);
        difference += (a - b) * (a - b);
        energy += a * a;
    }

    // A silent recording would make the ratio below meaningless, so sound is required first. The
    // limit of 0.01 allows the error 1% of the note's energy.
    ASSERT_GT (energy, 0.0);
    EXPECT_LT (difference / energy, 0.01); // the same instrument, not the default piano
}

TEST_F (PlaybackRendering, ARewindForgetsTheProgramChangesPlayedSinceTheStart)
{
    // The part starts on the default piano and turns to flute at 1 s.
    const auto file = midi ({{0, 3, 67, 0.0, 0.4}, {0, 3, 73, 1.0, -1.0, 0, true}, {0, 3, 67, 1.0, 1.4}});
    engine.setMidiFile (file, Engine::gmProgramFor ("bandzeph"), false);

    engine.play();
    // Runs past the change at 1 s, which leaves the channel on flute. Each way back to the start
    // has to undo that, or the first note would return as a flute.
    const auto first = render (1.5);

    // Compares only the first 0.3 s, which lie inside the first note, with the first recording.
    // The energy check keeps two silent recordings from counting as equal.
    auto sameAsFirstNote = [&first] (const juce::AudioBuffer<float>& again)
    {
        double difference = 0.0, energy = 0.0;

        for (int i = 0; i < (int) (0.3 * rate); ++i)
        {
            const auto a = first.getSample (0, i), b = again.getSample (0, i);
            difference += (a - b) * (a - b);
            energy += a * a;
        }

        return energy > 0.0 && difference / energy < 0.01;
    };

    engine.stop();
    render (0.1);
    engine.play();
    EXPECT_TRUE (sameAsFirstNote (render (1.5))) << "after stop";

    engine.seek (0.0);
    EXPECT_TRUE (sameAsFirstNote (render (0.5))) << "after a seek back";

    // Playback ends at 1.4 + 2 = 3.4 s. About 0.5 s has been played since the seek, so 3.5 s more
    // passes both the flute change and the end.
    render (3.5); // past the end and its two seconds: playback ends by itself
    ASSERT_FALSE (engine.isPlaying());
    engine.play();
    EXPECT_TRUE (sameAsFirstNote (render (0.5))) << "after the end";
}

TEST_F (PlaybackRendering, DrumsPlayOnTheDrumChannel)
{
    // Key 20 is outside the General MIDI drum map: silent on the drum channel, a tone elsewhere.
    struct Case
    {
        int channel;
        int note;
        int program;
        bool drums;
        bool heard;
    };
    // Channel 9, counted from 0, is the General MIDI drum channel. Key 38 must sound on the kit,
    // which shows that the silence of key 20 comes from the drum map and not from a missing kit.
    // Key 20 on channel 9 is heard with a single instrument, since its notes move to channel 0,
    // but not with the full band, which keeps the file's channels.
    const Case cases[] = {
        {0, 38, 0, true, true},                             // drums sequence: any channel plays the kit
        {0, 20, 0, true, false},   {9, 20, 0, false, true}, // single instrument: everything on channel 0
        {9, 20, -1, false, false},                          // full band: the file's drum channel
        {3, 20, -1, false, true},
    };

    int n = 0;

    for (const auto& c : cases)
    {
        engine.setMidiFile (midi ({{0, c.channel, c.note, 0.0, 0.3}}, "drums" + juce::String (n++) + ".mid"), c.program,
                            c.drums);
        engine.play();
        const auto p = peak (render (0.3), 0.0, 0.3);
        engine.stop();
        render (0.1);

        if (c.heard)
            EXPECT_GT (p, audible) << c.channel << " " << c.note << " " << c.program;
        else
            EXPECT_LT (p, silent) << c.channel << " " << c.note << " " << c.program;
    }
}

TEST_F (PlaybackRendering, MixesIntoTheFirstTwoChannelsInChunksOfTheBlockSize)
{
    engine.setMidiFile (midi ({{0, 0, 60, 0.0, 1.0}}), 0, false);
    engine.play();

    juce::AudioBuffer<float> mono (1, block);
    mono.clear();
    engine.renderNextBlock (mono);
    EXPECT_GT (mono.getMagnitude (0, 0, block), 0.0f);

    // At 1636 samples this buffer has to be rendered as three chunks of 512 and one of 100. The
    // checks look at the last 100 samples, which stay silent if the engine stops after the
    // prepared size.
    juce::AudioBuffer<float> wide (3, 3 * block + 100); // larger than the prepared block
    wide.clear();
    juce::FloatVectorOperations::fill (wide.getWritePointer (2), 0.25f, wide.getNumSamples());
    const auto before = engine.positionSeconds();
    engine.renderNextBlock (wide);

    EXPECT_NEAR (engine.positionSeconds() - before, (3 * block + 100) / rate, 1.0e-9);
    EXPECT_GT (wide.getMagnitude (0, 3 * block, 100), 0.0f);
    EXPECT_GT (wide.getMagnitude (1, 3 * block, 100), 0.0f);
    // The third channel was filled with a constant, so a single sample written there would widen
    // the range.
    const auto range = wide.findMinMax (2, 0, wide.getNumSamples());
    EXPECT_EQ (range.getStart(), 0.25f);
    EXPECT_EQ (range.getEnd(), 0.25f);

    // A host that prepares with no block size still gets its preview, one frame at a time.
    engine.prepare (rate, 0);
    juce::AudioBuffer<float> tiny (2, 100);
    tiny.clear();
    const auto beforeTiny = engine.positionSeconds();
    engine.renderNextBlock (tiny);
    // Preparing again leaves the transport running, and the position still advances by exactly the
    // frames rendered, 100 / 48000 s.
    EXPECT_NEAR (engine.positionSeconds() - beforeTiny, 100 / rate, 1.0e-9);
    EXPECT_GT (tiny.getMagnitude (0, 0, 100), 0.0f);
}

TEST_F (PlaybackRendering, PublishingANewScoreStopsAndRewinds)
{
    engine.setMidiFile (midi ({{0, 0, 60, 0.0, 3.0}}), 19, false);
    engine.play();
    render (0.5);

    engine.setMidiFile (midi ({{0, 0, 64, 1.0, 2.0}}, "other.mid"), 19, false);
    EXPECT_FALSE (engine.isPlaying());
    EXPECT_EQ (engine.positionSeconds(), 0.0);
    // The new score has no note before 1 s, so sound in this window could only be the old organ
    // note, still held when the score was replaced.
    EXPECT_LT (peak (render (0.1), 0.0, 0.1), silent);
}

TEST (PlaybackEngine, SeekNeedsASampleRate)
{
    qvtest::TempHome home;
    Engine engine;
    engine.setMidiFile (qvtest::writeMidiFile (home.tempDir().getChildFile ("a.mid"), twoNotes), 0, false);
    // Before prepare the rate is 0, so seconds cannot be turned into a sample position and the
    // seek leaves the position at 0.
    engine.seek (1.0);
    EXPECT_EQ (engine.positionSeconds(), 0.0);
    EXPECT_EQ (engine.getSampleRate(), 0.0);
}

TEST (PlaybackEngine, TheSynthesizerFollowsARateSetAfterLoading)
{
    qvtest::TempHome home;
    const auto file = qvtest::writeMidiFile (home.tempDir().getChildFile ("a.mid"), {{0, 0, 69, 0.0, 0.5}});

    // Renders the first 0.1 s of the note as one block of 9600 samples, the full prepared size at
    // 96000 Hz.
    auto renderNote = [&file] (Engine& engine)
    {
        engine.setMidiFile (file, 73, false);
        engine.play();
        juce::AudioBuffer<float> buffer (2, 9600);
        buffer.clear();
        engine.renderNextBlock (buffer);
        return buffer;
    };

    Engine preparedFirst;
    preparedFirst.prepare (96000.0, 9600);
    preparedFirst.startLoader (qvtest::smallSoundFont());

    Engine loadedFirst; // loads at 44100 Hz, as before any host preparation
    loadedFirst.startLoader (qvtest::smallSoundFont());
    ASSERT_TRUE (qvtest::spinUntil ([&] { return preparedFirst.isReady() && loadedFirst.isReady(); }, 60000));
    // The synthesizer must take over the new rate. If it stayed at 44100 Hz, its samples would run
    // at 96000 Hz and the note would be about 2.2 times too high.
    loadedFirst.prepare (96000.0, 9600);

    const auto a = renderNote (preparedFirst);
    const auto b = renderNote (loadedFirst);
    // Two silent recordings would also match, so the first must contain sound.
    ASSERT_GT (a.getMagnitude (0, 0, 9600), audible);

    for (int i = 0; i < 9600; ++i)
        // Float rounding inside the synthesizer varies by a few ulps between runs; a wrong rate is off by far more.
        ASSERT_NEAR (a.getSample (0, i), b.getSample (0, i), 1.0e-5f) << i;
}

TEST (PlaybackEngine, StandaloneMixesThePreviewIntoTheHostAudioAndAHostedPluginDoesNot)
{
    qvtest::TempHome home;
    const auto file = qvtest::writeMidiFile (home.tempDir().getChildFile ("a.mid"), {{0, 0, 60, 0.0, 1.0}});

    for (const auto wrapper : {juce::AudioProcessor::wrapperType_Standalone, juce::AudioProcessor::wrapperType_VST3})
    {
        auto processor = qvtest::makeProcessor (wrapper);
        processor->playback.startLoader (qvtest::smallSoundFont());
        processor->prepareToPlay (rate, block);
        ASSERT_TRUE (qvtest::spinUntil ([&] { return processor->playback.isReady(); }, 60000));

        const bool standalone = wrapper == juce::AudioProcessor::wrapperType_Standalone;
        EXPECT_EQ (processor->playback.usesOwnOutput(), !standalone);
        // A hosted plug-in plays the preview through an output of its own, so prepareToPlay does
        // not pass the host's rate on and the engine's rate stays 0.
        EXPECT_EQ (processor->playback.getSampleRate(), standalone ? rate : 0.0);

        processor->playback.setMidiFile (file, 0, false);
        processor->playback.play();

        juce::AudioBuffer<float> buffer (2, block), input (2, block);
        juce::MidiBuffer midiBuffer;
        float added = 0.0f;

        for (int b = 0; b < 20; ++b)
        {
            qvtest::fillSine (buffer, 0.25f, rate, b * block);
            input.makeCopyOf (buffer);
            processor->processBlock (buffer, midiBuffer);
            buffer.addFrom (0, 0, input, 0, 0, block, -1.0f);
            added = juce::jmax (added, buffer.getMagnitude (0, 0, block));
        }

        if (standalone)
            EXPECT_GT (added, audible);
        else
            EXPECT_EQ (added, 0.0f);

        processor->playback.stop();
    }
}

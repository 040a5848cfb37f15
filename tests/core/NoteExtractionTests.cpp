/*
 * Checks how note-on and note-off events become notes with a start, a duration and a velocity from
 * 0 to 1. One test builds a sequence in memory, with times already in seconds; the other writes a
 * MIDI file with a tempo change, reads it back and converts ticks to seconds before extracting.
 */
#include "core/NoteEvent.h"
#include "tests/core/AudioTestUtils.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace
{
// Turns the notes into tuples, which compare as a whole, and checks on the way that a lone
// sequence gives track 0.
std::vector<std::tuple<int, double, double, float>> notesOf (const juce::MidiMessageSequence& track)
{
    std::vector<std::tuple<int, double, double, float>> result;

    for (const auto& n : qv::extractNotes (track))
    {
        EXPECT_EQ (n.track, 0);
        result.emplace_back (n.note, n.start, n.duration, n.velocity);
    }

    return result;
}
} // namespace

TEST (NoteExtraction, PairsOverlappingZeroLengthAndUnmatchedNotes)
{
    juce::MidiMessageSequence track;
    track.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127), 0.0);
    track.addEvent (juce::MidiMessage::noteOn (2, 64, (juce::uint8) 64), 0.5); // overlaps 60
    track.addEvent (juce::MidiMessage::noteOff (1, 60), 1.0);
    track.addEvent (juce::MidiMessage::noteOn (1, 67, (juce::uint8) 100), 1.25); // zero length
    track.addEvent (juce::MidiMessage::noteOff (1, 67), 1.25);
    track.addEvent (juce::MidiMessage::noteOff (2, 64), 2.0);
    track.addEvent (juce::MidiMessage::noteOn (1, 72, (juce::uint8) 0), 2.5); // a note-off in disguise
    track.addEvent (juce::MidiMessage::controllerEvent (1, 64, 127), 2.5);
    track.addEvent (juce::MidiMessage::noteOn (1, 71, (juce::uint8) 90), 3.0); // never released
    // addEvent does not link a note-on to its note-off; this call does, and it needs all events in
    // place.
    track.updateMatchedPairs();

    // Note 64 runs from 0.5 to 2.0, hence 1.5 s. The zero-length 67 is kept, the unreleased 71 is
    // left out.
    const std::vector<std::tuple<int, double, double, float>> expected{
        {60, 0.0, 1.0, 1.0f}, {64, 0.5, 1.5, 64.0f / 127.0f}, {67, 1.25, 0.0, 100.0f / 127.0f}};
    EXPECT_EQ (notesOf (track), expected);
}

TEST (NoteExtraction, ReadsEveryTrackOfAFileInSecondsThroughTheTempoMap)
{
    qvtest::TempHome home;
    // 120 bpm for the first second, then 60 bpm: 1.5 s at 120 bpm lands at 2 s.
    const auto file =
        qvtest::writeMidiFile (home.tempDir().getChildFile ("tempo.mid"),
                               {{0, 0, 60, 0.5, 1.5}, {1, 1, 48, 1.5, 2.0, 80}}, {{0.0, 120.0}, {1.0, 60.0}});

    juce::FileInputStream in (file);
    juce::MidiFile midi;
    ASSERT_TRUE (midi.readFrom (in));
    midi.convertTimestampTicksToSeconds();
    ASSERT_EQ (midi.getNumTracks(), 2);

    const auto first = qv::extractNotes (*midi.getTrack (0));
    const auto second = qv::extractNotes (*midi.getTrack (1));
    ASSERT_EQ (first.size(), 1u);
    ASSERT_EQ (second.size(), 1u);
    EXPECT_NEAR (first[0].start, 0.5, 1.0e-9);
    EXPECT_NEAR (first[0].duration, 1.5, 1.0e-9);
    EXPECT_EQ (second[0].note, 48);
    EXPECT_NEAR (second[0].start, 2.0, 1.0e-9);
    // The end at 2.0 s is beat 4, which the slower tempo moves to 3 s.
    EXPECT_NEAR (second[0].duration, 1.0, 1.0e-9);
}

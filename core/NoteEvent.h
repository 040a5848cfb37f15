#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace qv
{
/** One drawn note: a note-on with its matching note-off. */
struct NoteEvent
{
    int note = 0;
    double start = 0.0;
    double duration = 0.0;
    float velocity = 0.0f;
    int track = 0;
};

/** The notes of one track, in the track's order. The track's note-ons must already be paired
    with their note-offs (juce::MidiMessageSequence::updateMatchedPairs); a note-on without one is
    skipped. Times are those of the track (seconds once the file's ticks have been converted). */
std::vector<NoteEvent> extractNotes (const juce::MidiMessageSequence& track);
} // namespace qv

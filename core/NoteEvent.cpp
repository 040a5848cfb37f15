/*
 * Flattens paired note-on and note-off messages into self-contained note records.
 */
#include "core/NoteEvent.h"

namespace qv
{
std::vector<NoteEvent> extractNotes (const juce::MidiMessageSequence& track)
{
    std::vector<NoteEvent> notes;

    for (const auto* holder : track)
    {
        const auto& m = holder->message;

        if (!m.isNoteOn() || holder->noteOffObject == nullptr)
            continue;

        const auto start = m.getTimeStamp();
        // An on at 1.5 and an off at 2.0 give a duration of 0.5; velocity 127 becomes 1.0.
        notes.push_back ({m.getNoteNumber(), start, holder->noteOffObject->message.getTimeStamp() - start,
                          (float) m.getVelocity() / 127.0f, 0});
    }

    return notes;
}
} // namespace qv

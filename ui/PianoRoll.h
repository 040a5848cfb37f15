#pragma once

#include "core/NoteEvent.h"
#include "ui/CachedGradient.h"
#include "ui/NoteBodyPainter.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

/** The result's notes on a pitch-by-time grid, with a time ruler, note names and a playhead that
    the view follows while the preview plays. A free preview shows the song beyond its first
    seconds as a locked zone: synthetic ghost notes fading under a veil, and a pill saying how
    much more a full transcription gives. Ghost notes are a picture only: never played or saved.

    The data members are read by the editor (the note count) and by tests; only loadMidiFile and
    setLockedRegion write them. */
class PianoRollComponent : public juce::Component, public juce::Timer
{
public:
    PianoRollComponent();
    ~PianoRollComponent() override;

    /** Live playback position in seconds, read while the timer runs. */
    std::function<double()> playhead;

    /** Whether the preview plays; the 16 ms timer runs only while this returns true and the roll
        is showing. */
    std::function<bool()> isPlaying;

    /** Real notes, grouped by track in file order; track = index among the tracks with notes. */
    std::vector<qv::NoteEvent> notes;

    /** Synthetic notes after the real ones, in increasing start time (drawn only while locked). */
    std::vector<qv::NoteEvent> ghostNotes;

    bool locked = false;
    float progress = -1.0f; // outside 0..1: no known position
    double lockStart = 0.0;
    double lockEnd = 0.0;
    double totalSeconds = 0.0;
    int minNote = 60;
    int maxNote = 60;
    int trackCount = 0;
    juce::Rectangle<float> rulerBounds;

    /** Replaces the notes, the statistics and the ghost notes; an unreadable file leaves the roll
        empty, and nothing is reported. */
    void loadMidiFile (const juce::File& file);

    /** Stores the locked zone (lockStart > 0 locks); the ghost notes are left as they are. */
    void setLockedRegion (double newLockStart, double newLockEnd);

    /** The playback proportion (0..1) shown while the timer does not run. */
    void setProgress (float proportion);

    /** The lowest height at which the loaded notes' rows are tall enough for the note names
        beside them; below it the gutter shows no names and the notes thin to lines. */
    int heightForPitchLabels() const;

    static juce::String formatMinSec (double seconds);
    static juce::String noteName (int pitch);

    /** Ghost generation gives up beyond this song length or this many ghosts, so a malformed
        file can neither hang the generator nor exhaust memory. */
    static constexpr double maxGhostSongSeconds = 24.0 * 3600.0;
    static constexpr size_t maxGhostNotes = 4096;

    static constexpr float pixelsPerSecond = 70.0f;

    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;
    void visibilityChanged() override;
    void parentHierarchyChanged() override;

private:
    /** One run of notes whose starts never decrease, so the visible ones are found by search. */
    struct SortedRun
    {
        size_t begin = 0, end = 0;
        double longest = 0.0;
    };

    struct View
    {
        juce::Rectangle<float> area;
        int range = 0, rows = 12;
        float rowH = 0.0f;
        double pos = 0.0, scroll = 0.0, startSec = 0.0, endSec = 0.0;
        bool showPlayhead = false;
    };

    void timerCallback() override;
    void applyTimerRule();
    bool timerWanted() const;

    void rebuildGhostNotes();

    View makeView() const;
    void paintCard (juce::Graphics& g, const View& v) const;
    float rowTop (const View& v, int pitch) const;
    juce::Colour colourOf (const qv::NoteEvent& n, int range) const;
    juce::Rectangle<float> noteRect (const View& v, const qv::NoteEvent& n) const;
    void paintNotes (juce::Graphics& g, const View& v) const;
    void paintLockedZone (juce::Graphics& g, const View& v) const;
    void paintGutter (juce::Graphics& g, const View& v) const;
    void paintTimeRuler (juce::Graphics& g, juce::Rectangle<float> area, double scroll) const;

    static std::vector<SortedRun> sortedRuns (const std::vector<qv::NoteEvent>& events);

    template <typename Fn>
    static void forEachOverlapping (const std::vector<qv::NoteEvent>& events, const std::vector<SortedRun>& runs,
                                    double fromSec, double toSec, Fn&& fn);

    static const char* const names[12];

    std::vector<SortedRun> noteRuns, ghostRuns;

    // Painting scratch, kept so that a paint neither allocates per note nor refills the veil.
    mutable qv::NoteBodyPainter notePainter;
    mutable qv::CachedHorizontalGradient veilFill;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PianoRollComponent)
};

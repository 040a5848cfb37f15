/*
 * Loads small generated MIDI files into a PianoRollComponent and checks the resulting notes, the
 * ghost notes that continue them, the painted pixels and the timer. The fixture supplies a
 * temporary folder and a fresh roll for each test; melody and the midi overloads turn note lists
 * into files. Painting tests render the roll off screen and sample pixels against a layout of a 30
 * px gutter, a 14 px ruler and 70 px per second. Order matters in many tests: the lock is set
 * before the load because the length of the ghost notes depends on it, and rendering comes last.
 */
#include "tests/core/AudioTestUtils.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UiTestKit.h"
#include "ui/Fonts.h"
#include "ui/Palette.h"
#include "ui/PianoRoll.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
using Items = std::vector<qvtest::MidiItem>;

/** Notes of one track (track 1; track 0 keeps only the tempo), back to back from t = 0. */
Items melody (const std::vector<int>& pitches, double noteSeconds, int track = 1)
{
    Items items;

    // Three pitches at 0.5 s give 0 to 0.5, 0.5 to 1.0 and 1.0 to 1.5; an empty list gives no
    // items.
    for (size_t i = 0; i < pitches.size(); ++i)
        items.push_back ({track, 0, pitches[i], (double) i * noteSeconds, (double) (i + 1) * noteSeconds});

    return items;
}

class PianoRoll : public ::testing::Test
{
protected:
    juce::File midi (const Items& items, const juce::String& name = "roll.mid")
    {
        return qvtest::writeMidiFile (home.tempDir().getChildFile (name), items);
    }

    /** A file written straight from a juce::MidiFile (time formats writeMidiFile doesn't make). */
    juce::File midi (const juce::MidiFile& file, const juce::String& name)
    {
        // juce::FileOutputStream appends to a file that already exists, so a name must be new
        // within the test's folder. The stream is flushed when it goes out of scope, before the
        // caller can load the file.
        const auto f = home.tempDir().getChildFile (name);
        juce::FileOutputStream out (f);
        EXPECT_TRUE (out.openedOk() && file.writeTo (out));
        return f;
    }

    // Declared before the roll, so the temporary folder outlives it: members are destroyed in
    // reverse order.
    qvtest::TempHome home;
    PianoRollComponent roll;
};

bool sameNotes (const std::vector<qv::NoteEvent>& a, const std::vector<qv::NoteEvent>& b)
{
    // Passing both end iterators makes lists of different length unequal. Times are compared
    // exactly, because the callers check that a repeated load gives identical values, not merely
    // close ones.
    return std::equal (a.begin(), a.end(), b.begin(), b.end(),
                       [] (const auto& x, const auto& y)
                       {
                           return x.note == y.note && x.start == y.start && x.duration == y.duration
                               && x.velocity == y.velocity && x.track == y.track;
                       });
}
} // namespace

//==============================================================================
TEST_F (PianoRoll, LoadsTracksWithNotesAndEmptiesForAnythingUnreadable)
{
    struct Case
    {
        // Expected state after the load. An unusable file leaves zero counts and a pitch range of
        // 60 to 60, not whatever the last good file had.
        const char* name;
        juce::File file;
        size_t notes;
        int tracks;
        double total;
        int lo, hi;
    };

    juce::MidiFile emptyTracks;
    emptyTracks.setTicksPerQuarterNote (960);

    // These tracks hold just a name event, so the file is valid MIDI but has no notes; it must end
    // in the same state as a missing file.
    for (int i = 0; i < 2; ++i)
    {
        juce::MidiMessageSequence track;
        track.addEvent (juce::MidiMessage::textMetaEvent (3, "Empty " + juce::String (i)));
        emptyTracks.addTrack (track);
    }

    const auto text = home.tempDir().getChildFile ("notes.txt");
    text.replaceWithText ("MThd? no, just text");

    // Tempo alone on track 0, notes on tracks 1 and 3, nothing on track 2.
    auto twoTracks = melody ({62, 55}, 1.0, 1);
    twoTracks.push_back ({2, 0, 0, 0.0, -1.0, 0, true});
    twoTracks.push_back ({3, 1, 71, 0.5, 3.5});

    // Track counts cover tracks with notes only: notes on file tracks 1 and 3 count as 2. The
    // total is the latest note end, here 3.5 s from the second track and not 2.0 s from the first.
    const Case cases[] = {
        {"conductor then notes", midi (melody ({60, 64, 67}, 0.5)), 3, 1, 1.5, 60, 67},
        {"missing file", home.tempDir().getChildFile ("gone.mid"), 0, 0, 0.0, 60, 60},
        {"two note tracks around an empty one", midi (twoTracks, "two.mid"), 3, 2, 3.5, 55, 71},
        {"not a MIDI file", text, 0, 0, 0.0, 60, 60},
        {"only empty tracks", midi (emptyTracks, "empty.mid"), 0, 0, 0.0, 60, 60},
    };

    // One roll for all, so a stale value from the previous load would show.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        roll.loadMidiFile (c.file);
        EXPECT_EQ (roll.notes.size(), c.notes);
        EXPECT_EQ (roll.trackCount, c.tracks);
        EXPECT_NEAR (roll.totalSeconds, c.total, 1.0e-6);
        EXPECT_EQ (roll.minNote, c.lo);
        EXPECT_EQ (roll.maxNote, c.hi);
        // Ghost notes continue real ones, so a roll without notes must have none, including after
        // a load that did have some.
        EXPECT_EQ (roll.ghostNotes.empty(), c.notes == 0);

        for (const auto& n : roll.notes)
            EXPECT_LT (n.track, roll.trackCount);
    }

    // The last case left the roll empty, so load again. File tracks 1 and 3 become 0 and 1, and
    // notes stay grouped by track: pitch 71 starts at 0.5 s yet comes after pitch 55, which starts
    // at 1.0 s.
    roll.loadMidiFile (midi (twoTracks, "two.mid"));
    EXPECT_EQ (roll.notes[0].track, 0);
    EXPECT_EQ (roll.notes[2].track, 1);
    EXPECT_EQ (roll.notes[2].note, 71);
}

TEST_F (PianoRoll, FewNotesGrowARandomWalkAfterTheirEnd)
{
    // Five notes ending at 10 s; the last one (pitch 64) sets the walk's start and track.
    const auto file = midi ({{1, 0, 60, 0, 2}, {1, 0, 62, 2, 4}, {1, 0, 65, 4, 6}, {1, 0, 61, 6, 8}, {1, 0, 64, 8, 10}});
    roll.loadMidiFile (file);

    const auto& ghosts = roll.ghostNotes;
    // The walk covers about 60 s in steps under 0.65 s, which needs over 90 notes, so 60 is a
    // loose lower limit. The assertion also guards front() and back() below.
    ASSERT_GT (ghosts.size(), 60u);
    // The first ghost starts 0.2 s after the last real note ends at 10 s and repeats its pitch.
    EXPECT_DOUBLE_EQ (ghosts.front().start, 10.2);
    EXPECT_EQ (ghosts.front().note, 64);
    // No lock is set, so the span is 60 s and ends at 70 s. The last start must lie within one
    // longest step, 0.65 s, of that end.
    EXPECT_LT (ghosts.back().start, 70.0);
    EXPECT_GE (ghosts.back().start, 70.0 - 0.65);

    for (size_t i = 0; i < ghosts.size(); ++i)
    {
        const auto& g = ghosts[i];
        EXPECT_FLOAT_EQ (g.velocity, 0.75f);
        EXPECT_EQ (g.track, 0);
        // The walk is held between one semitone below the lowest pitch, 60, and ten above it.
        EXPECT_GE (g.note, 59);
        EXPECT_LE (g.note, 70);

        if (i > 0)
        {
            const auto step = g.start - ghosts[i - 1].start;
            EXPECT_GE (step, 0.3);
            EXPECT_LT (step, 0.65);
            // A ghost ends by the time the next one starts; the tiny allowance absorbs rounding in
            // the subtraction of the starts.
            EXPECT_LE (ghosts[i - 1].duration, step + 1.0e-12);
            EXPECT_LE (std::abs (g.note - ghosts[i - 1].note), 2);
        }
    }

    // A real copy is needed: ghosts is a reference into the roll, and the reload below replaces
    // what it refers to.
    const auto first = ghosts;
    roll.loadMidiFile (file);
    EXPECT_TRUE (sameNotes (first, roll.ghostNotes));
}

TEST_F (PianoRoll, ManyNotesReplayTheirIntervalsDeterministically)
{
    // A chord in each beat: equal starts, written in two different orders.
    Items forward, backward;

    for (int beat = 0; beat < 8; ++beat)
    {
        // Beat 5 gives t = 2.5 s with pitch 62 until 2.9 s and pitch 68 until 2.8 s. Eight beats
        // make 16 notes, enough to replay intervals instead of taking the random walk.
        const auto t = beat * 0.5;
        const qvtest::MidiItem low{1, 0, 60 + beat % 3, t, t + 0.4};
        const qvtest::MidiItem high{1, 0, 67 + beat % 4, t, t + 0.3};
        forward.insert (forward.end(), {low, high});
        backward.insert (backward.end(), {high, low});
    }

    roll.loadMidiFile (midi (forward, "forward.mid"));
    // Copied, since later loads overwrite the roll's own list.
    const auto ghosts = roll.ghostNotes;
    ASSERT_GT (ghosts.size(), 20u);

    for (size_t i = 0; i < ghosts.size(); ++i)
    {
        const auto& g = ghosts[i];
        // The five-note walk uses 0.75, so this value also shows that the other way of making
        // ghosts was taken.
        EXPECT_FLOAT_EQ (g.velocity, 0.8f);
        EXPECT_GE (g.duration, 0.06);
        // The real pitches run from 60 to 70, and the ghosts may go one semitone beyond either
        // end.
        EXPECT_GE (g.note, 59);
        EXPECT_LE (g.note, 71);

        if (i > 0)
        {
            const auto step = g.start - ghosts[i - 1].start;
            // The two notes of a chord start together, an interval of zero. The lower limit of 0.1
            // s keeps the ghosts moving forward in time.
            EXPECT_GE (step, 0.1 - 1.0e-12);
            // A ghost is cut at the next start but keeps at least 0.06 s, so it stays visible.
            EXPECT_LE (ghosts[i - 1].duration, std::max (step, 0.06) + 1.0e-12);
            EXPECT_LE (std::abs (g.note - ghosts[i - 1].note), 7);
        }
    }

    // Simultaneous notes in another file order give the same picture.
    roll.loadMidiFile (midi (backward, "backward.mid"));
    EXPECT_TRUE (sameNotes (ghosts, roll.ghostNotes));

    // One start moved by a millisecond gives another.
    auto moved = forward;
    // Index 5 is the upper note of beat 2, as each beat adds two items; its start goes from 1.0 to
    // 1.001 s.
    moved[5].start += 0.001;
    roll.loadMidiFile (midi (moved, "moved.mid"));
    EXPECT_FALSE (sameNotes (ghosts, roll.ghostNotes));
}

TEST_F (PianoRoll, GhostSpanFollowsTheLockStoredAtLoadTime)
{
    const auto file = midi (melody ({60, 60, 60, 60, 60}, 2.0)); // five notes, all at one pitch, ending at 10 s

    const struct
    {
        // The span is the locked length held between 20 and 240 s: 30 to 180 gives 150, 30 to 35
        // is raised to 20, and 10 to 400 is cut to 240. A lock with no positive length falls back
        // to 60.
        double lockStart, lockEnd, span;
    } cases[] = {{30, 180, 150}, {30, 35, 20}, {10, 400, 240}, {0, 0, 60}, {50, 40, 60}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.lockStart) + ", " + juce::String (c.lockEnd));
        // Must come before the load, which is when the ghost span is worked out.
        roll.setLockedRegion (c.lockStart, c.lockEnd);
        roll.loadMidiFile (file);
        ASSERT_FALSE (roll.ghostNotes.empty());
        EXPECT_LT (roll.ghostNotes.back().start, 10.0 + c.span);
        EXPECT_GE (roll.ghostNotes.back().start, 10.0 + c.span - 0.65);
    }

    // A one-pitch roll still lets the walk climb to ten semitones above it.
    const auto top = std::max_element (roll.ghostNotes.begin(), roll.ghostNotes.end(),
                                       [] (const auto& a, const auto& b) { return a.note < b.note; });
    EXPECT_GT (top->note, 61);
    EXPECT_LE (top->note, 70);
}

TEST_F (PianoRoll, LockedRegionStoresTheLockButNeverTheGhosts)
{
    roll.loadMidiFile (midi (melody ({60, 62, 64, 65, 67, 69, 71}, 0.5)));
    // Copied so the comparisons below see the ghosts as they were before the lock changed; there
    // is no reload in this test.
    const auto ghosts = roll.ghostNotes;

    roll.setLockedRegion (0, 120);
    // A lock that starts at 0 doesn't count as locked, though its end is still stored.
    EXPECT_FALSE (roll.locked);
    EXPECT_EQ (roll.lockEnd, 120.0);

    roll.setLockedRegion (30, 200);
    EXPECT_TRUE (roll.locked);
    EXPECT_EQ (roll.lockStart, 30.0);
    EXPECT_TRUE (sameNotes (ghosts, roll.ghostNotes));

    roll.setLockedRegion (0, 0);
    EXPECT_FALSE (roll.locked);
    EXPECT_TRUE (sameNotes (ghosts, roll.ghostNotes));
}

TEST_F (PianoRoll, BrokenTimesNeitherHangNorReachThePicture)
{
    // Frame-based time with zero ticks per frame: every time becomes infinite or not a number.
    juce::MidiFile noTime;
    // A tick lasts 1 / (25 * 0) seconds, which is infinite. Tick 0 times infinity is not a number,
    // and later ticks become infinite.
    noTime.setSmpteTimeFormat (25, 0);
    {
        juce::MidiMessageSequence track;

        for (int i = 0; i < 6; ++i)
        {
            track.addEvent (juce::MidiMessage::noteOn (1, 60 + i, (juce::uint8) 100), i * 10.0);
            track.addEvent (juce::MidiMessage::noteOff (1, 60 + i), i * 10.0 + 5.0);
        }

        noTime.addTrack (track);
    }

    // One tick per quarter at the slowest tempo: a note about 140 years in.
    juce::MidiFile far;
    far.setTicksPerQuarterNote (1);
    {
        juce::MidiMessageSequence track;
        // 0xFFFFFF is the largest tempo value the format can hold, about 16.78 s per quarter note.
        // At one tick per quarter, a tick lasts that long.
        track.addEvent (juce::MidiMessage::tempoMetaEvent (0xFFFFFF), 0.0);

        for (int i = 0; i < 7; ++i)
        {
            // 0x0FFFFFFF is the largest delta time a MIDI file can store. The last note starts 8
            // ticks below it and ends 7 below, so the times stay writable. The result is about
            // 4.5e9 s.
            const auto tick = (double) (0x0FFFFFFF - 20 + i * 2);
            track.addEvent (juce::MidiMessage::noteOn (1, 60 + i, (juce::uint8) 100), tick);
            track.addEvent (juce::MidiMessage::noteOff (1, 60 + i), tick + 1.0);
        }

        far.addTrack (track);
    }

    roll.loadMidiFile (midi (noTime, "no-time.mid"));
    // Notes without finite times are dropped, and the total stays at zero instead of turning
    // infinite.
    EXPECT_TRUE (roll.notes.empty());
    EXPECT_EQ (roll.totalSeconds, 0.0);

    roll.loadMidiFile (midi (far, "far.mid"));
    ASSERT_EQ (roll.notes.size(), 7u);
    EXPECT_GT (roll.totalSeconds, 1.0e9);
    // Seven notes would normally be continued, but at times this large the roll makes no ghosts.
    EXPECT_TRUE (roll.ghostNotes.empty());

    // Painting the far end (scrolled there, locked or not) finishes and draws the last notes.
    roll.setLockedRegion (30, 1.0e12);

    // Covers the end, the middle and the start of the huge time range; a loop that stepped through
    // it from zero wouldn't return.
    for (const auto progress : {1.0f, 0.5f, 0.0f})
    {
        roll.setProgress (progress);
        const auto image = qvtest::render (roll, 1556, 600);
        EXPECT_FALSE (image.isNull());
    }
}

//==============================================================================
// Painting

namespace
{
// JUCE darkens by dividing each channel by 1.25: 0x0E, 0x0F and 0x18 (14, 15, 24) become 11, 12
// and 19.
const auto gutterColour = juce::Colour (0xFF0B0C13); // rollBg darkened by 0.25

/** Pixels of light text on the roll's dark surfaces: any channel above the threshold. */
int brightPixels (const juce::Image& image, juce::Rectangle<int> box, int threshold = 0x40)
{
    int count = 0;

    for (int y = box.getY(); y < box.getBottom(); ++y)
        for (int x = box.getX(); x < box.getRight(); ++x)
        {
            const auto c = qvtest::pixel (image, x, y);
            // The brightest channel decides, so tinted text counts as well. The roll's background
            // peaks at 0x18, well below the default threshold.
            count += std::max ({c.getRed(), c.getGreen(), c.getBlue()}) > threshold ? 1 : 0;
        }

    return count;
}

/** The colour of a pixel well inside the playhead's opaque core. */
bool isPlayheadAt (const juce::Image& image, int x, int y)
{
    return qvtest::isNear (qvtest::pixel (image, x, y), cvn::ctaText, 3);
}
} // namespace

TEST_F (PianoRoll, EmptyRollPaintsCardGridAndRulerOnly)
{
    roll.loadMidiFile (home.tempDir().getChildFile ("gone.mid"));
    const auto image = qvtest::render (roll, 400, 200);

    EXPECT_TRUE (qvtest::isNear (qvtest::pixel (image, 200, 100), cvn::rollBg, 2));
    EXPECT_TRUE (qvtest::isNear (qvtest::pixel (image, 12, 100), gutterColour, 1));
    EXPECT_TRUE (qvtest::isNear (qvtest::pixel (image, 200, 5), gutterColour, 1)); // ruler
    EXPECT_TRUE (qvtest::isNear (qvtest::pixel (image, 20, 9), cvn::rollBg, 1));    // corner above the gutter
    // Ruler labels start 3 px right of their time, and time 0 is at x = 30, the gutter's right
    // edge.
    EXPECT_GT (brightPixels (image, {33, 0, 34, 13}), 4); // "0:00"
    EXPECT_EQ (brightPixels (image, {1, 14, 29, 185}, 0x20), 0); // no key stripes, no names (inside the frame)
    EXPECT_EQ (qvtest::countNear (image, image.getBounds(), cvn::ctaText, 3), 0);       // no playhead
}

TEST_F (PianoRoll, OneNoteSitsOnTheSecondRowWithItsNameInTheGutter)
{
    // A single note makes the lowest and highest pitch equal, so the roll falls back to its
    // smallest count of 12 rows.
    roll.loadMidiFile (midi ({{1, 0, 60, 0.0, 1.0, 127}}));
    const auto image = qvtest::render (roll, 400, 200);

    // 12 rows of 15.5 px: pitch 60 is row 1, its bar (30, 169, 70, 13.5), coloured as the lowest note.
    const auto inside = qvtest::pixel (image, 65, 180);
    // With one track the colour comes from the pitch, not from the track palette. The tolerance
    // allows for the gradient inside the bar.
    EXPECT_TRUE (qvtest::isNear (inside, juce::Colour (0xFF4AA8FF), 12)) << inside.toDisplayString (true);
    // The first point is in the row above the bar; the second is level with the bar but right of
    // its end at x = 100.
    for (const auto& [x, y] : {std::pair{65, 160}, std::pair{110, 176}})
        EXPECT_TRUE (qvtest::isNear (qvtest::pixel (image, x, y), cvn::rollBg, 6)) << qvtest::pixel (image, x, y).toDisplayString (true);

    // "C4" right-aligned before the note area, in the C row's box; "0:05" on the ruler at 5 s.
    EXPECT_GT (brightPixels (image, {0, 166, 26, 21}, 0x80), 8);
    // Covers the gutter above the C row. The higher threshold skips the dim key stripes and leaves
    // just the names to count.
    EXPECT_EQ (brightPixels (image, {0, 14, 30, 150}, 0x80), 0);
    // 5 s is at x = 30 + 5 * 70 = 380, and its label starts 3 px further on.
    EXPECT_GT (brightPixels (image, {383, 0, 17, 13}), 4);
}

TEST_F (PianoRoll, SeveralTracksTakeThePaletteByTrackWrappingAfterSeven)
{
    Items items;

    // File tracks 1 to 8 become roll tracks 0 to 7. The bars follow one another in time so that
    // none covers another.
    for (int t = 0; t < 8; ++t)
        items.push_back ({t + 1, t % 16, 60, t * 0.5, t * 0.5 + 0.4});

    roll.loadMidiFile (midi (items));
    ASSERT_EQ (roll.trackCount, 8);
    const auto image = qvtest::render (roll, 400, 200);

    // Bars of pitch 60 on row 1; sample near each bar's bottom, where the gradient ends on its colour.
    for (const auto& [track, colour] : {std::pair{0, cvn::notePalette[0]}, std::pair{1, cvn::notePalette[1]},
                                        std::pair{7, cvn::notePalette[0]}})
    {
        // Starts are 0.5 s or 35 px apart, and a bar is 0.4 s or 28 px wide, so adding 14 hits its
        // middle. Track 7 is sampled at 30 + 245 + 14 = 289.
        const auto x = 30 + (int) (track * 35.0f) + 14;
        EXPECT_TRUE (qvtest::isNear (qvtest::pixel (image, x, 180), colour, 10))
            << track << ": " << qvtest::pixel (image, x, 180).toDisplayString (true);
    }
}

TEST_F (PianoRoll, PlayheadFollowsAtThirtyPercentAndStopsForTheLockAtFiftyEight)
{
    const struct
    {
        const char* name;
        double seconds;
        bool locked;
        float progress;
        // The note area is 1556 - 30 = 1526 px wide. Half of 10 s is 350 px in, short of the
        // follow point at 457, so nothing scrolls. Half of 60 s would be 2100 px in, so the view
        // scrolls and the playhead stays at 30%, or at 58% when the lock's start is in view.
        int expectedX; // -1: no playhead
    } cases[] = {
        {"no position", 10.0, false, -1.0f, -1},
        {"before the follow point", 10.0, false, 0.5f, 30 + 350},
        {"followed", 60.0, false, 0.5f, 30 + (int) (0.3f * 1526.0f)},
        {"end of a locked preview", 30.0, true, 1.0f, 30 + (int) (0.58f * 1526.0f)},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // 0 and 0 clear the lock, and this comes before the load so the ghosts match the case.
        roll.setLockedRegion (c.locked ? 30.0 : 0.0, c.locked ? 180.0 : 0.0);
        roll.loadMidiFile (midi ({{1, 0, 60, 0.0, c.seconds}}));
        roll.setProgress (c.progress);
        const auto image = qvtest::render (roll, 1556, 600);

        if (c.expectedX < 0)
        {
            // Looks at a strip across the whole note area, since a stray playhead could be
            // anywhere.
            EXPECT_EQ (qvtest::countNear (image, {30, 20, 1526, 10}, cvn::ctaText, 3), 0);
            continue;
        }

        // The opaque core is 2 px wide around the position; nothing else is white.
        EXPECT_TRUE (isPlayheadAt (image, c.expectedX, 25) || isPlayheadAt (image, c.expectedX - 1, 25));
        EXPECT_LE (qvtest::countNear (image, {30, 25, 1526, 1}, cvn::ctaText, 3), 3);
    }
}

TEST_F (PianoRoll, LockPillShowsWhatFitsAndSaysHowMuchIsLeft)
{
    // Has to match the font the roll uses for the pill, because the expected widths are measured
    // with it.
    const auto font = cvn::uiFont (12.5f, cvn::FontWeight::semiBold);
    const auto longText = juce::String::fromUTF8 (u8"2:30 more \u2014 unlock to export");

    const struct
    {
        const char* name;
        int width, height;
        double notesEnd, lockStart, lockEnd;
        // The text is padded by 48 px; a pill with the glyph alone is 41 px wide. At 400 px, notes
        // ending at 4.0 s leave 400 - 310 = 90 px for the zone, and at 4.8 s just 34 px, too few
        // for the glyph.
        float pillWidth; // 0: no pill
    } cases[] = {
        {"full text", 1556, 600, 10.0, 30.0, 180.0, cvn::textWidth (font, longText) + 48.0f},
        {"under a second left", 1556, 600, 10.0, 30.0, 30.5, cvn::textWidth (font, "Unlock to export") + 48.0f},
        {"no song length", 1556, 600, 10.0, 30.0, 0.0, cvn::textWidth (font, "Unlock to export") + 48.0f},
        {"glyph only", 400, 200, 4.0, 30.0, 180.0, 41.0f},
        {"zone too narrow", 400, 200, 4.8, 30.0, 180.0, 0.0f},
        {"roll too low", 1556, 50, 10.0, 30.0, 180.0, 0.0f},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Six notes at one pitch keep every ghost on the bottom rows, away from the pill.
        Items notes;

        for (int i = 0; i < 6; ++i)
            notes.push_back ({1, 0, 60, c.notesEnd * i / 6.0, c.notesEnd * (i + 1) / 6.0});

        roll.setLockedRegion (c.lockStart, c.lockEnd);
        roll.loadMidiFile (midi (notes));
        const auto image = qvtest::render (roll, c.width, c.height);

        const auto areaY = 14.0f;
        const auto areaH = (float) c.height - areaY;
        // The locked zone starts where the notes end, not at lockStart: 10 s gives 730. The pill
        // is centred between there and the right edge, at 1143 for a width of 1556.
        const auto lockX = 30.0f + (float) c.notesEnd * 70.0f;
        const auto centreX = (lockX + (float) c.width) / 2.0f;
        const auto centreY = (int) (areaY + areaH / 2.0f);
        const auto pillText = qvtest::countNear (image, image.getBounds(), cvn::rollLockText, 24);

        if (c.pillWidth == 0.0f)
        {
            EXPECT_EQ (pillText, 0);
            continue;
        }

        // The pill's fill just inside both ends, the veil just outside them.
        const auto left = (int) (centreX - c.pillWidth / 2.0f);
        const auto right = (int) (centreX + c.pillWidth / 2.0f);
        for (const auto& [x, inside] : {std::pair{left + 4, true}, std::pair{right - 5, true}, std::pair{left - 3, false},
                                        std::pair{right + 3, false}})
        {
            const auto colour = qvtest::pixel (image, x, centreY);
            EXPECT_EQ (qvtest::isNear (colour, cvn::popupBg, 8), inside) << x << ": " << colour.toDisplayString (true);
        }

        // The lock glyph always; the text only in a full pill.
        EXPECT_TRUE (qvtest::textPresent (image, {left + 10, centreY - 13, right - left - 20, 26}, cvn::rollLockText, 8, 24));
        // The glyph by itself stays at 60 matching pixels or fewer, so a higher count means the
        // text was drawn.
        EXPECT_EQ (pillText > 60, c.pillWidth > 41.0f) << pillText;
    }
}

TEST_F (PianoRoll, LockVeilDarkensTowardsTheEndFromALineAtTheLastNote)
{
    roll.setLockedRegion (30.0, 180.0);
    roll.loadMidiFile (midi ({{1, 0, 60, 0.0, 10.0}}));
    const auto image = qvtest::render (roll, 1556, 600);

    // Top row: no notes, no ghosts reach it, no pill; the veil ramps from alpha 0x61 to 0xED.
    const auto veilAt = [] (float alpha) { return qvtest::over (cvn::rollBg, cvn::rollLockDark.withAlpha (alpha)); };
    // The expected colours are composed the way the roll paints: the veil over the background,
    // then for the line its colour over the veil.
    EXPECT_TRUE (qvtest::isNear (qvtest::pixel (image, 1554, 20), veilAt (0xED / 255.0f), 3));
    // Three pixels into a ramp 826 px long add about half a step of alpha to 0x61, hence 0x62. The
    // line itself is at x = 30 + 10 * 70 = 730.
    EXPECT_TRUE (qvtest::isNear (qvtest::pixel (image, 733, 20), veilAt (0x62 / 255.0f), 3));
    EXPECT_TRUE (qvtest::isNear (qvtest::pixel (image, 730, 20), qvtest::over (veilAt (0x61 / 255.0f), cvn::borderHover), 4));
    EXPECT_TRUE (qvtest::isNear (qvtest::pixel (image, 700, 20), cvn::rollBg, 3));

    // Ghost notes show under the veil near its start and fade out towards its end.
    const auto inked = [&] (int x0)
    { return qvtest::countNear (image, {x0, 14, 200, 586}, cvn::rollBg, 30) < 200 * 586 - 200; };
    // The box starts 5 px after the line, so the line can't be mistaken for ghosts; more than 200
    // pixels must differ from the background.
    EXPECT_TRUE (inked (735));
}

TEST_F (PianoRoll, RulerStepGrowsWithTheVisibleSpan)
{
    roll.loadMidiFile (midi ({{1, 0, 60, 0.0, 1.0}}));

    const struct
    {
        int width;
        // At 400 px about 5 s are visible and labels come every 5 s; the wider rolls move to 10 s
        // and 30 s. The unlabelled times are those a finer step would have marked.
        std::vector<int> labelled, unlabelled; // seconds
    } cases[] = {
        {400, {0, 5}, {}},
        {2000, {0, 10, 20}, {5, 15}},  // 28 s visible
        {4400, {0, 30, 60}, {10, 20}}, // 62 s visible
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.width);
        const auto image = qvtest::render (roll, c.width, 100);
        const auto labelBox = [] (int seconds) { return juce::Rectangle<int> (30 + seconds * 70 + 3, 0, 30, 13); };

        for (const auto s : c.labelled)
            EXPECT_GT (brightPixels (image, labelBox (s)), 4) << s;

        for (const auto s : c.unlabelled)
            EXPECT_EQ (brightPixels (image, labelBox (s)), 0) << s;
    }
}

TEST (PianoRollText, MinutesSecondsAndNoteNames)
{
    // Fractions are cut off, not rounded, and 750 s is 12 * 60 + 30. Negative and not-a-number
    // times read as zero.
    const std::pair<double, const char*> times[] = {{0.0, "0:00"}, {0.5, "0:00"}, {65.0, "1:05"},
                                                    {750.0, "12:30"}, {-3.0, "0:00"}, {std::nan (""), "0:00"}};

    for (const auto& [seconds, text] : times)
        EXPECT_EQ (PianoRollComponent::formatMinSec (seconds), text) << seconds;

    // The octave is pitch / 12 - 1, so 60 is C4. Pitches outside 0 to 127 are clamped first: 200
    // becomes 127, which is G9, and -5 becomes 0.
    const std::pair<int, const char*> pitches[] = {{60, "C4"}, {0, "C-1"}, {61, "C#4"}, {200, "G9"}, {-5, "C-1"}};

    for (const auto& [pitch, name] : pitches)
        EXPECT_EQ (PianoRollComponent::noteName (pitch), name) << pitch;
}

//==============================================================================
// The 16 ms timer, on a real window

TEST_F (PianoRoll, TimerRunsOnlyWhileShowingAndPlaying)
{
    bool playing = false;
    // The lambda holds a reference, so changing playing below changes what the roll sees when it
    // next asks.
    roll.isPlaying = [&playing] { return playing; };
    roll.playhead = [] { return 0.0; };
    roll.setSize (400, 200);
    // The timer needs a roll that is really showing, which an off-screen component isn't.
    qvtest::showOnDesktop (roll);

    roll.setProgress (0.1f);
    EXPECT_FALSE (roll.isTimerRunning());

    playing = true;
    roll.setProgress (0.2f);
    EXPECT_TRUE (roll.isTimerRunning());

    // The next tick sees playback stopped and stops itself.
    playing = false;
    // Timer callbacks arrive through the message loop, so it has to be pumped while waiting; 2000
    // ms is the upper limit, not a fixed delay.
    EXPECT_TRUE (qvtest::pumpUntil ([this] { return !roll.isTimerRunning(); }, 2000));

    playing = true;
    // A changed lock starts the timer just as changed progress does.
    roll.setLockedRegion (30.0, 90.0);
    EXPECT_TRUE (roll.isTimerRunning());

    roll.setVisible (false);
    // Checked without pumping, because a visibility change must stop and restart the timer at
    // once.
    EXPECT_FALSE (roll.isTimerRunning());
    roll.setVisible (true);
    EXPECT_TRUE (roll.isTimerRunning());

    // Leaving the screen sends no notice; the next tick sees it.
    roll.removeFromDesktop();
    // playing is still true here, so the timer can stop only because the roll no longer shows.
    EXPECT_TRUE (qvtest::pumpUntil ([this] { return !roll.isTimerRunning(); }, 2000));
}

TEST_F (PianoRoll, UnchangedLockOrProgressPaintsNothing)
{
    struct CountingRoll : PianoRollComponent
    {
        void paint (juce::Graphics& g) override
        {
            // Counted before passing the call on, so the roll paints as usual.
            ++paints;
            PianoRollComponent::paint (g);
        }

        int paints = 0;
    } counted;

    counted.setSize (300, 150);
    qvtest::showOnDesktop (counted);
    // Lets the paints caused by opening the window finish, so they aren't counted against the
    // first change.
    qvtest::pumpFor (200);

    const auto paintsAfter = [&counted] (const std::function<void()>& change)
    {
        const auto before = counted.paints;
        change();
        // Repaints are requested first and delivered later by the message loop; without this wait
        // the count wouldn't move.
        qvtest::pumpFor (150);
        return counted.paints - before;
    };

    EXPECT_GT (paintsAfter ([&] { counted.setLockedRegion (30.0, 200.0); }), 0);
    // The same values again must not request a repaint.
    EXPECT_EQ (paintsAfter ([&] { counted.setLockedRegion (30.0, 200.0); }), 0);
    EXPECT_GT (paintsAfter ([&] { counted.setProgress (0.25f); }), 0);
    EXPECT_EQ (paintsAfter ([&] { counted.setProgress (0.25f); }), 0);

    counted.removeFromDesktop();
}

TEST_F (PianoRoll, NoteNamesShowFromTheHeightItGivesForThemAndNotAPixelLower)
{
    // Pitch spans of one octave or less (the roll's least rows), three octaves, and six.
    const std::tuple<int, int, int> cases[] = {{60, 64, 30}, {36, 74, 69}, {24, 96, 114}};

    for (const auto& [low, high, expected] : cases)
    {
        roll.loadMidiFile (midi (melody ({low, high}, 0.5), "span.mid"));
        const auto where = juce::String (low) + ".." + juce::String (high);
        const auto h = roll.heightForPitchLabels();
        EXPECT_EQ (h, expected) << where;

        // Inside the gutter's frame and below the ruler only the names are bright.
        const auto gutter = [] (int height) { return juce::Rectangle<int> (1, 14, 25, height - 15); };
        EXPECT_GT (brightPixels (qvtest::render (roll, 300, h), gutter (h)), 10) << where;
        // One pixel less must drop the names altogether, which ties the returned height to the
        // limit the painting code uses.
        EXPECT_EQ (brightPixels (qvtest::render (roll, 300, h - 1), gutter (h - 1)), 0) << where;
    }
}

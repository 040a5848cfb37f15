/*
 * Turns a MIDI file into notes in seconds and paints them as a scrolling roll with a pitch gutter,
 * a time ruler and a playhead. Loading sets the pitch range and length, then invents ghost notes
 * past the end, then indexes both lists for fast lookup; painting only reads the result. The
 * ghosts show in the locked zone, faded under a veil, and their extent comes from the lock region
 * in force at load time. Each paint takes one View from makeView, so its layers agree on scroll
 * and row height. A timer repaints while the roll is showing and playing; otherwise the last
 * progress value places the playhead.
 */
#include "ui/PianoRoll.h"

#include "ui/ApproxEqual.h"
#include "ui/Fonts.h"
#include "ui/NoteColours.h"
#include "ui/Palette.h"
#include "ui/Symbols.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace
{
constexpr float gutterWidth = 30.0f;
constexpr float rulerHeight = 14.0f;
constexpr float minOctaveHeight = 16.0f; // below this the note names would run into each other

// One row for each pitch in the range plus a spare one below and above, with the range widened to
// at least 9 semitones. A single pitch gives 9 + 3 = 12 rows, 60 to 72 gives 15. Row 0, at the
// bottom, is minNote - 1.
int rowsFor (int minNote, int maxNote) { return std::max (maxNote - minNote, 9) + 3; }
constexpr int timerMs = 16;
// Keep this a whole number: paint casts it to int for the corner squares, which must cover the
// full curve.
constexpr float cornerRadius = 16.0f;

//==============================================================================
// The ghost generator's random numbers: a 64-bit linear congruential generator.
juce::uint64 next (juce::uint64 x) noexcept { return x * 25214903917ull + 11ull; }

// Drops the 16 lowest bits, which repeat with short periods in a generator of this kind.
juce::uint32 bitsOf (juce::uint64 x) noexcept { return (juce::uint32) (x >> 16); }

// A number from 0 up to but not including 1. Rounding the largest 32-bit values to float would
// give exactly 1, hence the cap.
float uniform (juce::uint64 x) noexcept
{
    const auto u = (float) bitsOf (x) * (1.0f / 4294967296.0f);
    return std::min (u, 0.99999988f);
}

size_t indexBelow (juce::uint64 x, size_t count) noexcept
{
    // Scales the 32 bits to 0..count - 1 by multiply and shift: half of the 32-bit range with
    // count 5 gives 2.5, so index 2.
    return (size_t) (((juce::uint64) bitsOf (x) * (juce::uint64) count) >> 32);
}

/** start × 1000 rounded to nearest (ties to even), as a signed 32-bit number. */
juce::int32 roundedMillis (double seconds) noexcept
{
    const auto ms = std::nearbyint (seconds * 1000.0);
    constexpr auto lo = (double) std::numeric_limits<juce::int32>::min();
    constexpr auto hi = (double) std::numeric_limits<juce::int32>::max();
    // The limit comes before the cast because converting an out-of-range double to an integer is
    // undefined; infinities and NaN become 0.
    return std::isfinite (ms) ? (juce::int32) juce::jlimit (lo, hi, ms) : 0;
}

bool isWhiteKey (int pitch) noexcept
{
    // The second modulo brings negative pitches into 0..11: -1 becomes 11. The gutter asks for
    // minNote - 1, which is -1 when the lowest note is 0.
    switch (((pitch % 12) + 12) % 12)
    {
        case 1: case 3: case 6: case 8: case 10: return false;
        default: return true;
    }
}

} // namespace

const char* const PianoRollComponent::names[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

PianoRollComponent::PianoRollComponent() = default;

PianoRollComponent::~PianoRollComponent()
{
    stopTimer();
}

//==============================================================================
void PianoRollComponent::loadMidiFile (const juce::File& file)
{
    // Cleared before the file is opened, so one that cannot be opened or parsed leaves an empty
    // roll rather than the previous notes.
    notes.clear();
    trackCount = 0;

    juce::FileInputStream in (file);

    if (in.openedOk())
    {
        juce::MidiFile midi;

        if (midi.readFrom (in))
        {
            // Done on the whole file before the tracks are split up, because tempo events in one
            // track set the timing of the others.
            midi.convertTimestampTicksToSeconds();

            for (int i = 0; i < midi.getNumTracks(); ++i)
            {
                // A copy, since getTrack gives const access and pairing note-ons with note-offs
                // modifies the sequence.
                juce::MidiMessageSequence track (*midi.getTrack (i));
                track.updateMatchedPairs();
                auto trackNotes = qv::extractNotes (track);

                // A broken time format gives times that are not numbers; such a note has no place.
                trackNotes.erase (std::remove_if (trackNotes.begin(), trackNotes.end(),
                                                  [] (const qv::NoteEvent& n)
                                                  { return !std::isfinite (n.start) || !std::isfinite (n.duration); }),
                                  trackNotes.end());

                // Skipped before counting, so track numbers have no holes: a tempo track followed
                // by two instruments gives tracks 0 and 1 and a trackCount of 2.
                if (trackNotes.empty())
                    continue;

                for (auto& n : trackNotes)
                    n.track = trackCount;

                // Tracks are appended one after another, so starts jump back at a track boundary;
                // sortedRuns is built to cope with that.
                notes.insert (notes.end(), trackNotes.begin(), trackNotes.end());
                ++trackCount;
            }
        }
    }

    totalSeconds = 0.0;
    minNote = maxNote = 60;

    if (notes.empty())
    {
        ghostNotes.clear();
    }
    else
    {
        const auto [lo, hi] = std::minmax_element (notes.begin(), notes.end(),
                                                   [] (const auto& a, const auto& b) { return a.note < b.note; });
        minNote = lo->note;
        maxNote = hi->note;

        // The note that starts last need not end last, so the ends of all notes are compared.
        for (const auto& n : notes)
            totalSeconds = std::max (totalSeconds, n.start + n.duration);

        // Needs the pitch range and totalSeconds set just above.
        rebuildGhostNotes();
    }

    // Runs hold indices into the two lists, so they are built once both are final; stale runs
    // could point past the end.
    noteRuns = sortedRuns (notes);
    ghostRuns = sortedRuns (ghostNotes);
    repaint();
}

// Invents a plausible continuation after the last note. There is no outside randomness, so the
// same notes and lock span give the same ghosts on each load. With fewer than six notes it walks
// at random from the last pitch; otherwise it replays recent intervals, gaps and durations with
// some jitter.
void PianoRollComponent::rebuildGhostNotes()
{
    ghostNotes.clear();

    const auto n = notes.size();
    const auto T = totalSeconds;

    if (n == 0 || !std::isfinite (T) || T > maxGhostSongSeconds)
        return;

    const auto lockSpan = lockStart < lockEnd ? lockEnd - lockStart : 0.0;
    // A lock of 10 s still gets 20 s of ghosts, one of 300 s gets 240 s, and an empty or reversed
    // region counts as 60 s.
    const auto span = juce::jlimit (20.0, 240.0, lockSpan > 0.0 ? lockSpan : 60.0);
    const auto limit = T + span;

    // The lowest and highest pitch that rowsFor has a row for. For notes from 60 to 64 this is 59
    // to 70, exactly the 12 rows shown.
    const int low = minNote - 1;
    const int high = std::max (maxNote, minNote + 9) + 1;
    const auto clampPitch = [low, high] (int p) { return p < low ? low : (p > high ? high : p); };

    // Returns false once the list is full, which tells the caller to stop generating.
    const auto add = [this] (int pitch, double start, double duration, float velocity, int track)
    {
        if (ghostNotes.size() >= maxGhostNotes)
            return false;

        ghostNotes.push_back ({pitch, start, duration, velocity, track});
        return true;
    };

    if (n < 6)
    {
        auto t = T + 0.2;
        // The last note in file order, which with several tracks is not necessarily the latest in
        // time.
        auto p = clampPitch (notes.back().note);
        const auto track = notes.back().track;
        juce::uint64 x = 31596;

        while (limit > t)
        {
            const auto x1 = next (x);
            const auto x2 = next (x1);
            // Steps last 0.3 to 0.65 s and notes 0.22 to 0.52 s; cutting a note at its step keeps
            // ghosts from overlapping.
            const auto step = uniform (x1) * 0.35 + 0.3;
            const auto d = uniform (x2) * 0.3 + 0.22;

            if (!add (p, t, std::min (step, d), 0.75f, track))
                return;

            x = next (x2);
            // Scales the random bits to 0..4 and subtracts 2, so the pitch moves by at most two
            // semitones.
            p = clampPitch (p + (int) (((juce::uint64) bitsOf (x) * 5u) >> 32) - 2);
            t += step;
        }

        return;
    }

    // A total order, so that notes with equal starts give the same seed everywhere.
    std::vector<size_t> order (n);
    // Sorts indices instead of the notes, which keeps the notes themselves in track order.
    std::iota (order.begin(), order.end(), size_t{0});
    std::sort (order.begin(), order.end(),
               [this] (size_t a, size_t b)
               {
                   const auto& na = notes[a];
                   const auto& nb = notes[b];
                   return std::tie (na.start, na.note, na.track, na.duration, a)
                        < std::tie (nb.start, nb.note, nb.track, nb.duration, b);
               });

    const auto at = [&] (size_t i) -> const qv::NoteEvent& { return notes[order[i]]; };

    // Semitone steps between neighbours in time order, across tracks; n notes give n - 1 of them.
    std::vector<int> intervals (n - 1);

    for (size_t i = 1; i < n; ++i)
        intervals[i - 1] = at (i).note - at (i - 1).note;

    // At least 5, as n is 6 or more here, and at most 8. It cannot exceed n - 1, so n - m - 1
    // below does not wrap around.
    const auto m = std::min<size_t> (8, n - 1);
    const std::vector<int> recent (intervals.end() - (std::ptrdiff_t) m, intervals.end());

    std::vector<double> durations, gaps;

    // The last m + 1 notes give m + 1 durations but m gaps: with 20 notes, notes 11 to 19 give
    // nine durations and eight gaps.
    for (auto i = n - m - 1; i < n; ++i)
    {
        durations.push_back (std::max (at (i).duration, 0.05));

        // Notes of a chord start together and would give a gap of 0; long rests would leave the
        // zone nearly empty. Both are limited.
        if (i > n - m - 1)
            gaps.push_back (juce::jlimit (0.03, 2.0, at (i).start - at (i - 1).start));
    }

    const auto meanGap = std::accumulate (gaps.begin(), gaps.end(), 0.0) / (double) m;
    // Speeds up sparse music but does not slow down dense music: a mean gap of 1 s gives 0.52, one
    // of 0.4 s would give 1.3 and stays at 1.
    const auto f = meanGap > 0.000001 ? juce::jlimit (0.3, 1.0, 0.52 / meanGap) : 1.0;

    // Hashes pitches and rounded starts into the seed. Unsigned overflow wraps by definition, and
    // the casts through int64 sign-extend negative values the same way on each platform.
    juce::uint64 h = 0x9E3779B97F4A7C15ull;

    for (size_t i = 0; i < n; ++i)
        h = h * 17161u + (juce::uint64) (juce::int64) (at (i).note * 131) + (juce::uint64) (juce::int64) roundedMillis (at (i).start);

    auto x = next (h);
    // The first ghost follows the end after 0.6 to 1.0 of the oldest recent gap.
    auto t = T + (uniform (x) * 0.4 + 0.6) * (gaps[0] * f);

    if (limit <= t)
        return;

    auto p = clampPitch (at (n - 1).note);
    const auto track = at (n - 1).track;

    for (size_t j = 0; limit > t; ++j)
    {
        x = next (x);
        // The gap varies by 15 % either way but stays at 0.1 s or more, so the loop moves on: 240
        // s hold about 2400 ghosts at most. Gaps cycle over m entries and durations over m + 1, so
        // with m = 8 the pairing repeats only after 72 notes.
        const auto step = std::max ((uniform (x) * 0.3 + 0.85) * (gaps[j % m] * f), 0.1);
        x = next (x);
        const auto d = (uniform (x) * 0.2 + 0.9) * (durations[j % (m + 1)] * f);

        // The 0.06 s floor is below the smallest step, so even the shortest ghost ends before the
        // next one starts.
        if (!add (p, t, d < 0.06 ? 0.06 : std::min (step, d), 0.8f, track))
            return;

        t += step;

        const auto progressed = (float) juce::jlimit (0.0, 1.0, (t - T) / span);
        x = next (x);
        int k;

        // The first ghosts tend to repeat the latest melody steps. The chance falls from 1 to 0
        // across the span, and after m ghosts the recent steps are used up; from then on intervals
        // are drawn from the whole piece.
        if (uniform (x) > progressed && j < recent.size())
        {
            k = recent[j];
        }
        else
        {
            x = next (x);
            k = intervals[indexBelow (x, n - 1)];
        }

        // Leaps are cut to seven semitones, then the pitch is held inside the visible rows.
        p = clampPitch (p + juce::jlimit (-7, 7, k));
    }
}

// A start of 0 or less means unlocked. A call that changes nothing returns early, so repeated
// calls cost no repaint.
void PianoRollComponent::setLockedRegion (double newLockStart, double newLockEnd)
{
    const auto newLocked = newLockStart > 0.0;

    if (locked == newLocked && qv::approximatelyEqual (lockStart, newLockStart)
        && qv::approximatelyEqual (lockEnd, newLockEnd))
        return;

    locked = newLocked;
    lockStart = newLockStart;
    lockEnd = newLockEnd;
    applyTimerRule();
    repaint();
}

void PianoRollComponent::setProgress (float proportion)
{
    const auto changed = !qv::approximatelyEqual (progress, proportion);
    progress = proportion;
    // Playback is polled, not announced: calls like this one are what start the timer once
    // isPlaying turns true.
    applyTimerRule();

    // While the timer runs, the next tick repaints anyway and takes the position from playhead.
    if (changed && !isTimerRunning())
        repaint();
}

//==============================================================================
bool PianoRollComponent::timerWanted() const
{
    // The null test comes before the call because an empty std::function throws when invoked.
    return isShowing() && isPlaying != nullptr && isPlaying();
}

void PianoRollComponent::applyTimerRule()
{
    if (timerWanted())
    {
        // Starting a running timer would restart its countdown, so frequent progress updates could
        // keep postponing the tick.
        if (!isTimerRunning())
            startTimer (timerMs);
    }
    else if (isTimerRunning())
    {
        stopTimer();
    }
}

void PianoRollComponent::timerCallback()
{
    if (!timerWanted())
        stopTimer();

    // Also repaints on the tick that stops the timer: makeView then falls back to progress, and
    // this last frame shows that position.
    repaint();
}

void PianoRollComponent::visibilityChanged() { applyTimerRule(); }

// isShowing depends on the parents too, so being moved to another parent can change the answer
// without a visibility change here.
void PianoRollComponent::parentHierarchyChanged() { applyTimerRule(); }

void PianoRollComponent::resized() { repaint(); }

//==============================================================================
juce::String PianoRollComponent::formatMinSec (double seconds)
{
    // Truncated to whole seconds; anything below 1 (or not a number) reads 0:00.
    const auto s = seconds >= 1.0 ? (juce::int64) std::min (seconds, 1.0e15) : juce::int64{0};
    // 75.9 s reads 1:15, the seconds padded to two digits.
    const auto rest = s % 60;
    return juce::String (s / 60) + ":" + (rest < 10 ? "0" : "") + juce::String (rest);
}

juce::String PianoRollComponent::noteName (int pitch)
{
    // Octaves are numbered so that pitch 60 is C4 and pitch 0 is C-1.
    const auto p = juce::jlimit (0, 127, pitch);
    return juce::String (names[p % 12]) + juce::String (p / 12 - 1);
}

//==============================================================================
std::vector<PianoRollComponent::SortedRun> PianoRollComponent::sortedRuns (const std::vector<qv::NoteEvent>& events)
{
    // Splits the list wherever a start is earlier than the one before it. Starts 0, 1, 2, 0.5, 3
    // give the runs [0, 3) and [3, 5), ends exclusive. Each run also keeps its longest duration,
    // which forEachOverlapping needs to search backwards far enough.
    std::vector<SortedRun> runs;

    for (size_t i = 0; i < events.size(); ++i)
    {
        if (runs.empty() || events[i].start < events[i - 1].start)
            runs.push_back ({i, i, 0.0});

        runs.back().end = i + 1;
        runs.back().longest = std::max (runs.back().longest, events[i].duration);
    }

    return runs;
}

// Calls fn for the notes that touch the window, found by binary search inside each run, so a long
// song costs little when most of it is out of sight. With a longest note of 4 s and a window from
// 10 s, the search begins at starts of 6 s.
template <typename Fn>
void PianoRollComponent::forEachOverlapping (const std::vector<qv::NoteEvent>& events,
                                             const std::vector<SortedRun>& runs, double fromSec, double toSec, Fn&& fn)
{
    const auto byStart = [] (const qv::NoteEvent& n, double t) { return n.start < t; };

    for (const auto& run : runs)
    {
        const auto first = events.begin() + (std::ptrdiff_t) run.begin;
        const auto last = events.begin() + (std::ptrdiff_t) run.end;

        // Only notes that start no earlier than the longest note before the window can reach it.
        auto it = std::lower_bound (first, last, fromSec - run.longest, byStart);
        const auto stop = std::upper_bound (first, last, toSec,
                                            [] (double t, const qv::NoteEvent& n) { return t < n.start; });

        // Compared with < because a window whose start lies past its end can put it beyond stop,
        // where != would run off the list. The inner test drops notes that ended before the
        // window.
        for (; it < stop; ++it)
            if (it->start + it->duration >= fromSec)
                fn (*it);
    }
}

// Takes one snapshot of layout, position and scroll for a whole paint, so the playhead callback is
// asked once and the layers cannot drift apart.
PianoRollComponent::View PianoRollComponent::makeView() const
{
    View v;
    const auto W = (float) getWidth();
    const auto H = (float) getHeight();
    // Limited to the component's size, so a tiny component gives an empty area, not a negative
    // one.
    const auto ax = std::min (W, gutterWidth);
    const auto ay = std::min (H, rulerHeight);
    v.area = {ax, ay, W - ax, H - ay};
    v.range = maxNote - minNote;
    v.rows = rowsFor (minNote, maxNote);
    v.rowH = v.area.getHeight() / (float) v.rows;

    const auto T = std::max (totalSeconds, 0.0);

    if (isTimerRunning() && playhead != nullptr)
    {
        const auto live = playhead();
        // A position that is not a number counts as 0; others are held within the song.
        v.pos = std::isfinite (live) ? juce::jlimit (0.0, T, live) : 0.0;
        v.showPlayhead = true;
    }
    else
    {
        // A progress outside 0..1 hides the playhead; NaN is turned into -1 to take the same path.
        const auto p = std::isfinite (progress) ? progress : -1.0f;
        v.pos = std::max (p, 0.0f) * T;
        v.showPlayhead = p >= 0.0f && p <= 1.0f;
    }

    const auto areaW = (double) v.area.getWidth();
    // The view stands still until the playhead reaches 30 % of the width, then scrolls to hold it
    // there: at 180 px in an area of 600.
    const auto follow = std::max (0.0, v.pos * pixelsPerSecond - 0.3 * areaW);
    // Scrolling stops with the song's end at the right edge, or at 58 % of the width when locked:
    // at 348 of 600 px, leaving 252 for the locked zone.
    const auto maxScroll = std::max (0.0, T * pixelsPerSecond - (locked ? 0.58 * areaW : areaW));
    v.scroll = std::min (maxScroll, follow);
    v.startSec = v.scroll / pixelsPerSecond;
    v.endSec = (areaW + v.scroll) / pixelsPerSecond;
    return v;
}

float PianoRollComponent::rowTop (const View& v, int pitch) const
{
    // The 2 accounts for the spare row at the bottom and the note's own height, so minNote fills
    // the second row from below.
    return v.area.getBottom() - (float) (pitch - minNote + 2) * v.rowH;
}

juce::Colour PianoRollComponent::colourOf (const qv::NoteEvent& n, int range) const
{
    // With several tracks the colour tells them apart; with one it shows pitch and velocity. The
    // divisor is at least 1, as a song on a single pitch has range 0.
    if (trackCount >= 2)
        return cvn::notePalette[(size_t) (((n.track % 7) + 7) % 7)];

    return qv::noteColour ((float) (n.note - minNote) / (float) std::max (range, 1), n.velocity);
}

// Works in double because far into a long song a float loses sub-pixel precision. Edges are
// limited to 8 px outside the area, so very long notes stay small shapes whose cut ends fall out
// of sight.
juce::Rectangle<float> PianoRollComponent::noteRect (const View& v, const qv::NoteEvent& n) const
{
    const auto x = (double) v.area.getX() + n.start * pixelsPerSecond - v.scroll;
    const auto w = std::max (n.duration * pixelsPerSecond, 2.0);
    const juce::Rectangle<double> r{x, (double) rowTop (v, n.note), w, (double) std::max (v.rowH - 2.0f, 2.0f)};
    const auto left = (double) v.area.getX() - 8.0;
    const auto right = (double) v.area.getRight() + 8.0;
    const auto x1 = juce::jlimit (left, right, r.getX());
    const auto x2 = juce::jlimit (left, right, r.getRight());
    return juce::Rectangle<double> (x1, r.getY(), std::max (x2 - x1, 0.0), r.getHeight()).toFloat();
}

int PianoRollComponent::heightForPitchLabels() const
{
    // The float sum the gutter tests, rounded up, then a pixel more should it fall just short.
    auto h = (int) std::ceil (rulerHeight + minOctaveHeight * (float) rowsFor (minNote, maxNote) / 12.0f);

    // Repeats the calculation of makeView and the test of paintGutter in the same float
    // arithmetic. Twelve rows need 14 + 16 = 30 px, fifteen need 14 + 20 = 34. Change the three
    // together.
    if (12.0f * (((float) h - rulerHeight) / (float) rowsFor (minNote, maxNote)) < minOctaveHeight)
        ++h;

    return h;
}

//==============================================================================
void PianoRollComponent::paint (juce::Graphics& g)
{
    const auto W = (float) getWidth();
    const auto H = (float) getHeight();
    // Made once and handed to each paintCard pass; a view per pass could show the playhead at
    // different places in the corners and the middle.
    const auto v = makeView();
    // Set before painting because paintCard, which is const, clips to it and the ruler draws in
    // it.
    rulerBounds = {gutterWidth, 0.0f, std::max (W - gutterWidth, 0.0f), std::min (H, rulerHeight)};

    juce::Path card;
    card.addRoundedRectangle (0.0f, 0.0f, W, H, cornerRadius, cornerRadius, true, true, false, false);

    // The card's rounded clip only changes the two top corner squares. Everywhere else the
    // rectangle clip gives the same pixels, and fills clipped to a rectangle list are far cheaper
    // than fills clipped to a path; so the corners are painted on their own, through the path.
    const juce::Rectangle<int> corners[] = {{0, 0, (int) cornerRadius, (int) cornerRadius},
                                            {getWidth() - (int) cornerRadius, 0, (int) cornerRadius, (int) cornerRadius}};

    g.saveState();

    for (const auto& corner : corners)
        g.excludeClipRegion (corner);

    paintCard (g, v);
    g.restoreState();

    for (const auto& corner : corners)
    {
        g.saveState();

        // False when the corner lies outside the region being repainted, which skips the costly
        // pass through the path.
        if (g.reduceClipRegion (corner))
        {
            g.reduceClipRegion (card);
            paintCard (g, v);
        }

        g.restoreState();
    }
}

// Paints from back to front: grid, ruler, notes, locked zone, playhead, gutter. It runs up to
// three times per paint under different clips, so it must not change state.
void PianoRollComponent::paintCard (juce::Graphics& g, const View& v) const
{
    const auto& area = v.area;
    g.fillAll (cvn::rollBg);

    g.saveState();
    g.reduceClipRegion (area.getUnion (rulerBounds).toNearestInt());

    g.setColour (cvn::rollGridH);

    for (int k = 1; k <= v.rows; ++k)
    {
        const auto y = area.getBottom() - (float) k * v.rowH;

        // Also ends the loop at once when the area has no height and rowH is 0. The line at the
        // very top is left out.
        if (!(y > area.getY()))
            break;

        g.fillRect (area.getX(), y, area.getWidth(), 1.0f);
    }

    // Whole seconds from 1 s on; an integer count bounded by the width keeps absurd times finite.
    g.setColour (cvn::rollGridV);
    const auto firstSecond = std::max (1.0, std::ceil (v.startSec));
    // A view from 2.3 s to 7.9 s has its first line at 3 and 7 - 3 + 1 = 5 lines, 3 to 7.
    const auto lineCount = (int) juce::jlimit (0.0, (double) area.getWidth() / pixelsPerSecond + 2.0,
                                               std::floor (v.endSec) - firstSecond + 1.0);

    for (int i = 0; i < lineCount; ++i)
    {
        const auto s = firstSecond + i;
        g.fillRect ((float) (area.getX() + s * pixelsPerSecond - v.scroll), area.getY(), 1.0f, area.getHeight());
    }

    paintTimeRuler (g, area, v.scroll);
    paintNotes (g, v);

    if (locked && !notes.empty())
        paintLockedZone (g, v);

    if (v.showPlayhead)
    {
        const auto px = (float) (area.getX() + v.pos * pixelsPerSecond - v.scroll);
        // Three centred bars of 10, 4 and 2 px at 10 %, 25 % and full opacity make a soft glow
        // around the line.
        g.setColour (cvn::ctaText.withAlpha ((juce::uint8) 0x1A));
        g.fillRect (px - 5.0f, area.getY(), 10.0f, area.getHeight());
        g.setColour (cvn::ctaText.withAlpha ((juce::uint8) 0x40));
        g.fillRect (px - 2.0f, area.getY(), 4.0f, area.getHeight());
        g.setColour (cvn::ctaText);
        g.fillRect (px - 1.0f, area.getY(), 2.0f, area.getHeight());
    }

    g.restoreState();
    // Outside the clip above, which leaves out the gutter column.
    paintGutter (g, v);
}

void PianoRollComponent::paintNotes (juce::Graphics& g, const View& v) const
{
    forEachOverlapping (notes, noteRuns, v.startSec, v.endSec,
                        [&] (const qv::NoteEvent& n) { notePainter.paint (g, noteRect (v, n), colourOf (n, v.range)); });
}

// Covers the space from the song's end to the right edge: fading ghosts first, the veil over them,
// then an edge line and a pill with the lock.
void PianoRollComponent::paintLockedZone (juce::Graphics& g, const View& v) const
{
    const auto& area = v.area;
    const auto endX = (double) area.getX() + totalSeconds * pixelsPerSecond - v.scroll;

    // Nothing to draw until the end has scrolled more than 1 px into view; written negated so that
    // NaN returns as well.
    if (!(endX < (double) area.getRight() - 1.0))
        return;

    const auto lockX = (float) std::max (endX, (double) area.getX());
    const auto lockW = std::max (area.getRight() - lockX, 0.0f);
    const juce::Rectangle<float> lockRect{lockX, area.getY(), lockW, area.getHeight()};

    g.saveState();
    g.reduceClipRegion (lockRect.toNearestInt());

    // Ghosts whose pixels reach the lock rectangle; the 2 px minimum width is covered by the slack.
    const auto fromSec = v.scroll / pixelsPerSecond + (double) (lockX - area.getX() - 2.0f) / pixelsPerSecond;
    forEachOverlapping (ghostNotes, ghostRuns, fromSec, v.endSec,
                        [&] (const qv::NoteEvent& n)
                        {
                            const auto x = (double) area.getX() + n.start * pixelsPerSecond - v.scroll;
                            const auto w = std::max (n.duration * pixelsPerSecond, 2.0);

                            if (x > (double) area.getRight() || x + w < (double) lockX)
                                return;

                            const auto t = (x - (double) lockX) / std::max ((double) lockW, 1.0);
                            // Falls from 0.85 at the lock edge to about 0.38 half-way and 0 at the
                            // right.
                            const auto fade = 0.85 * std::pow (1.0 - juce::jlimit (0.0, 1.0, t), 1.15);
                            const auto c = colourOf (n, v.range);
                            const auto alpha =
                                std::min (255.0, std::round ((double) c.getAlpha() * juce::jlimit (0.0, 1.0, fade)));
                            notePainter.paint (g, noteRect (v, n), c.withAlpha ((juce::uint8) alpha));
                        });

    // The veil darkens from 38 % at the song's end to 72 % at two fifths of the way and 93 % at
    // the right edge.
    juce::ColourGradient veil (cvn::rollLockDark.withAlpha ((juce::uint8) 0x61), lockX, 0.0f,
                               cvn::rollLockDark.withAlpha ((juce::uint8) 0xED), lockX + lockW, 0.0f, false);
    veil.addColour (0.4, cvn::rollLockDark.withAlpha ((juce::uint8) 0xB8));
    veilFill.fill (g, lockRect, veil);
    g.setColour (cvn::borderHover);
    g.fillRect (lockX, area.getY(), 1.0f, area.getHeight());

    const auto lockedSpan = lockEnd - lockStart;
    // A locked span of 95 s reads 1:35; without a known end or with less than a second, the text
    // names no time.
    const auto text = lockEnd > 0.0 && lockedSpan >= 1.0
                          ? formatMinSec (lockedSpan) + juce::String::fromUTF8 (u8" more \u2014 unlock to export")
                          : juce::String ("Unlock to export");
    const auto font = cvn::uiFont (12.5f, cvn::FontWeight::semiBold);
    // 48 is 13 px of padding on both sides, 15 for the lock and 7 between lock and text. If that
    // does not fit, 41 px hold the lock alone.
    const auto fullW = cvn::textWidth (font, text) + 48.0f;
    const auto fits = fullW <= lockW - 12.0f;
    const auto pillW = fits ? fullW : 41.0f;

    // A zone too narrow or too low even for the lock alone gets the veil without a pill.
    if (pillW <= lockW - 6.0f && area.getHeight() >= 40.0f)
    {
        const juce::Rectangle<float> pill{lockX + lockW / 2.0f - pillW / 2.0f, area.getCentreY() - 13.0f, pillW, 26.0f};
        g.setColour (cvn::popupBg.withAlpha ((juce::uint8) 0xF0));
        g.fillRoundedRectangle (pill, 13.0f);
        g.setColour (cvn::borderHover);
        g.drawRoundedRectangle (pill, 13.0f, 1.0f);

        const auto innerW = std::max (pillW - 26.0f, 0.0f);
        const juce::Rectangle<float> glyphBox{pill.getX() + 13.0f, pill.getY(), std::min (innerW, 15.0f), 26.0f};
        // The faces lack the lock character; its vector twin is sized like the 12 px glyph.
        qv::drawSymbol (g, glyphBox.withSizeKeepingCentre (glyphBox.getWidth(), 12.0f), qv::Symbol::lock,
                        cvn::rollLockText);

        if (fits)
        {
            const auto rest = innerW - glyphBox.getWidth();
            const auto gap = std::min (rest, 7.0f);
            g.setColour (cvn::rollLockText);
            g.setFont (font);
            g.drawText (text, juce::Rectangle<float> (glyphBox.getRight() + gap, pill.getY(), rest - gap, 26.0f),
                        juce::Justification::centredLeft, true);
        }
    }

    g.restoreState();
}

void PianoRollComponent::paintGutter (juce::Graphics& g, const View& v) const
{
    const auto& area = v.area;
    const auto gutterColour = cvn::rollBg.darker (0.25f);
    g.setColour (gutterColour);
    g.fillRect (0.0f, area.getY(), area.getX(), area.getHeight());

    if (notes.empty())
        return;

    // Leaves a 1 px gap between neighbouring white keys, unless the rows are so thin that the gap
    // would eat them.
    const auto inset = v.rowH > 3.0f ? 0.5f : 0.0f;
    g.setColour (cvn::ctaText.withAlpha ((juce::uint8) 0x1A));

    for (int i = 0; i < v.rows; ++i)
        if (isWhiteKey (minNote - 1 + i))
            g.fillRect (0.0f, area.getBottom() - (float) (i + 1) * v.rowH + inset, area.getX(),
                        std::max (v.rowH, 1.0f) - 2.0f * inset);

    // heightForPitchLabels gives the component height from which this test passes.
    if (12.0f * v.rowH < minOctaveHeight)
        return;

    // 28 % of an octave's height within limits: 16 px gives 7.5, 30 px gives 8.4, and from about
    // 36 px it stays at 10.
    const auto size = juce::jlimit (7.5f, 10.0f, 12.0f * v.rowH * 0.28f);
    g.setFont (cvn::monoFont (size, cvn::FontWeight::regular));

    for (int i = 0; i < v.rows; ++i)
    {
        const auto pitch = minNote - 1 + i;

        if (((pitch % 12) + 12) % 12 != 0)
            continue;

        // Centres a box of twice the font size on the row of the C; the fill behind keeps the name
        // readable across the key stripes.
        const auto boxY = area.getBottom() - ((float) i + 0.5f) * v.rowH - size;
        const auto boxX = 0.35f * area.getX();
        g.setColour (gutterColour.withAlpha ((juce::uint8) 0xD9));
        g.fillRect (boxX, boxY, std::max (area.getX() - 4.0f - boxX, 0.0f), 2.0f * size);
        g.setColour (cvn::textSecondary);
        g.drawText (noteName (pitch), juce::Rectangle<float> (0.0f, boxY, area.getX() - 4.0f, 2.0f * size),
                    juce::Justification::centredRight, false);
    }
}

void PianoRollComponent::paintTimeRuler (juce::Graphics& g, juce::Rectangle<float> area, double scroll) const
{
    const auto& ruler = rulerBounds;

    if (ruler.isEmpty())
        return;

    g.setColour (cvn::rollBg.darker (0.25f));
    g.fillRect (ruler);
    g.setColour (cvn::rollGridH);
    g.fillRect (ruler.getX(), ruler.getBottom() - 1.0f, ruler.getWidth(), 1.0f);

    const auto startSec = scroll / pixelsPerSecond;
    const auto endSec = ((double) area.getWidth() + scroll) / pixelsPerSecond;
    const auto span = std::max (endSec - startSec, 1.0);
    // Wider views get sparser labels, so the times do not crowd each other.
    const auto step = span <= 24.0 ? 5.0 : (span <= 60.0 ? 10.0 : 30.0);
    // Starts at the multiple at or before the left edge. A view from 12 s to 30 s steps by 5 from
    // 10, giving 10 to 30 in five marks; the one at 10 falls left of the ruler and is skipped
    // below.
    const auto first = std::floor (startSec / step) * step;
    const auto count = (int) juce::jlimit (0.0, (double) area.getWidth() / (pixelsPerSecond * step) + 2.0,
                                           std::floor ((endSec - first) / step) + 1.0);

    g.setFont (cvn::monoFont (8.5f, cvn::FontWeight::regular));

    for (int i = 0; i < count; ++i)
    {
        const auto t = first + i * step;

        if (t < 0.0)
            continue;

        const auto x = (float) ((double) area.getX() + t * pixelsPerSecond - scroll);

        if (x < ruler.getX() - 1.0f || x > ruler.getRight())
            continue;

        g.setColour (cvn::rollGridV);
        g.fillRect (x, ruler.getBottom() - 4.0f, 1.0f, 4.0f);
        g.setColour (cvn::textFaint);
        g.drawText (formatMinSec (t), juce::Rectangle<float> (x + 3.0f, ruler.getY(), 34.0f, ruler.getHeight()),
                    juce::Justification::centredLeft, false);
    }
}

void PianoRollComponent::paintOverChildren (juce::Graphics& g)
{
    juce::Path frame;
    // Inset by half a pixel so that the 1 px stroke fills whole pixels along the straight edges.
    // Only the top corners are rounded, to follow the card painted below.
    frame.addRoundedRectangle (0.5f, 0.5f, std::max ((float) getWidth() - 1.0f, 0.0f),
                               std::max ((float) getHeight() - 1.0f, 0.0f), cornerRadius, cornerRadius, true, true,
                               false, false);
    g.setColour (cvn::rollCardBorder);
    g.strokePath (frame, juce::PathStrokeType (1.0f));
}

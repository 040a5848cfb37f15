// Piano roll costs, with the software renderer. Each benchmark reports the median and the 95th
// percentile of single paints (ms) after a warm-up; the target is a median of at most 4 ms for
// 5,000 notes at 1556 x 600, and a cost that follows the notes on screen, not the total.
// Loading 50,000 notes, ghosts included, should stay under 200 ms.

#include "bench/BenchSupport.h"
#include "tests/core/AudioTestUtils.h"
#include "ui/PianoRoll.h"

#include <benchmark/benchmark.h>

namespace
{
/** A song of the given number of notes on four tracks at about eight notes a second, so the
    window shows the same density whatever the total. */
juce::File songOf (int notes)
{
    const auto file = qvbench::folder().getChildFile ("roll-" + juce::String (notes) + ".mid");

    if (file.existsAsFile())
        return file;

    std::vector<qvtest::MidiItem> items;
    juce::Random random (notes);

    for (int i = 0; i < notes; ++i)
    {
        const auto start = i * 0.125;
        items.push_back ({1 + i % 4, i % 4, 36 + random.nextInt (48), start, start + 0.1 + random.nextFloat() * 0.5,
                          40 + random.nextInt (87)});
    }

    return qvtest::writeMidiFile (file, items);
}

void paintRoll (benchmark::State& state)
{
    const auto notes = (int) state.range (0);
    const auto width = (int) state.range (1);
    const auto height = (int) state.range (2);
    const auto locked = state.range (3) != 0;

    PianoRollComponent roll;
    roll.setLookAndFeel (&qvbench::lookAndFeel());
    roll.setSize (width, height);

    if (locked)
        roll.setLockedRegion (30.0, 180.0);

    roll.loadMidiFile (songOf (notes));
    // Half-way through the song; a locked preview sits at its end, where the lock zone shows.
    roll.setProgress (locked ? 1.0f : 0.5f);

    juce::Image image (juce::Image::ARGB, width, height, true);
    qvbench::timeFrames (state, [&]
    {
        juce::Graphics g (image);
        roll.paintEntireComponent (g, false);
    });

    roll.setLookAndFeel (nullptr);
}

void loadRoll (benchmark::State& state)
{
    const auto file = songOf ((int) state.range (0));
    PianoRollComponent roll;
    roll.setLockedRegion (30.0, 180.0);

    qvbench::timeFrames (state, [&] { roll.loadMidiFile (file); }, 2);
    state.counters["ghosts"] = (double) roll.ghostNotes.size();
}
} // namespace

BENCHMARK (paintRoll)
    ->ArgNames ({"notes", "w", "h", "locked"})
    ->ArgsProduct ({{500, 5000, 50000}, {520}, {220}, {0, 1}})
    ->ArgsProduct ({{500, 5000, 50000}, {1556}, {600}, {0, 1}})
    ->Iterations (200)
    ->Unit (benchmark::kMillisecond);

BENCHMARK (loadRoll)->Arg (50000)->Iterations (10)->Unit (benchmark::kMillisecond);

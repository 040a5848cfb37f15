// Transport bar costs while the preview plays (a refresh every 17 ms): one refresh, the scrub
// strip it repaints, and a whole-bar paint (once a second, when a time text changes).

#include "bench/BenchSupport.h"
#include "tests/core/AudioTestUtils.h"
#include "ui/TransportBar.h"

#include <benchmark/benchmark.h>

namespace
{
struct PlayingBar
{
    PlayingBar()
    {
        engine.prepare (48000.0, 512);
        engine.setMidiFile (qvtest::writeMidiFile (qvbench::folder().getChildFile ("transport.mid"), {{0, 0, 60, 0.0, 180.0}}),
                            0, false);
        bar.setLookAndFeel (&qvbench::lookAndFeel());
        bar.setSize (1556, 64);
        bar.soundLabel = juce::String::fromUTF8 (u8"\U0001F50A Piano \u00B7 5000 notes");
    }

    ~PlayingBar() { bar.setLookAndFeel (nullptr); }

    /** Moves the engine on by one 17 ms tick. */
    void advance()
    {
        position = position + 0.017 > 179.0 ? 0.0 : position + 0.017;
        engine.seek (position);
    }

    qv::PlaybackEngine engine;
    TransportBarComponent bar{engine};
    double position = 0.0;
};

void transportRefresh (benchmark::State& state)
{
    PlayingBar playing;
    qvbench::timeFrames (state, [&] { playing.advance(); playing.bar.refreshNow(); });
}

void transportPaint (benchmark::State& state)
{
    PlayingBar playing;
    const auto stripOnly = state.range (0) != 0;
    juce::Image image (juce::Image::ARGB, playing.bar.getWidth(), playing.bar.getHeight(), true);

    qvbench::timeFrames (state, [&]
    {
        playing.advance();
        playing.bar.refreshNow();
        juce::Graphics g (image);

        if (stripOnly)
            g.reduceClipRegion (playing.bar.scrubBounds);

        playing.bar.paintEntireComponent (g, false);
    });
}
} // namespace

BENCHMARK (transportRefresh)->Iterations (2000)->Unit (benchmark::kMicrosecond);
BENCHMARK (transportPaint)->ArgName ("stripOnly")->Arg (1)->Arg (0)->Iterations (500)->Unit (benchmark::kMicrosecond);

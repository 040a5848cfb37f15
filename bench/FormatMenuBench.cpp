// The format menu while a row is busy: its spinner ticks at 30 Hz. A tick repaints only the
// spinner's box; the whole-menu frame (the shadow and the panel over an editor-sized area) is
// what a full repaint would cost, before the editor beneath it is redrawn as well.

#include "bench/BenchSupport.h"
#include "ui/FormatMenu.h"

#include <benchmark/benchmark.h>

namespace
{
void formatMenuFrame (benchmark::State& state)
{
    const auto width = (int) state.range (0);
    const auto height = (int) state.range (1);
    const auto boxOnly = state.range (2) != 0;

    FormatMenuComponent menu;
    menu.setLookAndFeel (&qvbench::lookAndFeel());

    for (int i = 0; i < 5; ++i)
    {
        const auto f = (qv::Format) i;
        menu.rows.push_back ({f, qv::formatBadge (f), qv::formatLabel (f), qv::formatDetail (f),
                              i == 3 ? juce::String::fromUTF8 (u8"Generating your file\u2026") : juce::String(),
                              qv::formatIsDirect (f), i == 3});
    }

    menu.anchor = {width - 200, height - 60, 150, 40};
    menu.setVisible (true);
    menu.setSize (width, height);

    juce::Image image (juce::Image::ARGB, width, height, true);

    qvbench::timeFrames (state, [&]
    {
        menu.timerCallback();
        juce::Graphics g (image);

        if (boxOnly)
            g.reduceClipRegion (menu.spinnerBox (3));

        menu.paintEntireComponent (g, false);
    });

    menu.setLookAndFeel (nullptr);
}
} // namespace

BENCHMARK (formatMenuFrame)
    ->ArgNames ({"w", "h", "boxOnly"})
    ->ArgsProduct ({{560}, {540}, {0, 1}})
    ->ArgsProduct ({{1600}, {1200}, {0, 1}})
    ->Iterations (300)
    ->Unit (benchmark::kMicrosecond);

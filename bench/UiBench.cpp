#include "ui/CvnLookAndFeel.h"
#include "ui/Fonts.h"
#include "ui/Icons.h"
#include "ui/Palette.h"

#include <benchmark/benchmark.h>

namespace
{
// The YouTube link icon: two arcs, a typical body.
const char* const linkBody = "<path d=\"M10 13a5 5 0 0 0 7.5.5l3-3a5 5 0 0 0-7-7l-1.5 1.5\"/>"
                             "<path d=\"M14 11a5 5 0 0 0-7.5-.5l-3 3a5 5 0 0 0 7 7L12 19\"/>";

template <typename Draw>
void drawCalls (benchmark::State& state, bool cached, Draw draw)
{
    juce::ScopedJuceInitialiser_GUI juce;
    qv::detail::setIconCacheEnabled (cached);
    juce::Image image (juce::Image::ARGB, 32, 32, true);
    juce::Graphics g (image);

    for (auto _ : state)
        draw (g, juce::Rectangle<float> (4.0f, 4.0f, 24.0f, 24.0f), juce::String (linkBody), cvn::indigo, 1.6f);

    qv::detail::setIconCacheEnabled (true);
}
} // namespace

// Per paint call, 24 px, as the input tabs and mode cards draw them.
static void drawGlyphCall (benchmark::State& state) { drawCalls (state, state.range (0) != 0, qv::drawGlyph); }
BENCHMARK (drawGlyphCall)->ArgName ("cached")->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);

static void drawIconCall (benchmark::State& state) { drawCalls (state, state.range (0) != 0, qv::drawIcon); }
BENCHMARK (drawIconCall)->ArgName ("cached")->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);

// After the first call only a handle is copied into a new font.
static void uiFontCall (benchmark::State& state)
{
    benchmark::DoNotOptimize (cvn::uiFont (14.0f, cvn::FontWeight::regular));

    for (auto _ : state)
        benchmark::DoNotOptimize (cvn::uiFont (13.5f, cvn::FontWeight::semiBold));
}
BENCHMARK (uiFontCall)->Unit (benchmark::kNanosecond);

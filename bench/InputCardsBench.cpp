// Paint cost of the input and configuration components at their usual sizes (software renderer,
// real fonts and look-and-feel). Each should stay well below a millisecond; the capture card
// repaints every 250 ms while idle and every 33 ms while capturing.

#include "bench/BenchSupport.h"
#include "service/ApiClient.h"
#include "ui/CaptureCard.h"
#include "ui/ConfigPanel.h"
#include "ui/DropZone.h"
#include "ui/InputModeRow.h"
#include "ui/LoadedCard.h"
#include "ui/Palette.h"
#include "ui/YoutubeInput.h"

#include <benchmark/benchmark.h>

namespace
{
/** Paints the component with its children, as a repaint does, once per frame. */
void paintLoop (benchmark::State& state, juce::Component& component, int width, int height)
{
    // Set before the size, so that any layout done on resizing already runs with this
    // look-and-feel.
    component.setLookAndFeel (&qvbench::lookAndFeel());
    component.setSize (width, height);
    juce::Image image (juce::Image::ARGB, width, height, true);

    // The image is shared by all frames, while each frame makes its own Graphics and so starts
    // with a fresh clip and drawing state.
    qvbench::timeFrames (state, [&]
    {
        juce::Graphics g (image);
        // Covers the previous frame's pixels; without it, translucent parts would build up on the
        // reused image. The fill counts towards the measured time.
        g.fillAll (cvn::windowBg);
        component.paintEntireComponent (g, true);
    });

    component.setLookAndFeel (nullptr);
}
} // namespace

static void captureCardPaint (benchmark::State& state)
{
    // Called for its side effect: the first call initialises JUCE's GUI side, which has to be up
    // before a component is constructed. The call in paintLoop would come only after the card
    // exists.
    qvbench::lookAndFeel();
    qv::CaptureEngine engine;
    const auto capturing = state.range (0) != 0;
    // The state is written straight into the engine, so no audio has to run: Arg 0 paints the idle
    // card, Arg 1 the capturing one.
    engine.state = (int) (capturing ? qv::CaptureState::capturing : qv::CaptureState::idle);
    engine.sampleRate = 48000.0;
    // 65 s at 48 kHz, that is 3,120,000 samples.
    engine.capturedSamples = 65 * 48000;

    CaptureCardComponent card (engine);
    card.updateFromEngine();

    // A ramp from 0 to just below 1: four levels would be 0, 0.25, 0.5 and 0.75.
    for (size_t i = 0; i < card.levels.size(); ++i)
        card.levels[i] = (float) i / (float) card.levels.size();

    paintLoop (state, card, 520, 300);
    engine.state = (int) qv::CaptureState::idle;
}
BENCHMARK (captureCardPaint)->ArgName ("capturing")->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);

// The wizard's mode step: three tall cards, each with its icon.
static void modeSegmentCardPaint (benchmark::State& state)
{
    qvbench::lookAndFeel();
    ConfigPanelComponent::ModeSegmentComponent segment;
    segment.cardLayout = true;
    segment.instrumentLabel = "Guitar";
    segment.appName = "guitarzeph";
    paintLoop (state, segment, 520, 232);
}
BENCHMARK (modeSegmentCardPaint)->Unit (benchmark::kMicrosecond);

static void configPanelPaint (benchmark::State& state)
{
    qvbench::lookAndFeel();
    ConfigPanelComponent panel;
    panel.picker.selected = 2;
    panel.rebuildModeBox();
    panel.setUncoveredApps ({ "guitarzeph" }, true);
    // The preferred height is read after the setup above, but before paintLoop sets the
    // look-and-feel.
    paintLoop (state, panel, 520, panel.getPreferredHeight());
}
BENCHMARK (configPanelPaint)->Unit (benchmark::kMicrosecond);

static void inputModeRowPaint (benchmark::State& state)
{
    qvbench::lookAndFeel();
    InputModeRowComponent row;
    paintLoop (state, row, 520, 58);
}
BENCHMARK (inputModeRowPaint)->Unit (benchmark::kMicrosecond);

static void youtubeCardPaint (benchmark::State& state)
{
    qvbench::lookAndFeel();
    YoutubeInputComponent card;
    card.message = "Paste a YouTube link first.";
    card.messageIsError = true;
    paintLoop (state, card, 520, 300);
}
BENCHMARK (youtubeCardPaint)->Unit (benchmark::kMicrosecond);

static void loadedCardPaint (benchmark::State& state)
{
    qvbench::lookAndFeel();
    LoadedCardComponent card;
    // Filled in by hand, so the bench needs no audio file; 187.9 s is 3 min 7.9 s.
    qv::PendingInput input;
    input.title = "Take 3";
    input.probedOk = true;
    input.durationSeconds = 187.9;
    input.sampleRate = 44100.0;
    input.numChannels = 2;
    card.setPending (input);
    paintLoop (state, card, 520, 300);
}
BENCHMARK (loadedCardPaint)->Unit (benchmark::kMicrosecond);

static void dropZonePaint (benchmark::State& state)
{
    // Comes first, so that HOME and the XDG folders already point to the private folder when the
    // client and the session are made.
    qvbench::folder();
    qvbench::lookAndFeel();
    qv::ApiClient client ("http://127.0.0.1:9");
    qv::TranscriptionSession session (client);
    DropZoneComponent zone (session);
    paintLoop (state, zone, 520, 300);
}
BENCHMARK (dropZonePaint)->Unit (benchmark::kMicrosecond);

// What a level sample costs while capturing: only the meter's strip is repainted.
static void captureCardMeterFrame (benchmark::State& state)
{
    qvbench::lookAndFeel();
    qv::CaptureEngine engine;
    engine.state = (int) qv::CaptureState::capturing;
    CaptureCardComponent card (engine);
    card.setLookAndFeel (&qvbench::lookAndFeel());
    card.setSize (520, 300);
    card.updateFromEngine();
    // Filled after the update from the engine, so that the update cannot replace these levels.
    card.levels.fill (0.6f);
    juce::Image image (juce::Image::ARGB, 520, 300, true);
    const auto strip = card.meterArea();

    qvbench::timeFrames (state, [&]
    {
        juce::Graphics g (image);
        // The clip is set before the fill, so that both the fill and the card's painting are
        // limited to the strip instead of the whole 520 x 300 image.
        g.reduceClipRegion (strip);
        g.fillAll (cvn::windowBg);
        card.paintEntireComponent (g, true);
    });

    card.setLookAndFeel (nullptr);
    engine.state = (int) qv::CaptureState::idle;
}
BENCHMARK (captureCardMeterFrame)->Unit (benchmark::kMicrosecond);

/*
 * Turns a session state and the time spent in it into one of four steps with an eased fill, then
 * draws that as a spinner, two lines of text and a segmented rail. The editor's plain member
 * writes are the input: currentStep() reads them against the clock, while shownStep() keeps the
 * last decision that paint() draws from. Each timer tick turns the ring, takes a new decision and
 * repaints only the parts that changed. The rectangles repainted by a tick are computed apart from
 * the drawing, so the offsets in spinnerArea() and segmentArea() must match those in paint().
 */
#include "ui/ProgressScreen.h"

#include "ui/Fonts.h"
#include "ui/Palette.h"

namespace qv
{
double expectedProcessingSeconds (bool fromYoutube, bool fullRun)
{
    if (fullRun)
        return fromYoutube ? 70.0 : 55.0;

    return fromYoutube ? 45.0 : 35.0;
}

ProgressStep progressStepFor (int state, double secondsInState, bool fromYoutube, bool fullRun)
{
    // A clock reading before the state's start counts as zero; a negative time would otherwise
    // ease to a negative fill.
    const auto t = juce::jmax (0.0, secondsInState);

    // Eased towards the expected time, but never shown complete before the session moves on.
    auto easedFill = [] (double elapsed, double expected)
    {
        // Past the expected time u must stay at 1, because the squared term would grow again and
        // pull the bar back: u = 1.5 would give 0.75.
        const auto u = juce::jmin (1.0, elapsed / expected);
        // Quick at first, then slowing: half the expected time already gives 0.75. The 0.95 cap is
        // reached at about 78% of the expected time, roughly 6.2 s into an 8 s upload.
        return (float) juce::jmin (1.0 - (1.0 - u) * (1.0 - u), 0.95);
    };

    switch (state)
    {
        case 1: // uploading
            return { 0, easedFill (t, 8.0) };

        case 2: // processing: analysis for the first third of the expected time, then transcription
        {
            // The split comes from the clock alone. A YouTube preview expects 45 s, so the first
            // 15 s are step 1; at 30 s, step 2 is 15 s into its own 30 s and shows 0.75.
            const auto expected = expectedProcessingSeconds (fromYoutube, fullRun);
            const auto analysis = expected / 3.0;

            if (t < analysis)
                return { 1, easedFill (t, analysis) };

            return { 2, easedFill (t - analysis, expected - analysis) };
        }

        case 3: // downloading
            return { 3, easedFill (t, 4.0) };

        case 4: // previewReady
        case 7: // done
            return { 3, 1.0f };

        case 5: // upgrading
            return { 1, 0.0f };

        default:
            return { 0, 0.0f };
    }
}
} // namespace qv

// Indexed by ProgressStep::step, so the order must match the step numbers progressStepFor()
// returns.
const std::array<ProgressScreenComponent::Step, 4> ProgressScreenComponent::kSteps { {
    { "Upload", "Uploading your audio", "Sending your audio securely to Corvane" },
    { "Analyze", u8"Analyzing the mix…", "Reading the audio and detecting content" },
    { "Transcribe", u8"Transcribing to MIDI…", "Turning pitch, timing & velocity into notes" },
    { "Download", u8"Fetching your MIDI…", "Preparing the MIDI and instrument playback" },
} };

namespace
{
constexpr float spinnerRadius = 33.0f;
constexpr float strokeWidth = 4.0f;

// The rail keeps 10 px free on each side up to its 460 px limit: a width of 300 gives 280, or 70
// px a segment. Below 20 px it is zero, never negative.
float railWidthFor (float width) { return juce::jlimit (0.0f, 460.0f, width - 20.0f); }
} // namespace

// A replacement clock must also count in milliseconds and must not be empty, since currentStep()
// calls it unchecked.
ProgressScreenComponent::ProgressScreenComponent() : clock ([] { return juce::Time::getMillisecondCounterHiRes(); }) {}

ProgressScreenComponent::~ProgressScreenComponent() { stopTimer(); }

qv::ProgressStep ProgressScreenComponent::currentStep() const
{
    const auto seconds = (clock() - stateSinceMs) / 1000.0;
    return qv::progressStepFor (state, seconds, fromYoutube, fullRun);
}

qv::ProgressStep ProgressScreenComponent::shownStep()
{
    // A run the editor changed is decided afresh; the editor repaints the whole screen after it.
    if (!(shownFacts == currentFacts()))
    {
        // The default facts hold state -1, so the first call for a real state always decides a
        // step instead of returning the default one.
        shownFacts = currentFacts();
        shown = currentStep();
    }

    return shown;
}

// Roughly centres the block, which ends 195 px below this line with the rail labels. A height of
// 400 gives 105; below 206 the top stays at 8 and the lower end may be cut.
float ProgressScreenComponent::contentTop() const { return juce::jmax ((float) getHeight() / 2.0f - 95.0f, 8.0f); }

juce::Rectangle<int> ProgressScreenComponent::spinnerArea() const
{
    // The stroke is centred on the radius and so reaches only 35 px out; taking its whole width
    // leaves slack for smoothed edges.
    const auto reach = spinnerRadius + strokeWidth;
    return juce::Rectangle<float> (2.0f * reach, 2.0f * reach)
        .withCentre ({ (float) getWidth() / 2.0f, contentTop() + 35.0f })
        .getSmallestIntegerContainer()
        .expanded (1);
}

juce::Rectangle<int> ProgressScreenComponent::segmentArea (int step) const
{
    // The segment's track, plus room for a minimum-width fill that pokes past a tiny segment.
    const auto railWidth = railWidthFor ((float) getWidth());
    const auto segment = railWidth / 4.0f;
    const auto x = (float) getWidth() / 2.0f - railWidth / 2.0f + (float) step * segment;
    return juce::Rectangle<float> (x, contentTop() + 168.0f, segment + 4.0f, 4.0f)
        .getSmallestIntegerContainer()
        .expanded (1);
}

void ProgressScreenComponent::updateTimer()
{
    // Both visibility callbacks end here, so a hidden screen costs no ticks. A running timer is
    // left alone because starting it again would restart its interval.
    if (! isShowing())
        stopTimer();
    else if (! isTimerRunning())
        startTimer (16);
}

void ProgressScreenComponent::visibilityChanged() { updateTimer(); }

void ProgressScreenComponent::parentHierarchyChanged() { updateTimer(); }

void ProgressScreenComponent::timerCallback()
{
    constexpr auto twoPi = juce::MathConstants<float>::twoPi;
    // Sixty ticks make a turn, a little under a second at 16 ms.
    spinnerAngle += twoPi / 60.0f;

    if (spinnerAngle > twoPi)
        spinnerAngle -= twoPi;

    // Between step changes only the ring and the active segment's fill move; the texts stay as
    // painted. The fill eases and then rests at its cap, so the segment is repainted only while
    // it moves.
    const auto before = shownStep();
    const auto now = currentStep();
    // Stored before any repaint is requested, so the paint that follows draws this tick's
    // decision.
    shown = now;

    if (now.step != before.step)
    {
        // Heading, detail and label colours all depend on the step, so a partial repaint would
        // leave old text behind.
        repaint();
        return;
    }

    repaint (spinnerArea());

    // Exact comparison is enough: once capped, both fills are the same 0.95 and the segment is
    // left alone.
    if (now.fill != before.fill)
        repaint (segmentArea (now.step));
}

juce::RectangleList<int> ProgressScreenComponent::animatedArea() const
{
    juce::RectangleList<int> area (spinnerArea());
    area.add (segmentArea (currentStep().step));
    return area;
}

void ProgressScreenComponent::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto cx = w / 2.0f;
    const auto top = contentTop();
    const auto current = shownStep();

    // Spinner
    const auto cy = top + 35.0f;
    const auto a = spinnerAngle;
    constexpr auto halfPi = juce::MathConstants<float>::halfPi;
    const juce::PathStrokeType arcStroke (strokeWidth, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    // The cast selects the 0 to 255 alpha overload; a plain int would be ambiguous between that
    // and the float one.
    g.setColour (cvn::indigo.withAlpha ((juce::uint8) 0x2E));
    g.drawEllipse (cx - spinnerRadius, cy - spinnerRadius, 2.0f * spinnerRadius, 2.0f * spinnerRadius, strokeWidth);

    // JUCE measures these angles clockwise from the top, so the two quarter arcs together cover
    // half the ring, the second following the first.
    auto strokeArc = [&] (float from, float to, juce::Colour colour)
    {
        juce::Path arc;
        arc.addCentredArc (cx, cy, spinnerRadius, spinnerRadius, 0.0f, from, to, true);
        g.setColour (colour);
        g.strokePath (arc, arcStroke);
    };

    strokeArc (a, a + halfPi, cvn::accent);
    strokeArc (a + halfPi, a + 2.0f * halfPi, cvn::notePalette[3]);

    // Heading and detail of the active step
    const auto& step = kSteps[(size_t) current.step];
    g.setColour (cvn::textMain);
    g.setFont (cvn::uiFont (18.0f, cvn::FontWeight::semiBold));
    g.drawText (juce::String::fromUTF8 (step.heading), juce::Rectangle<float> (0.0f, top + 96.0f, w, 24.0f),
                juce::Justification::centred, true);

    // The notice takes over both the text and the colour of the detail line, while the heading
    // stays.
    g.setColour (notice.isNotEmpty() ? cvn::warnAmber : cvn::iconMuted);
    g.setFont (cvn::uiFont (13.0f, cvn::FontWeight::regular));
    g.drawText (notice.isNotEmpty() ? notice : juce::String::fromUTF8 (step.detail),
                juce::Rectangle<float> (0.0f, top + 124.0f, w, 18.0f), juce::Justification::centred, true);

    // Rail
    const auto railY = top + 168.0f;
    const auto railWidth = railWidthFor (w);
    const auto segment = railWidth / 4.0f;
    const auto x0 = cx - railWidth / 2.0f;

    for (int i = 0; i < 4; ++i)
    {
        const auto x = x0 + (float) i * segment;

        g.setColour (cvn::progressRail);
        g.fillRoundedRectangle (x, railY, segment, 4.0f, 2.0f);

        // Steps already passed are drawn full whatever fill they had reached, so one left at 0.95
        // completes when the next begins.
        const auto fraction = i < current.step ? 1.0f : (i == current.step ? juce::jlimit (0.0f, 1.0f, current.fill) : 0.0f);

        if (fraction > 0.0f)
        {
            // At least 4 px, the bar's height, so the rounded ends keep their shape: 1% of a 115
            // px segment would be 1.15 px. The gradient spans the filled part only, so its last
            // colour sits at the moving end.
            const auto fillWidth = juce::jmax (fraction * segment, 4.0f);
            juce::ColourGradient gradient (cvn::notePalette[1], x, railY, cvn::notePalette[3], x + fillWidth, railY, false);
            gradient.addColour (0.5, cvn::notePalette[2]);
            g.setGradientFill (gradient);
            g.fillRoundedRectangle (x, railY, fillWidth, 4.0f, 2.0f);
        }

        const auto active = i == current.step;
        g.setColour (active ? cvn::textMain : (i < current.step ? cvn::textSecondary : cvn::footerHint));
        g.setFont (cvn::uiFont (11.5f, active ? cvn::FontWeight::semiBold : cvn::FontWeight::regular));
        g.drawText (kSteps[(size_t) i].label, juce::Rectangle<float> (x, railY + 11.0f, segment, 16.0f),
                    juce::Justification::centred, true);
    }
}

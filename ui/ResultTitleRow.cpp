/*
 * Draws the result's heading row and the switch between its raw and quantized renderings. The two
 * components share no state; both paint from public members set from outside. In the heading,
 * painting and the tooltip use the same font and title rectangle, so they agree on when the title
 * is cut. The switch never changes its own selection: a press goes out through onChange, and the
 * new half shows once quantized has been set and the component repainted.
 */
#include "ui/ResultTitleRow.h"

#include "ui/Fonts.h"
#include "ui/Palette.h"
#include "ui/Symbols.h"

namespace
{
juce::Font titleFont() { return cvn::uiFont (15.5f, cvn::FontWeight::semiBold); }
} // namespace

ResultTitleRowComponent::ResultTitleRowComponent()
{
    // Hovered for its tooltip only; a click does nothing.
    setInterceptsMouseClicks (true, false);
}

juce::Rectangle<float> ResultTitleRowComponent::titleArea() const
{
    const auto W = (float) getWidth();
    // Badge slot first, then the gap, then the title, each taking only what is left. A width of
    // 200 gives the title 168 px from x = 32; a width of 25 leaves a 3 px gap and an empty title,
    // never a negative one.
    const auto slot = std::min (W, 22.0f);
    const auto gap = std::min (W - slot, 10.0f);
    return {slot + gap, 0.0f, W - slot - gap, (float) getHeight()};
}

juce::String ResultTitleRowComponent::getTooltip()
{
    // An empty string tells JUCE to show no tooltip.
    return cvn::textWidth (titleFont(), title) > titleArea().getWidth() ? title : juce::String();
}

void ResultTitleRowComponent::paint (juce::Graphics& g)
{
    const auto W = (float) getWidth();
    const auto H = (float) getHeight();
    const auto slot = std::min (W, 22.0f);

    // The circle keeps its 22 px size and stays centred when the row is smaller, so it overhangs
    // evenly: a 10 px slot puts its left edge at -6.
    const juce::Rectangle<float> badge{(slot - 22.0f) / 2.0f, (H - 22.0f) / 2.0f, 22.0f, 22.0f};
    g.setColour (isPreview ? cvn::previewBadgeFill : cvn::mint);
    g.fillEllipse (badge);

    // The faces lack both badge characters; their vector twins take the 12 px glyph's size.
    qv::drawSymbol (g, badge.withSizeKeepingCentre (12.0f, 12.0f),
                    isPreview ? qv::Symbol::halfCircle : qv::Symbol::check,
                    isPreview ? cvn::previewBadgeText : cvn::mintInk);

    g.setColour (cvn::textMain);
    g.setFont (titleFont());
    g.drawText (title, titleArea(), juce::Justification::centredLeft, true);
}

//==============================================================================
MidiVariantToggleComponent::~MidiVariantToggleComponent()
{
    stopTimer();
}

void MidiVariantToggleComponent::paint (juce::Graphics& g)
{
    const auto W = (float) getWidth();
    const auto H = (float) getHeight();

    g.setColour (cvn::headerBottom);
    g.fillRoundedRectangle (0.0f, 0.0f, W, H, 8.0f);
    g.setColour (cvn::borderSubtle);
    // The half-pixel inset puts the 1 px line on whole pixels. The clamps here and below keep
    // sizes from going negative in a tiny component.
    g.drawRoundedRectangle (0.5f, 0.5f, std::max (W - 1.0f, 0.0f), std::max (H - 1.0f, 0.0f), 8.0f, 1.0f);

    // A 3 px margin surrounds the halves. They meet at 3 + (W - 6) / 2 = W / 2, the same line
    // mouseDown() tests against: x = 80 for a width of 160.
    const auto inner = std::max (W - 6.0f, 0.0f);
    const auto segW = std::max (inner / 2.0f, 0.0f);
    const auto segH = std::max (H - 6.0f, 0.0f);

    paintSegment (g, "Raw", !quantized, false, {3.0f, 3.0f, segW, segH});
    paintSegment (g, "Quantized", quantized, busy, {3.0f + segW, 3.0f, std::max (inner - segW, 0.0f), segH});
}

void MidiVariantToggleComponent::paintSegment (juce::Graphics& g, const juce::String& text, bool selected,
                                               bool segmentBusy, juce::Rectangle<float> r) const
{
    // A toggle too small for its segments shows its frame only.
    if (r.isEmpty())
        return;

    if (selected)
    {
        g.setGradientFill (juce::ColourGradient::vertical (cvn::brandLight, r.getY(), cvn::brandDark, r.getBottom()));
        g.fillRoundedRectangle (r, 6.0f);
        g.setColour (cvn::borderHover);
        g.drawRoundedRectangle (r.getX() + 0.5f, r.getY() + 0.5f, std::max (r.getWidth() - 1.0f, 0.0f),
                                std::max (r.getHeight() - 1.0f, 0.0f), 6.0f, 1.0f);
    }

    const auto ink = selected ? cvn::ctaText : cvn::textMono;

    if (!segmentBusy)
    {
        g.setColour (ink);
        g.setFont (cvn::uiFont (12.0f, cvn::FontWeight::semiBold));
        g.drawText (text, r, juce::Justification::centred, true);
        return;
    }

    // The phase is in turns, the path in radians. The arc sweeps about 243 degrees, and the gap
    // left open makes the rotation visible.
    const auto from = spinnerPhase * juce::MathConstants<float>::twoPi;
    juce::Path arc;
    arc.addCentredArc (r.getCentreX(), r.getCentreY(), 5.5f, 5.5f, 0.0f, from, from + 4.2411504f, true);
    g.setColour (ink.withAlpha ((juce::uint8) 0xE6));
    g.strokePath (arc, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void MidiVariantToggleComponent::mouseDown (const juce::MouseEvent& e)
{
    if (busy || onChange == nullptr)
        return;

    // A press exactly on the middle counts as the left half.
    const auto right = e.position.x > (float) getWidth() * 0.5f;

    // Pressing the half already selected asks for nothing.
    if (right != quantized)
        onChange (right);
}

void MidiVariantToggleComponent::timerCallback()
{
    // A turn takes about 22 ticks, or 0.73 s at 33 ms.
    spinnerPhase += 0.045f;

    if (spinnerPhase >= 1.0f)
        spinnerPhase -= 1.0f;

    repaint();
}

/*
 * Turns the wizard's step into a row of numbered badges with labels and connectors, and draws the
 * veil that dims the selectors. stepperItems alone decides which entries are done, current or
 * followed by a connector. StepperComponent asks it afresh on each paint and derives only colours
 * and positions from the answer, so there is no cached row to keep in step with its members.
 */
#include "ui/WizardStepper.h"

#include "ui/Fonts.h"
#include "ui/Palette.h"
#include "ui/Symbols.h"

namespace qv
{
std::vector<StepperItem> stepperItems (WizardStep step, bool band)
{
    static const char* const kLabels[] = { "Audio", "Instrument", "Mode" };

    const auto count = band ? 2 : 3;
    // The audio step keeps index 0. In a band row both later steps give index 1, so the current
    // index stays inside the two items.
    auto current = 0;

    if (step == WizardStep::instrument)
        current = 1;
    else if (step == WizardStep::mode)
        current = band ? 1 : 2;

    std::vector<StepperItem> items;

    // For the mode step of a band this gives Audio as done with a connector, then Instrument as
    // current without one.
    for (int i = 0; i < count; ++i)
        items.push_back ({ kLabels[i], i < current, i == current, i < count - 1 });

    return items;
}
} // namespace qv

StepperComponent::StepperComponent() { setInterceptsMouseClicks (false, false); }

StepperComponent::~StepperComponent() = default;

void StepperComponent::paint (juce::Graphics& g)
{
    const auto cy = (float) getHeight() / 2.0f;
    const auto labelFont = cvn::uiFont (12.0f, cvn::FontWeight::semiBold);
    const auto items = qv::stepperItems (step, bandMode);

    // x is the left edge of whatever is drawn next. An item advances it by 25 (badge 18, gap 7)
    // plus its label width, and a connector by 38 more, so after a 40 px label the next badge
    // starts at 103.
    auto x = 0.0f;

    for (size_t i = 0; i < items.size(); ++i)
    {
        const auto& item = items[i];
        const juce::Rectangle<float> badge (x, cy - 9.0f, 18.0f, 18.0f);
        const auto number = juce::String ((int) i + 1);

        if (item.done)
        {
            // The cast selects the overload that takes alpha as 0..255 (0x38 is 56, about 22%);
            // the float overload expects 0..1.
            g.setColour (cvn::mint.withAlpha ((juce::uint8) 0x38));
            g.fillEllipse (badge);
            qv::drawSymbolText (g, qv::symbolCharacter (qv::Symbol::check), cvn::uiFont (11.0f, cvn::FontWeight::bold),
                                cvn::mint, badge, juce::Justification::centred);
        }
        else if (item.current)
        {
            g.setColour (cvn::brandDark);
            g.fillEllipse (badge);
            g.setColour (cvn::ctaText);
            g.setFont (cvn::uiFont (11.0f, cvn::FontWeight::bold));
            g.drawText (number, badge, juce::Justification::centred, false);
        }
        else
        {
            g.setColour (cvn::borderNormal);
            // The circle is 17 px wide and inset by half a pixel, so that its 1 px outline fills
            // the same 18 px as the solid badges.
            g.drawEllipse (x + 0.5f, cy - 9.0f + 0.5f, 17.0f, 17.0f, 1.0f);
            g.setColour (cvn::textFaint);
            g.setFont (cvn::uiFont (11.0f, cvn::FontWeight::semiBold));
            g.drawText (number, badge, juce::Justification::centred, false);
        }

        // The label box is exactly as wide as its text, so a label is never shortened; a row
        // wider than the component is clipped at its edge.
        x += 25.0f;
        // Measured with the font the label is drawn in; a different one here would cut the text or
        // shift all that follows.
        const auto labelWidth = cvn::textWidth (labelFont, item.label);
        g.setColour (item.current ? cvn::textMain : (item.done ? cvn::textSecondary : cvn::textFaint));
        g.setFont (labelFont);
        g.drawText (item.label, juce::Rectangle<float> (x, cy - 9.0f, labelWidth, 18.0f),
                    juce::Justification::centredLeft, true);
        x += labelWidth;

        if (item.hasNext)
        {
            x += 8.0f;
            g.setColour (cvn::borderSubtle);
            g.fillRect (juce::Rectangle<float> (x, cy - 0.5f, 22.0f, 1.0f));
            // Covers the 22 px line and the 8 px gap after it.
            x += 30.0f;
        }
    }
}

SelectorsVeilComponent::SelectorsVeilComponent() = default;

SelectorsVeilComponent::~SelectorsVeilComponent() = default;

void SelectorsVeilComponent::paint (juce::Graphics& g)
{
    g.setColour (cvn::selectorsVeil);
    // Only the painted shape is rounded: hitTest is not overridden, so the bare corners take
    // clicks too.
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 14.0f);
}

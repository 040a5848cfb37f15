/*
 * Chooses a short mark for an instrument and paints it centred on a rounded gradient. Letters are
 * drawn as text, while the infinity mark is drawn as a symbol.
 */
#include "ui/InstrumentBadge.h"

#include "core/Instruments.h"
#include "ui/Fonts.h"
#include "ui/Palette.h"
#include "ui/Symbols.h"

namespace qv
{
juce::String instrumentBadgeMark (const juce::String& appName)
{
    if (appName == "bandzeph")
        return juce::String::fromUTF8 (u8"\u221e");

    const std::pair<const char*, const char*> twoLetterMarks[] = {
        { "violinzeph", "Vn" }, { "saxzeph", "Sx" }, { "flutezeph", "Fl" }, { "trumpetzeph", "Tp" }, { "singzeph", "Vo" },
    };

    for (const auto& [id, mark] : twoLetterMarks)
        if (appName == id)
            return mark;

    // Reached by names without a mark of their own; an empty label gives an empty mark.
    return instrumentLabel (appName).substring (0, 1);
}

void paintInstrumentBadge (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& appName,
                           float cornerRadius, float fontHeight)
{
    const auto& row = cvn::instrumentGradientFor (appName);
    g.setGradientFill (row.toGradient (area.getTopLeft(), area.getBottomRight()));
    g.fillRoundedRectangle (area, cornerRadius);

    const auto mark = instrumentBadgeMark (appName);

    // Compares characters, so the mark returned for the band must equal the symbol's character, or
    // it would be drawn as text.
    if (mark == symbolCharacter (Symbol::infinity))
    {
        // About as wide as two letters of the mark's font.
        const auto side = juce::jmin (fontHeight * 1.3f, area.getWidth(), area.getHeight());
        // At font height 14 the side is 18.2, unless the badge is smaller.
        drawSymbol (g, area.withSizeKeepingCentre (side, side), Symbol::infinity, cvn::ctaText);
        return;
    }

    g.setColour (cvn::ctaText);
    g.setFont (cvn::uiFont (fontHeight, cvn::FontWeight::bold));
    g.drawText (mark, area, juce::Justification::centred, true);
}
} // namespace qv

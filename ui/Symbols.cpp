#include "Symbols.h"

#include "Fonts.h"

namespace qv
{
void drawSymbol (juce::Graphics& g, juce::Rectangle<float> area, Symbol, juce::Colour colour)
{
    g.setColour (colour);
    g.fillEllipse (area.withSizeKeepingCentre (juce::jmin (area.getWidth(), area.getHeight()) * 0.5f,
                                               juce::jmin (area.getWidth(), area.getHeight()) * 0.5f));
}

juce::String symbolCharacter (Symbol)
{
    return {};
}

std::optional<Symbol> vectorSymbolFor (juce::juce_wchar)
{
    return {};
}

float symbolTextWidth (const juce::Font& font, const juce::String& text)
{
    return cvn::textWidth (font, text);
}

void drawSymbolText (juce::Graphics& g, const juce::String& text, const juce::Font& font, juce::Colour colour,
                     juce::Rectangle<float> area, juce::Justification justification)
{
    g.setColour (colour);
    g.setFont (font);
    g.drawText (text, area, justification, true);
}
} // namespace qv

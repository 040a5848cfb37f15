#include "ui/CardLook.h"

#include "ui/Palette.h"

namespace qv
{
void drawDashedRoundedRect (juce::Graphics& g, juce::Rectangle<float> area, float cornerRadius, float thickness,
                            juce::Colour colour)
{
    juce::Path outline;
    outline.addRoundedRectangle (area, cornerRadius);

    const float dashes[] = { 6.0f, 4.0f };
    juce::Path dashed;
    juce::PathStrokeType (thickness, juce::PathStrokeType::mitered, juce::PathStrokeType::butt)
        .createDashedStroke (dashed, outline, dashes, 2);

    g.setColour (colour);
    g.fillPath (dashed);
}

void drawIconTile (juce::Graphics& g, juce::Rectangle<float> tile)
{
    g.setColour (cvn::indigo.withAlpha ((juce::uint8) 0x1F));
    g.fillRoundedRectangle (tile, 14.0f);
    g.setColour (cvn::indigo.withAlpha ((juce::uint8) 0x4C));
    g.drawRoundedRectangle (tile, 14.0f, 1.0f);
}

juce::String formatMinutesSeconds (juce::int64 seconds)
{
    seconds = juce::jmax ((juce::int64) 0, seconds);
    return juce::String (seconds / 60) + ":" + juce::String (seconds % 60).paddedLeft ('0', 2);
}

juce::String singleLineText (const juce::String& text)
{
    return text.replaceCharacters ("\r\n\t", "   ");
}
} // namespace qv

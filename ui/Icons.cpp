#include "Icons.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace qv
{
namespace
{
    juce::String colourText (juce::Colour colour)
    {
        return "#" + juce::String::toHexString ((int) (colour.getARGB() & 0xffffffu)).paddedLeft ('0', 6).toUpperCase();
    }

    juce::String svgDocument (const juce::String& body, juce::Colour colour, float strokeWidth, bool fixedSize)
    {
        const auto hex = colourText (colour);

        return "<svg xmlns=\"http://www.w3.org/2000/svg\""
               + juce::String (fixedSize ? " width=\"24\" height=\"24\"" : "")
               + " viewBox=\"0 0 24 24\" fill=\"none\" color=\"" + hex + "\" stroke=\"" + hex
               + "\" stroke-width=\"" + juce::String (strokeWidth, 2)
               + "\" stroke-linecap=\"round\" stroke-linejoin=\"round\">"
               + body.replace ("currentColor", hex) + "</svg>";
    }

    std::unique_ptr<juce::Drawable> parse (const juce::String& document)
    {
        if (auto xml = juce::parseXML (document))
            return juce::Drawable::createFromSVG (*xml);

        return {};
    }
} // namespace

namespace detail
{
    juce::String iconDocument (const juce::String& body, juce::Colour colour, float strokeWidth)
    {
        return svgDocument (body, colour, strokeWidth, true);
    }

    juce::String glyphDocument (const juce::String& body, juce::Colour colour, float strokeWidth)
    {
        return svgDocument (body, colour, strokeWidth, false);
    }

    void setIconCacheEnabled (bool) {}
} // namespace detail

void drawIcon (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& body, juce::Colour colour,
               float strokeWidth)
{
    if (auto drawable = parse (detail::iconDocument (body, colour, strokeWidth)))
    {
        const auto s = juce::jmin (area.getWidth(), area.getHeight()) / 24.0f;
        const auto transform = juce::AffineTransform::scale (s).translated (area.getCentreX() - 12.0f * s,
                                                                            area.getCentreY() - 12.0f * s);
        drawable->draw (g, colour.getFloatAlpha(), transform);
    }
}

void drawGlyph (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& body, juce::Colour colour,
                float strokeWidth)
{
    if (auto drawable = parse (detail::glyphDocument (body, colour, strokeWidth)))
        drawable->drawWithin (g, area, juce::RectanglePlacement::centred, colour.getFloatAlpha());
}
} // namespace qv

#include "Fonts.h"

namespace cvn
{
namespace detail
{
    juce::Typeface::Ptr createFace (const void* data, size_t size)
    {
        if (data == nullptr || size == 0)
            return {};

        auto face = juce::Typeface::createSystemTypefaceFor (data, size);
        return face != nullptr && face->getName().isNotEmpty() ? face : nullptr;
    }

    juce::Font uiFontFrom (const juce::Typeface::Ptr& face, float height, FontWeight weight)
    {
        if (face != nullptr)
            return juce::Font (face).withHeight (height);

        auto font = juce::Font (14.0f, juce::Font::plain).withHeight (height);

        if ((static_cast<int> (weight) & ~1) == 2)
            font.setStyleFlags (font.getStyleFlags() | juce::Font::bold);

        return font;
    }

    juce::Font monoFontFrom (const juce::Typeface::Ptr& face, float height)
    {
        if (face != nullptr)
            return juce::Font (face).withHeight (height);

        return juce::Font (juce::Font::getDefaultMonospacedFontName(), height, juce::Font::plain);
    }
} // namespace detail

juce::Font uiFont (float height, FontWeight weight)
{
    return detail::uiFontFrom (nullptr, height, weight);
}

juce::Font monoFont (float height, FontWeight weight)
{
    return detail::monoFontFrom (nullptr, height);
}

float textWidth (const juce::Font& font, const juce::String& text)
{
    return font.getStringWidthFloat (text);
}
} // namespace cvn

#include "Fonts.h"

#include <BinaryData.h>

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

namespace
{
    // The weight's face: regular, medium, or the third face for semiBold, bold and anything else.
    const juce::Typeface::Ptr& pick (FontWeight weight, const juce::Typeface::Ptr& regular,
                                     const juce::Typeface::Ptr& medium, const juce::Typeface::Ptr& third)
    {
        switch (static_cast<int> (weight))
        {
            case 0:  return regular;
            case 1:  return medium;
            default: return third;
        }
    }
} // namespace

// Each face is parsed once per process (thread-safe statics, first use creates all three of the
// family in a fixed order); later calls only copy a reference-counted handle.
juce::Font uiFont (float height, FontWeight weight)
{
    static const auto regular = detail::createFace (BinaryData::SpaceGroteskRegular_ttf, BinaryData::SpaceGroteskRegular_ttfSize);
    static const auto medium = detail::createFace (BinaryData::SpaceGroteskMedium_ttf, BinaryData::SpaceGroteskMedium_ttfSize);
    static const auto bold = detail::createFace (BinaryData::SpaceGroteskBold_ttf, BinaryData::SpaceGroteskBold_ttfSize);

    return detail::uiFontFrom (pick (weight, regular, medium, bold), height, weight);
}

juce::Font monoFont (float height, FontWeight weight)
{
    static const auto regular = detail::createFace (BinaryData::IBMPlexMonoRegular_ttf, BinaryData::IBMPlexMonoRegular_ttfSize);
    static const auto medium = detail::createFace (BinaryData::IBMPlexMonoMedium_ttf, BinaryData::IBMPlexMonoMedium_ttfSize);
    static const auto semiBold = detail::createFace (BinaryData::IBMPlexMonoSemiBold_ttf, BinaryData::IBMPlexMonoSemiBold_ttfSize);

    return detail::monoFontFrom (pick (weight, regular, medium, semiBold), height);
}

float textWidth (const juce::Font& font, const juce::String& text)
{
    return font.getStringWidthFloat (text);
}
} // namespace cvn

#include "Fonts.h"

#include <BinaryData.h>

#include <array>
#include <mutex>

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
    enum class Family
    {
        ui,
        mono
    };

    /** The six faces, each parsed once on first use of its family (all three of a family
        together, regular first). They live until JUCE shuts down, not until the process
        ends: JUCE's own bookkeeping of the glyphs they hold is gone by then. */
    class Faces : private juce::DeletedAtShutdown
    {
    public:
        ~Faces() override { clearSingletonInstance(); }

        // The weight's face: regular, medium, or the third face for semiBold, bold and anything else.
        const juce::Typeface::Ptr& get (Family family, FontWeight weight)
        {
            auto& set = family == Family::ui ? ui : mono;
            std::call_once (set.created, [&] { set.faces = load (family); });

            switch (static_cast<int> (weight))
            {
                case 0:  return set.faces[0];
                case 1:  return set.faces[1];
                default: return set.faces[2];
            }
        }

        JUCE_DECLARE_SINGLETON (Faces, false)

    private:
        using Three = std::array<juce::Typeface::Ptr, 3>;

        struct Set
        {
            std::once_flag created;
            Three faces;
        };

        static Three load (Family family)
        {
            using namespace BinaryData;

            if (family == Family::ui)
                return { detail::createFace (SpaceGroteskRegular_ttf, SpaceGroteskRegular_ttfSize),
                         detail::createFace (SpaceGroteskMedium_ttf, SpaceGroteskMedium_ttfSize),
                         detail::createFace (SpaceGroteskBold_ttf, SpaceGroteskBold_ttfSize) };

            return { detail::createFace (IBMPlexMonoRegular_ttf, IBMPlexMonoRegular_ttfSize),
                     detail::createFace (IBMPlexMonoMedium_ttf, IBMPlexMonoMedium_ttfSize),
                     detail::createFace (IBMPlexMonoSemiBold_ttf, IBMPlexMonoSemiBold_ttfSize) };
        }

        Set ui, mono;
    };

    JUCE_IMPLEMENT_SINGLETON (Faces)
} // namespace

// After the first call only a reference-counted handle is copied into the new font.
juce::Font uiFont (float height, FontWeight weight)
{
    return detail::uiFontFrom (Faces::getInstance()->get (Family::ui, weight), height, weight);
}

juce::Font monoFont (float height, FontWeight weight)
{
    return detail::monoFontFrom (Faces::getInstance()->get (Family::mono, weight), height);
}

float textWidth (const juce::Font& font, const juce::String& text)
{
    return font.getStringWidthFloat (text);
}
} // namespace cvn

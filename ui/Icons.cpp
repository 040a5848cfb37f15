/*
 * Turns small SVG fragments into coloured, stroked drawings. Both draw functions ask one shared
 * cache for a parsed drawable. On a miss the fragment is wrapped in a full SVG document, parsed
 * and stored, and the caller then paints the result with the colour's alpha as opacity. A mutex
 * guards the cache's entries and its on/off switch.
 */
#include "Icons.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <mutex>
#include <tuple>

namespace qv
{
namespace
{
    // Masks the alpha off and pads to six digits: 0xff00ff7f gives "ff7f", then "#00FF7F". Without
    // the padding, a colour with little or no red would come out too short.
    juce::String colourText (juce::Colour colour)
    {
        return "#" + juce::String::toHexString ((int) (colour.getARGB() & 0xffffffu)).paddedLeft ('0', 6).toUpperCase();
    }

    juce::String svgDocument (const juce::String& body, juce::Colour colour, float strokeWidth, bool fixedSize)
    {
        const auto hex = colourText (colour);

        // The stroke width is written with two decimals, so 1.7 becomes "1.70". Every
        // "currentColor" in the body is replaced as text, so filled parts get the same colour as
        // the strokes.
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

    /** Parsed drawables by everything that goes into their document (the colour's alpha does not:
        it is the drawing's opacity). Components paint the same few icons many times a second, so
        parsing once keeps a paint cheap; a body that does not parse is remembered as null. */
    class DrawableCache : private juce::DeletedAtShutdown
    {
    public:
        // Deleted with JUCE's other singletons, while the drawables can still be destroyed safely.
        ~DrawableCache() override { clearSingletonInstance(); }

        // The false argument lets the singleton be created again if it is asked for after its
        // deletion.
        JUCE_DECLARE_SINGLETON (DrawableCache, false)

        std::shared_ptr<const juce::Drawable> get (const juce::String& body, juce::Colour colour, float strokeWidth,
                                                   bool fixedSize)
        {
            const auto build = [&] { return std::shared_ptr<const juce::Drawable> (parse (svgDocument (body, colour, strokeWidth, fixedSize))); };

            // Held while parsing too, so two threads that ask for the same new key parse it once.
            const std::lock_guard<std::mutex> lock (mutex);

            if (! enabled)
                return build();

            // The alpha is masked out, so an icon that fades reuses one entry through all its
            // opacities.
            const Key key { body, colour.getARGB() & 0xffffffu, strokeWidth, fixedSize };
            const auto found = entries.find (key);

            if (found != entries.end())
                return found->second;

            // Bodies are literals of the components, so this stays small; the bound only guards
            // against a caller that builds bodies from changing data.
            if (entries.size() >= maxEntries)
                entries.clear();

            // Clearing a full map drops just the cache's own references; a drawable that a caller
            // still holds lives on.
            return entries.emplace (key, build()).first->second;
        }

        // Empties the map in both directions, so switching the cache back on starts with fresh
        // parses.
        void setEnabled (bool shouldBeEnabled)
        {
            const std::lock_guard<std::mutex> lock (mutex);
            enabled = shouldBeEnabled;
            entries.clear();
        }

    private:
        struct Key
        {
            juce::String body;
            juce::uint32 rgb;
            float strokeWidth;
            bool fixedSize;

            bool operator< (const Key& other) const
            {
                // Both sides must list the fields in the same order for the map to sort
                // consistently. The body comes last, so strings are compared just when the other
                // fields tie.
                return std::tie (rgb, strokeWidth, fixedSize, body) < std::tie (other.rgb, other.strokeWidth, other.fixedSize, other.body);
            }
        };

        static constexpr size_t maxEntries = 256;
        std::mutex mutex;
        std::map<Key, std::shared_ptr<const juce::Drawable>> entries;
        bool enabled = true;
    };

    DrawableCache& cache()
    {
        return *DrawableCache::getInstance();
    }
} // namespace

JUCE_IMPLEMENT_SINGLETON (DrawableCache)

namespace detail
{
    juce::String iconDocument (const juce::String& body, juce::Colour colour, float strokeWidth)
    {
        // Uses the same builder as the cache, so the text equals what drawIcon has parsed.
        return svgDocument (body, colour, strokeWidth, true);
    }

    juce::String glyphDocument (const juce::String& body, juce::Colour colour, float strokeWidth)
    {
        return svgDocument (body, colour, strokeWidth, false);
    }

    void setIconCacheEnabled (bool enabled)
    {
        cache().setEnabled (enabled);
    }
} // namespace detail

void drawIcon (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& body, juce::Colour colour,
               float strokeWidth)
{
    if (const auto drawable = cache().get (body, colour, strokeWidth, true))
    {
        // For a 48 by 30 area at the origin, s is 30 / 24 = 1.25. The box is then 30 units wide
        // and moves to x = 24 - 15 = 9, y = 15 - 15 = 0.
        const auto s = juce::jmin (area.getWidth(), area.getHeight()) / 24.0f;
        const auto transform = juce::AffineTransform::scale (s).translated (area.getCentreX() - 12.0f * s,
                                                                            area.getCentreY() - 12.0f * s);
        drawable->draw (g, colour.getFloatAlpha(), transform);
    }
}

void drawGlyph (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& body, juce::Colour colour,
                float strokeWidth)
{
    // The false flag is part of the cache key, so a body drawn both as icon and as glyph takes two
    // entries.
    if (const auto drawable = cache().get (body, colour, strokeWidth, false))
        drawable->drawWithin (g, area, juce::RectanglePlacement::centred, colour.getFloatAlpha());
}
} // namespace qv

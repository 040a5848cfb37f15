#pragma once

#include <juce_graphics/juce_graphics.h>

namespace cvn
{
/** Held as an int; semiBold, bold and any other value pick the same face. */
enum class FontWeight : int
{
    regular  = 0,
    medium   = 1,
    semiBold = 2,
    bold     = 3
};

/** The interface face (embedded Space Grotesk) at a height in pixels. Never fails: JUCE's default
    sans-serif font stands in when the face cannot be created. Cheap after the first call. */
juce::Font uiFont (float height, FontWeight weight);

/** The monospaced face (embedded IBM Plex Mono); JUCE's default monospaced font stands in. */
juce::Font monoFont (float height, FontWeight weight);

/** Width of a single line of text in pixels. Every component measures text through this, so
    that the measuring call lives in one place. */
float textWidth (const juce::Font& font, const juce::String& text);

namespace detail
{
    /** A typeface from font file data, or null when there is none. JUCE on Linux never answers
        null but a typeface without a family name, which counts as unusable here. */
    juce::Typeface::Ptr createFace (const void* data, size_t size);

    /** The font uiFont/monoFont return for a given face (null = unavailable). */
    juce::Font uiFontFrom (const juce::Typeface::Ptr& face, float height, FontWeight weight);
    juce::Font monoFontFrom (const juce::Typeface::Ptr& face, float height);
} // namespace detail
} // namespace cvn

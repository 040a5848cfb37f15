#pragma once

#include <juce_graphics/juce_graphics.h>

namespace qv
{
/** A piano-roll note's colour: position is the pitch within the roll's range (0 lowest, 1
    highest), velocity 0..1; both are clamped. Low notes sky blue, the middle violet, high notes
    pale violet; quiet notes darker and more transparent. */
juce::Colour noteColour (float position, float velocity);

namespace detail
{
    struct NoteStop
    {
        float hue = 0.0f, saturation = 0.0f, brightness = 0.0f;
    };

    /** Hue, saturation and brightness (each 0..1) of an ARGB value; alpha is ignored. */
    NoteStop noteStop (juce::uint32 argb);
} // namespace detail
} // namespace qv

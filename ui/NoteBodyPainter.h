#pragma once

#include <juce_graphics/juce_graphics.h>

namespace qv
{
/** Paints note bars: a rounded body with a top-lit vertical gradient and a 1 px translucent
    outline in a brighter shade, the same pixels as fillRoundedRectangle then drawRoundedRectangle.

    It is cheaper than those calls because the renderer sizes each shape's scan table to the
    clip's bounds: a note is filled inside a clip cut down to its own box, and a note the clip
    misses is skipped. The paths are kept between notes, so a paint does not allocate per note. */
class NoteBodyPainter
{
public:
    NoteBodyPainter() = default;

    void paint (juce::Graphics& g, juce::Rectangle<float> bar, juce::Colour colour);

    static float cornerRadiusFor (juce::Rectangle<float> bar);

private:
    juce::Path body, outline;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NoteBodyPainter)
};
} // namespace qv

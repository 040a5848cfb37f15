/*
 * Small drawing and text helpers shared by the input cards. The drawing ones take everything
 * through their arguments, apart from the dashed outline, which keeps finished paths in a static
 * list across calls and cards. Colours are not part of that list's key, so a blinking outline
 * reuses one path.
 */
#include "ui/CardLook.h"

#include "ui/Icons.h"
#include "ui/Palette.h"

#include <algorithm>
#include <vector>

namespace qv
{
namespace
{
juce::Path dashedOutline (juce::Rectangle<float> area, float cornerRadius, float thickness)
{
    juce::Path outline;
    outline.addRoundedRectangle (area, cornerRadius);

    const float dashes[] = {6.0f, 4.0f};
    juce::Path dashed;
    // Produces the dashes as closed shapes with the thickness built in, which is why the caller
    // fills the path and does not stroke it.
    juce::PathStrokeType (thickness, juce::PathStrokeType::mitered, juce::PathStrokeType::butt)
        .createDashedStroke (dashed, outline, dashes, 2);
    return dashed;
}
} // namespace

void drawDashedRoundedRect (juce::Graphics& g, juce::Rectangle<float> area, float cornerRadius, float thickness,
                            juce::Colour colour)
{
    // Cutting a card's outline into dashes took a good part of its paint; the cards keep their
    // sizes, so the last few outlines are kept (painting happens on the message thread only).
    struct Kept
    {
        juce::Rectangle<float> area;
        float cornerRadius, thickness;
        juce::Path path;
    };

    static std::vector<Kept> kept;
    constexpr size_t capacity = 8;

    auto found = std::find_if (
        kept.begin(), kept.end(),
        [&] (const Kept& k) { return k.area == area && k.cornerRadius == cornerRadius && k.thickness == thickness; });

    if (found == kept.end())
    {
        // Drops the entry made longest ago, not the one used longest ago: a hit does not move its
        // entry.
        if (kept.size() >= capacity)
            kept.erase (kept.begin());

        kept.push_back ({area, cornerRadius, thickness, dashedOutline (area, cornerRadius, thickness)});
        // push_back may move the storage, so the iterator is taken again.
        found = kept.end() - 1;
    }

    g.setColour (colour);
    g.fillPath (found->path);
}

void fillAndOutline (juce::Graphics& g, juce::Rectangle<float> area, float cornerRadius, juce::Colour fill,
                     juce::Colour outline)
{
    g.setColour (fill);
    g.fillRoundedRectangle (area, cornerRadius);
    g.setColour (outline);
    g.drawRoundedRectangle (area, cornerRadius, 1.0f);
}

void chooseValue (int& current, int value, juce::Component& container, const std::function<void()>& changed)
{
    if (value == current)
        return;

    // Stored before the callback, which can therefore read the new value from its owner.
    current = value;
    container.repaint();

    if (changed)
        changed();
}

void drawIconTile (juce::Graphics& g, juce::Rectangle<float> tile)
{
    fillAndOutline (g, tile, 14.0f, cvn::indigo.withAlpha ((juce::uint8) 0x1F),
                    cvn::indigo.withAlpha ((juce::uint8) 0x4C));
}

void drawClippedIcon (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& body, juce::Colour colour,
                      float strokeWidth, bool fitOwnBounds)
{
    const juce::Graphics::ScopedSaveState saved (g);
    // The two extra pixels leave room for strokes and soft edges that pass the area.
    g.reduceClipRegion (area.getSmallestIntegerContainer().expanded (2));

    if (fitOwnBounds)
        qv::drawGlyph (g, area, body, colour, strokeWidth);
    else
        qv::drawIcon (g, area, body, colour, strokeWidth);
}

juce::String formatMinutesSeconds (juce::int64 seconds)
{
    seconds = juce::jmax ((juce::int64) 0, seconds);
    return juce::String (seconds / 60) + ":" + juce::String (seconds % 60).paddedLeft ('0', 2);
}

// Replaces character by character, so the length stays the same: a CR LF pair becomes two blanks.
juce::String singleLineText (const juce::String& text) { return text.replaceCharacters ("\r\n\t", "   "); }
} // namespace qv

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace qv
{
/** The dashed outline of the input cards: dashes 6 long, gaps 4, mitred joins, butt ends. */
void drawDashedRoundedRect (juce::Graphics& g, juce::Rectangle<float> area, float cornerRadius, float thickness,
                            juce::Colour colour);

/** A rounded rectangle filled, then outlined 1 pixel wide. */
void fillAndOutline (juce::Graphics& g, juce::Rectangle<float> area, float cornerRadius, juce::Colour fill,
                     juce::Colour outline);

/** A choice button's click: another value is stored, the container repainted and told; the
    current value changes nothing. */
void chooseValue (int& current, int value, juce::Component& container, const std::function<void()>& changed);

/** The rounded indigo tile that carries an input card's icon (52 by 52 in every card). */
void drawIconTile (juce::Graphics& g, juce::Rectangle<float> tile);

/** An icon or glyph drawn into its area with the clip held to that area: a translucent icon is
    drawn through a layer as large as the clip, which would otherwise be the whole card. */
void drawClippedIcon (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& body, juce::Colour colour,
                      float strokeWidth, bool fitOwnBounds);

/** Whole minutes, a colon and the seconds as two digits ("3:07", "62:05"); negative gives 0:00. */
juce::String formatMinutesSeconds (juce::int64 seconds);

/** Text for a one-line field: line breaks and tabs become blanks. */
juce::String singleLineText (const juce::String& text);

/** The most characters that any one-line field of the input cards is given. */
constexpr int maxSingleLineLength = 2048;
} // namespace qv

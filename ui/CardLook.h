#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace qv
{
/** The dashed outline of the input cards: dashes 6 long, gaps 4, mitred joins, butt ends. */
void drawDashedRoundedRect (juce::Graphics& g, juce::Rectangle<float> area, float cornerRadius, float thickness,
                            juce::Colour colour);

/** The rounded indigo tile that carries an input card's icon (52 by 52 in every card). */
void drawIconTile (juce::Graphics& g, juce::Rectangle<float> tile);

/** Whole minutes, a colon and the seconds as two digits ("3:07", "62:05"); negative gives 0:00. */
juce::String formatMinutesSeconds (juce::int64 seconds);

/** Text for a one-line field: line breaks and tabs become blanks. */
juce::String singleLineText (const juce::String& text);

/** The most characters that any one-line field of the input cards is given. */
constexpr int maxSingleLineLength = 2048;
} // namespace qv

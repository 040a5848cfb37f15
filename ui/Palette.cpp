/*
 * Builds a badge gradient from a table row, and finds the row for an app id by a linear search
 * that falls back to the first.
 */
#include "Palette.h"

namespace cvn
{
juce::ColourGradient InstrumentGradient::toGradient (juce::Point<float> start, juce::Point<float> end) const
{
    juce::ColourGradient gradient (from, start, to, end, false);

    if (hasMid())
        gradient.addColour (0.5, mid);

    return gradient;
}

const InstrumentGradient& instrumentGradientFor (const juce::String& appId)
{
    for (const auto& row : instrumentGradients)
        if (appId == row.appId)
            return row;

    return instrumentGradients.front();
}
} // namespace cvn

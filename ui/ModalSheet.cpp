#include "ui/ModalSheet.h"

#include "ui/Palette.h"

namespace qv
{
juce::Rectangle<int> modalCardBounds (int width, int height, int maxWidth, int maxHeight)
{
    // A window narrower or lower than the 24 px margin would give a negative card.
    const auto cardWidth = juce::jmax (juce::jmin (width, maxWidth) - 24, 0);
    const auto cardHeight = juce::jmax (juce::jmin (height, maxHeight) - 24, 0);
    return { (width - cardWidth) / 2, (height - cardHeight) / 2, cardWidth, cardHeight };
}

void paintModalSheet (juce::Graphics& g, juce::Rectangle<int> card)
{
    g.fillAll (cvn::overlayScrim);

    if (card.isEmpty())
        return; // an outline of nothing would still draw a line

    g.setColour (cvn::surface);
    g.fillRoundedRectangle (card.toFloat(), 18.0f);

    g.setColour (cvn::borderStrong);
    g.drawRoundedRectangle ((float) card.getX() + 0.5f, (float) card.getY() + 0.5f,
                            (float) juce::jmax (card.getWidth() - 1, 0), (float) juce::jmax (card.getHeight() - 1, 0),
                            18.0f, 1.0f);
}
} // namespace qv

/*
 * Paints a modal sheet with a heading, a tagline and four numbered steps, over one real child, the
 * start button. contentBounds gives the same inner rectangle to paint and resized, so the painted
 * text and the button are laid out from one box. Nothing is kept between calls: a resize places
 * the button again, and a click goes straight to onDone.
 */
#include "ui/OnboardingOverlay.h"

#include "ui/Fonts.h"
#include "ui/ModalSheet.h"
#include "ui/Palette.h"

#include <iterator>

OnboardingOverlayComponent::OnboardingOverlayComponent()
{
    startButton.setButtonText ("Get started");
    startButton.getProperties().set ("cvnFooter", true);
    startButton.setColour (juce::TextButton::buttonColourId, cvn::brandDark);
    startButton.setColour (juce::TextButton::textColourOffId, cvn::ctaText);
    startButton.onClick = [this]
    {
        // Looked up at click time, so the owner can set onDone after construction; calling an
        // empty std::function would throw.
        if (onDone)
            onDone();
    };
    addAndMakeVisible (startButton);
}

OnboardingOverlayComponent::~OnboardingOverlayComponent() = default;

juce::Rectangle<int> OnboardingOverlayComponent::contentBounds() const
{
    // The card size must match the one paint passes to paintModalSheet. A full 492 by 420 card
    // leaves 444 by 372 for the content.
    return qv::modalCardBounds (getWidth(), getHeight(), 492, 420).reduced (24);
}

void OnboardingOverlayComponent::paint (juce::Graphics& g)
{
    struct StepText
    {
        const char* title;
        const char* text;
    };

    // The u8 texts hold non-ASCII characters and go through fromUTF8 when drawn; the titles are
    // passed as plain char pointers, so they have to stay ASCII.
    static const StepText steps[] = {
        { "Load your audio", "Drop an audio file, or capture straight from your DAW track." },
        { "Pick the instrument", u8"The one your MIDI file will contain — piano, guitar, band, vocals…" },
        { "Choose the mode", "Solo if it plays alone, Extraction to lift it out of a mix, Arrangement for a playable "
                             "version of a full song." },
        { "Drag out the MIDI", "Preview the first 30s free, unlock the full track, then drag the MIDI into your DAW." },
    };

    qv::paintModalSheet (g, qv::modalCardBounds (getWidth(), getHeight(), 492, 420));

    // Bands from the top of the content, each limited by the height that remains.
    auto content = contentBounds().toFloat();

    g.setColour (cvn::textMain);
    g.setFont (cvn::uiFont (19.0f, cvn::FontWeight::semiBold));
    g.drawText ("Welcome to CVN Transcription", content.removeFromTop (24.0f), juce::Justification::centredLeft, true);

    g.setColour (cvn::iconMuted);
    g.setFont (cvn::uiFont (13.0f, cvn::FontWeight::regular));
    g.drawText (juce::String::fromUTF8 (u8"From any audio to MIDI in your DAW — in four simple steps."),
                content.removeFromTop (18.0f), juce::Justification::centredLeft, true);

    content.removeFromTop (16.0f);

    // The bands above take 58 px and the steps 4 × 48 + 3 × 12 = 228, so 86 of 372 px remain for
    // the 44 px button.
    for (size_t i = 0; i < std::size (steps); ++i)
    {
        if (i > 0)
            content.removeFromTop (12.0f);

        auto row = content.removeFromTop (48.0f);
        const auto badge = row.withSize (juce::jmin (30.0f, row.getWidth()), juce::jmin (30.0f, row.getHeight()));

        // Step i blends palette entries i + 1 and i + 2. The last step uses entries 4 and 5; with
        // seven entries, a sixth step would read past the end.
        g.setGradientFill (juce::ColourGradient (cvn::notePalette[i + 1], badge.getTopLeft(), cvn::notePalette[i + 2],
                                                 badge.getBottomRight(), false));
        g.fillRoundedRectangle (badge, 9.0f);
        g.setColour (cvn::ctaText);
        g.setFont (cvn::uiFont (14.0f, cvn::FontWeight::bold));
        g.drawText (juce::String ((int) i + 1), badge, juce::Justification::centred, true);

        auto column = row.withLeft (badge.getRight() + 13.0f);
        g.setColour (cvn::textMain);
        g.setFont (cvn::uiFont (14.5f, cvn::FontWeight::semiBold));
        g.drawText (steps[i].title, column.removeFromTop (20.0f), juce::Justification::topLeft, true);

        g.setColour (cvn::textSoft);
        g.setFont (cvn::uiFont (12.5f, cvn::FontWeight::regular));
        g.drawFittedText (juce::String::fromUTF8 (steps[i].text), column.toNearestInt(), juce::Justification::topLeft, 2, 1.0f);
    }
}

void OnboardingOverlayComponent::resized()
{
    const auto content = contentBounds();
    startButton.setBounds (content.withTrimmedTop (content.getHeight() - juce::jmin (content.getHeight(), 44)));
}

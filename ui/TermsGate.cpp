/*
 * Shows a modal card that asks the user to confirm their rights before going on. Ticking the box
 * enables the Agree button through the box's onChange; the link and the two buttons only pass
 * their clicks on to the owner's callbacks. Painting and layout both start from contentBounds and
 * use the same band heights, so a change to one must be made in the other.
 */
#include "ui/TermsGate.h"

#include "ui/Fonts.h"
#include "ui/ModalSheet.h"
#include "ui/Palette.h"

namespace
{
// JUCE keeps the released button in the modifiers of a mouse-up, so this tells which button was
// let go. The release goes to the component that was pressed, even when the pointer has left it,
// so the bounds test lets the user drag off to cancel.
bool isLeftReleaseInside (const juce::Component& component, const juce::MouseEvent& e)
{
    return e.mods.isLeftButtonDown() && component.getLocalBounds().contains (e.getPosition());
}

juce::Font linkFont() { return cvn::uiFont (13.0f, cvn::FontWeight::semiBold); }
} // namespace

//==============================================================================
TermsGateComponent::CheckBox::CheckBox() = default;

TermsGateComponent::CheckBox::~CheckBox() = default;

// The state changes before the callback runs, so the handler sees the new value. Code that sets
// checked directly gets neither the repaint nor onChange and must update the Agree button itself.
void TermsGateComponent::CheckBox::mouseUp (const juce::MouseEvent& e)
{
    if (! isLeftReleaseInside (*this, e))
        return;

    checked = ! checked;
    repaint();

    if (onChange)
        onChange (checked);
}

void TermsGateComponent::CheckBox::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    // The limits at zero keep the sizes from going negative before the box has been laid out.
    const juce::Rectangle<float> inner (1.0f, 1.0f, juce::jmax (w - 2.0f, 0.0f), juce::jmax (h - 2.0f, 0.0f));

    g.setColour (checked ? cvn::accent : cvn::fillGlass07);
    g.fillRoundedRectangle (inner, 6.0f);

    g.setColour (checked ? cvn::accent : cvn::borderStrong);
    g.drawRoundedRectangle (1.5f, 1.5f, juce::jmax (w - 3.0f, 0.0f), juce::jmax (h - 3.0f, 0.0f), 6.0f, 1.3f);

    if (checked)
    {
        juce::Path tick;
        // The corners are fractions of the inner square. In a 22 px box that square is 20 px, and
        // the tick runs from (6.2, 11.5) by (9.8, 14.6) to (15.8, 7.4).
        tick.startNewSubPath (1.0f + 0.26f * inner.getWidth(), 1.5f + 0.5f * inner.getHeight());
        tick.lineTo (1.0f + 0.44f * inner.getWidth(), 1.0f + 0.68f * inner.getHeight());
        tick.lineTo (1.0f + 0.74f * inner.getWidth(), 1.0f + 0.32f * inner.getHeight());
        g.setColour (cvn::ctaText);
        g.strokePath (tick, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
}

//==============================================================================
TermsGateComponent::TermsLink::TermsLink() = default;

TermsGateComponent::TermsLink::~TermsLink() = default;

juce::String TermsGateComponent::TermsLink::text() { return "Read the Terms & Conditions"; }

void TermsGateComponent::TermsLink::mouseUp (const juce::MouseEvent& e)
{
    if (onClick && isLeftReleaseInside (*this, e))
        onClick();
}

void TermsGateComponent::TermsLink::paint (juce::Graphics& g)
{
    const auto font = linkFont();
    g.setColour (cvn::accent);
    g.setFont (font);
    g.drawText (text(), getLocalBounds(), juce::Justification::centredLeft, false);
    // The text is centred vertically, so the underline is placed from the middle too: at a height
    // of 18 it lies at y = 17, the last pixel row.
    g.fillRect (juce::Rectangle<float> (0.0f, (float) getHeight() / 2.0f + 8.0f, cvn::textWidth (font, text()), 1.0f));
}

//==============================================================================
TermsGateComponent::TermsGateComponent()
{
    checkBox.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    termsLink.setMouseCursor (juce::MouseCursor::PointingHandCursor);

    checkBox.onChange = [this] (bool ticked)
    {
        agreeButton.setEnabled (ticked);
        repaint();
    };
    addAndMakeVisible (checkBox);

    // The owner's callback is looked up at the click, not here, so it can be set or replaced after
    // construction. The buttons below do the same.
    termsLink.onClick = [this]
    {
        if (onOpenTerms)
            onOpenTerms();
    };
    addAndMakeVisible (termsLink);

    disagreeButton.setButtonText ("Disagree");
    disagreeButton.getProperties().set ("cvnFooter", true);
    disagreeButton.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    disagreeButton.setColour (juce::TextButton::textColourOffId, cvn::textSoft);
    disagreeButton.onClick = [this]
    {
        if (onDisagree)
            onDisagree();
    };
    addAndMakeVisible (disagreeButton);

    agreeButton.setButtonText ("Agree");
    agreeButton.getProperties().set ("cvnFooter", true);
    agreeButton.setColour (juce::TextButton::buttonColourId, cvn::brandDark);
    agreeButton.setColour (juce::TextButton::textColourOffId, cvn::ctaText);
    // Matches the box, which starts unticked; from then on only its onChange switches the button
    // here.
    agreeButton.setEnabled (false);
    agreeButton.onClick = [this]
    {
        if (onAgree)
            onAgree();
    };
    addAndMakeVisible (agreeButton);
}

TermsGateComponent::~TermsGateComponent() = default;

// Worked out from the current size on each call and not stored, so paint and resized get the same
// card.
juce::Rectangle<int> TermsGateComponent::cardBounds() const { return qv::modalCardBounds (getWidth(), getHeight(), 492, 272); }

juce::Rectangle<int> TermsGateComponent::contentBounds() const
{
    // A margin of 24 on each side: a card of 492 by 272 leaves 444 by 224. A card smaller than its
    // margins gives an empty area, not a negative one.
    const auto card = cardBounds();
    return { card.getX() + 24, card.getY() + 24, juce::jmax (card.getWidth() - 48, 0), juce::jmax (card.getHeight() - 48, 0) };
}

void TermsGateComponent::paint (juce::Graphics& g)
{
    qv::paintModalSheet (g, cardBounds());

    auto content = contentBounds();

    g.setColour (cvn::textMain);
    g.setFont (cvn::uiFont (19.0f, cvn::FontWeight::semiBold));
    g.drawText ("Terms of service", content.removeFromTop (26), juce::Justification::centredLeft, true);
    // 26 for the title and 14 for the gap make the 40 that resized skips before it places the
    // check box.
    content.removeFromTop (14);

    g.setColour (cvn::textSoft);
    g.setFont (cvn::uiFont (13.5f, cvn::FontWeight::regular));
    // The indent of 36 clears the 22 px check box and leaves a gap of 14. The scale of 1.0 keeps
    // the letters from being squeezed to fit.
    g.drawFittedText ("For this and every future transcription, I confirm that I hold the rights to create digital and "
                      "modified versions of the music I transcribe.",
                      content.removeFromTop (74).withTrimmedLeft (36), juce::Justification::topLeft, 4, 1.0f);
}

void TermsGateComponent::resized()
{
    const auto content = contentBounds();

    // Title band, then the box beside the rights text, a gap and the link; each capped by what is left.
    auto column = content;
    column.removeFromTop (40);
    auto textBand = column.removeFromTop (74);
    checkBox.setBounds (textBand.removeFromLeft (22).removeFromTop (22));
    column.removeFromTop (10);
    termsLink.setBounds (column.removeFromTop (18));

    // The bottom 40 px of the content, or all of it when there is less: of a height of 224, the
    // top 184 are trimmed.
    auto buttons = content.withTrimmedTop (content.getHeight() - juce::jmin (content.getHeight(), 40));
    agreeButton.setBounds (buttons.removeFromRight (96));
    buttons.removeFromRight (8);
    disagreeButton.setBounds (buttons.removeFromRight (110));
}

#include "ui/FocusedCaret.h"

FocusedCaretComponent::FocusedCaretComponent (juce::Component* keyFocusOwner)
    : juce::CaretComponent (keyFocusOwner), owner (keyFocusOwner)
{
}

FocusedCaretComponent::~FocusedCaretComponent() { blink.stopTimer(); }

bool FocusedCaretComponent::shouldBeShown() const
{
    return owner == nullptr || (owner->hasKeyboardFocus (false) && !owner->isCurrentlyBlockedByAnotherModalComponent());
}

void FocusedCaretComponent::setCaretPosition (const juce::Rectangle<int>& characterArea)
{
    // The editor moves the caret on every focus change, so a gained focus starts the blink and a
    // lost one ends it here.
    if (owner == nullptr || owner->hasKeyboardFocus (false))
        blink.startTimer (blinkIntervalMs);
    else
        blink.stopTimer();

    setVisible (shouldBeShown());
    setBounds (characterArea.withWidth (2));
}

void FocusedCaretComponent::blinkTick()
{
    // While a modal window blocks the editor the caret stays hidden but keeps ticking: the editor
    // gets its focus back from it without moving the caret.
    if (owner != nullptr && !owner->hasKeyboardFocus (false))
    {
        blink.stopTimer();
        setVisible (false);
        return;
    }

    setVisible (shouldBeShown() && !isVisible());
}

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The header's credits pill: a status dot, the credit total and, for a single-instrument plan,
    a scope badge. */
class CreditsPill : public juce::Component
{
public:
    CreditsPill() = default;

    /** A number, a blank and a word ("3 credits", "? credits"); the editor hides the pill while empty. */
    juce::String text;
    /** "Piano only" and the like; empty for no badge. */
    juce::String planScope;

    /** The width the content needs, without the editor's margins. */
    float contentWidth() const;

    void paint (juce::Graphics&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CreditsPill)
};

/** The header's text-only "Upgrade" link; the editor fills onClick. */
class UpgradeLinkComponent : public juce::Button
{
public:
    UpgradeLinkComponent();

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UpgradeLinkComponent)
};

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The header's credits pill: a status dot, the credit total and, for a single-instrument plan,
    a scope badge. */
class CreditsPill : public juce::Component, public juce::TooltipClient
{
public:
    CreditsPill() = default;

    /** A number, a blank and a word ("3 credits", "? credits"); the editor hides the pill while empty. */
    juce::String text;
    /** "Piano only" and the like; empty for no badge. */
    juce::String planScope;

    /** The width the content needs, without the editor's margins. */
    float contentWidth() const;

    /** The same without the scope badge: what a narrow header must leave the pill. */
    float minimumContentWidth() const;

    /** The pill's width (margins included, at least 112) in a header that can give it at most
        available: all it needs when that fits, else room for a cut scope badge, else none. */
    int widthWithin (int available) const;

    void paint (juce::Graphics&) override;

    /** The whole text, when the pill is too narrow for its scope badge. */
    juce::String getTooltip() override;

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

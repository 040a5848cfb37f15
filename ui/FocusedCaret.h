#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A text editor's caret that blinks only while its editor has the keyboard focus. JUCE's own
    caret keeps its blink timer running for as long as the editor lives, focused or not, so every
    field of every hidden screen woke the window about three times a second. It looks and blinks
    as JUCE's does: shown at once when it moves, toggled every 380 ms while focused. */
class FocusedCaretComponent : public juce::CaretComponent
{
public:
    static constexpr int blinkIntervalMs = 380;

    explicit FocusedCaretComponent (juce::Component* keyFocusOwner);
    ~FocusedCaretComponent() override;

    void setCaretPosition (const juce::Rectangle<int>& characterArea) override;

    /** Whether the blink timer runs. */
    bool isBlinking() const { return blink.isTimerRunning(); }

private:
    bool shouldBeShown() const;
    void blinkTick();

    struct BlinkTimer : public juce::Timer
    {
        explicit BlinkTimer (FocusedCaretComponent& c) : caret (c) {}
        void timerCallback() override { caret.blinkTick(); }
        FocusedCaretComponent& caret;
    };

    juce::Component* owner;
    BlinkTimer blink{*this};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FocusedCaretComponent)
};

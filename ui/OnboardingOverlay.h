#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The welcome sheet of a first start: four numbered steps shown at once, and "Get started",
    which reports to the editor (the overlay does not hide itself). */
class OnboardingOverlayComponent : public juce::Component
{
public:
    OnboardingOverlayComponent();
    ~OnboardingOverlayComponent() override;

    std::function<void()> onDone;

    juce::TextButton startButton;

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    juce::Rectangle<int> contentBounds() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OnboardingOverlayComponent)
};

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace qv
{
/** The wizard's position before a run: choose the audio, the instrument, then the mode. */
enum class WizardStep : int
{
    audio = 0,
    instrument = 1,
    mode = 2
};

/** One entry of the stepper row. */
struct StepperItem
{
    juce::String label;
    bool done = false;    // lies before the current step
    bool current = false;
    bool hasNext = false; // a connector follows it
};

/** The row for a step: three items, or two for the full band, whose instrument item stands for
    the mode step it has not got. */
std::vector<StepperItem> stepperItems (WizardStep step, bool band);
} // namespace qv

/** The row of numbered wizard steps above the configuration panel. It takes no clicks, so they
    reach whatever lies beneath it. The editor writes the members and repaints on a change. */
class StepperComponent : public juce::Component
{
public:
    StepperComponent();
    ~StepperComponent() override;

    qv::WizardStep step = qv::WizardStep::audio;

    /** The full band is selected: no mode step. */
    bool bandMode = false;

    void paint (juce::Graphics& g) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StepperComponent)
};

/** A translucent panel laid over the selectors while a run is in flight: they look dimmed, and
    the veil takes the clicks so that they do not react. */
class SelectorsVeilComponent : public juce::Component
{
public:
    SelectorsVeilComponent();
    ~SelectorsVeilComponent() override;

    void paint (juce::Graphics& g) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SelectorsVeilComponent)
};

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The result screen's heading: a round status badge (half circle for a free preview, a tick for
    a finished transcription) and the result's title. The mouse only brings the whole title as a
    tooltip when the row cuts it. */
class ResultTitleRowComponent : public juce::Component, public juce::TooltipClient
{
public:
    ResultTitleRowComponent();

    juce::String title;
    bool isPreview = false;

    void paint (juce::Graphics& g) override;

    /** The whole title when the row is too narrow for it, else nothing. */
    juce::String getTooltip() override;

private:
    /** Where the title goes: what the badge and its gap leave of the row. */
    juce::Rectangle<float> titleArea() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ResultTitleRowComponent)
};

/** Two-segment switch between the raw and the quantized MIDI rendering. A click only asks for the
    other half through onChange; the editor sets quantized once it has switched, and sets busy
    (and runs the timer at 33 ms) while the quantized file downloads: then clicks are ignored and
    the quantized half shows a spinning arc. */
class MidiVariantToggleComponent : public juce::Component, public juce::Timer
{
public:
    MidiVariantToggleComponent() = default;
    ~MidiVariantToggleComponent() override;

    /** Called with the half the user picked: true for the right ("Quantized") half. */
    std::function<void (bool quantized)> onChange;

    bool quantized = false;
    bool busy = false;
    float spinnerPhase = 0.0f; // turns, 0..1

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void timerCallback() override;

private:
    void paintSegment (juce::Graphics& g, const juce::String& text, bool selected, bool segmentBusy,
                       juce::Rectangle<float> r) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiVariantToggleComponent)
};

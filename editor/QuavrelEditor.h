#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class QuavrelProcessor;

/** The plug-in window. It holds only a reference to the processor and reaches every service
    through it; it may be destroyed and re-created while the processor lives on. */
class QuavrelEditor : public juce::AudioProcessorEditor
{
public:
    explicit QuavrelEditor (QuavrelProcessor& processor);
    ~QuavrelEditor() override;

    void paint (juce::Graphics& g) override;

private:
    QuavrelProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuavrelEditor)
};

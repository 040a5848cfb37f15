/*
 * Builds the window at 960 by 640 pixels and paints a dark background with the processor's name in
 * white at its centre.
 */
#include "editor/QuavrelEditor.h"

#include "plugin/PluginProcessor.h"

QuavrelEditor::QuavrelEditor (QuavrelProcessor& p)
    : juce::AudioProcessorEditor (p), processor (p)
{
    setSize (960, 640);
}

QuavrelEditor::~QuavrelEditor() = default;

void QuavrelEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff111318));
    g.setColour (juce::Colours::white);
    g.setFont (20.0f);
    g.drawText (processor.getName(), getLocalBounds(), juce::Justification::centred);
}

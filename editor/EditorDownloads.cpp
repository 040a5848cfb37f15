// Artefact downloads: the format menu, the download chains and the save dialog.
#include "editor/QuavrelEditor.h"

#include "plugin/PluginProcessor.h"

void QuavrelEditor::openFormatMenu (const juce::String&, const juce::String&, const juce::String&, juce::Rectangle<int>)
{
}

void QuavrelEditor::beginArtifactDownload (const juce::String&, const juce::String&, const juce::String&, qv::Format,
                                           FormatMenuComponent*)
{
}

void QuavrelEditor::saveArtifactBytes (const juce::MemoryBlock&, const juce::String&, const juce::String&, qv::Format)
{
}

void QuavrelEditor::openFormatMenuForSession()
{
}

void QuavrelEditor::abandonArtifactDownload()
{
}

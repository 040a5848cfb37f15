// Log export: the save dialog, the archive job and the support report.
#include "editor/QuavrelEditor.h"

#include "plugin/PluginProcessor.h"

void QuavrelEditor::beginLogExport()
{
}

void QuavrelEditor::exportLogsTo (const juce::File&, const juce::String&, const juce::File&)
{
}

juce::String QuavrelEditor::buildSupportReport() const
{
    return {};
}

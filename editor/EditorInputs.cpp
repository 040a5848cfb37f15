// Input sources and transcription start.
#include "editor/QuavrelEditor.h"

#include "plugin/PluginProcessor.h"

void QuavrelEditor::acceptPendingFile (const juce::File&, const juce::String&, qv::PendingInput::Source) {}
void QuavrelEditor::startPendingTranscription (bool) {}
void QuavrelEditor::transcribeFullIfCredits() {}
void QuavrelEditor::fetchYoutube (const juce::String&, const juce::String&) {}
void QuavrelEditor::armCapture() {}
void QuavrelEditor::handleCaptureFinished (const juce::File&, bool) {}
void QuavrelEditor::handleCaptureError (const juce::String&) {}
void QuavrelEditor::handlePendingInputChanged() {}
void QuavrelEditor::clearPendingInput() {}
void QuavrelEditor::renamePendingInput (const juce::String&) {}
void QuavrelEditor::handleInputModeChanged() {}
void QuavrelEditor::handleConfigChanged() {}
void QuavrelEditor::resetForNewInput() {}
void QuavrelEditor::retryFailedRun() {}
juce::String QuavrelEditor::captureTitle (juce::Time) { return {}; }

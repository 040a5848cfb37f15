// Session state handling: what each state of the run does to the window.
#include "editor/QuavrelEditor.h"

#include "plugin/PluginProcessor.h"

void QuavrelEditor::handleSessionState (qv::TranscriptionSession::State, const juce::String&) {}
void QuavrelEditor::handleDurationKnown (double) {}
void QuavrelEditor::applySelectorLock (int) {}
void QuavrelEditor::resetMidiVariant() {}
void QuavrelEditor::resetCaptureCard() {}
void QuavrelEditor::writeLastInstrumentSlug() {}
void QuavrelEditor::restoreFromSession (bool) {}
void QuavrelEditor::restorePanelFromOptions() {}

// Screen selection: which components show, from the session, the input and the account.
#include "editor/QuavrelEditor.h"

#include "plugin/PluginProcessor.h"

void QuavrelEditor::showMain() {}
void QuavrelEditor::showLogin() {}
void QuavrelEditor::updateInputCards() {}
void QuavrelEditor::updateFlightVisuals() {}
void QuavrelEditor::updateStageScreens() {}
void QuavrelEditor::updateFooter() {}
void QuavrelEditor::updateResultTitle() {}
std::vector<qv::MidiTrackSummary> QuavrelEditor::buildTrackSummaries (const juce::File&) { return {}; }
int QuavrelEditor::sessionState() const { return 0; }
bool QuavrelEditor::hasPendingInput() const { return false; }
int QuavrelEditor::captureState() const { return 0; }
int QuavrelEditor::inputMode() const { return 0; }
bool QuavrelEditor::isBand() const { return false; }
int QuavrelEditor::totalCredits() const { return -1; }
bool QuavrelEditor::isCovered (const juce::String&) const { return true; }
int QuavrelEditor::wizardStepValue() const { return 0; }

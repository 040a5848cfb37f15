// Result display and playback.
#include "editor/QuavrelEditor.h"

#include "plugin/PluginProcessor.h"

juce::File QuavrelEditor::displayMidiFile() const { return {}; }
void QuavrelEditor::loadPlaybackMidi (const juce::File&) {}
void QuavrelEditor::applyMidiVariant() {}
void QuavrelEditor::handleMidiVariantChange (bool) {}
void QuavrelEditor::togglePlayPause() {}
void QuavrelEditor::restoreSessionPlayback() {}
QuavrelEditor::Sound QuavrelEditor::soundFor (const juce::String&) { return {}; }

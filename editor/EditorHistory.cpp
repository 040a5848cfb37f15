// History actions: the list, the MIDI cache, the history player and unlocking a preview.
#include "editor/QuavrelEditor.h"

#include "plugin/PluginProcessor.h"

void QuavrelEditor::openMyTranscriptions()
{
}

void QuavrelEditor::fetchHistoryMidi (const qv::ConversionHistoryItem&, std::function<void (juce::File)>)
{
}

void QuavrelEditor::closeHistoryOverlay()
{
}

void QuavrelEditor::unlockHistoryItem (const qv::ConversionHistoryItem&)
{
}

void QuavrelEditor::openHistoryFormatMenu (const qv::ConversionHistoryItem&)
{
}

void QuavrelEditor::playHistoryItem (const qv::ConversionHistoryItem&)
{
}

juce::String QuavrelEditor::historyPlayingId() const
{
    return {};
}

MyTranscriptionsOverlay::PlayerState QuavrelEditor::historyPlayerState() const
{
    return {};
}

void QuavrelEditor::toggleHistoryPlayback()
{
}

void QuavrelEditor::nudgeHistoryPlayback (double)
{
}

void QuavrelEditor::seekHistoryPlayback (double)
{
}

void QuavrelEditor::closeHistoryPlayer()
{
}

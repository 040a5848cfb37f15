#pragma once

#include "core/ConversionOptions.h"
#include "service/ConversionHistory.h"

namespace qv
{
/** Where a past conversion's MIDI is kept: the conversion's folder of the private temporary
    layout and the session's file name for it, so that a result the session downloaded is found
    again. No file for an id that can't name a folder or when the private folder isn't ours. */
juce::File historyMidiCacheFile (const ConversionHistoryItem& item);

/** A cached file is reused only when it looks like a MIDI file (a full "MThd" header). */
bool isReusableMidiFile (const juce::File& file);

/** The options of a full run unlocked from a free preview of the history. The history numbers
    its kinds 0 solo, 1 arrangement, 2 extraction, unlike qv::Mode. */
ConversionOptions unlockOptionsFor (const ConversionHistoryItem& item);
} // namespace qv

#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace qv
{

/** One past transcription of the account, as the service lists it. */
struct ConversionHistoryItem
{
    juce::String id;
    juce::String title;
    juce::String appName;        // service app identifier of the instrument
    bool isFree = false;         // a free 30-second preview
    bool hasResult = false;      // the service holds a result for it
    int kind = 0;                // 0 solo, 1 arrangement, 2 extraction (not the numbering of qv::Mode)
    juce::int64 createdAtMs = 0; // milliseconds since 1970 UTC, 0 when unknown
};

/** Items of a history answer, newest first; entries without a usable id are left out. */
std::vector<ConversionHistoryItem> parseUserConversions (const juce::String& responseText);

/** "piano - Solo", "guitar - Extraction"; the full band, which has no modes, is just "band". */
juce::String historyRowLabel (const ConversionHistoryItem& item);

/** The local creation day as "7 Mar 2026", with English month names whatever the locale;
    empty when the time is unknown (0 or below). */
juce::String historyDateText (juce::int64 createdAtMs);

/** The label, then "  ·  " and the creation day when it is known. */
juce::String historyRowSubtitle (const ConversionHistoryItem& item);

} // namespace qv

/*
 * Looks instruments up by scanning the constant table, so a returned row pointer stays valid for
 * the life of the process.
 */
#include "core/Instruments.h"

namespace qv
{
const InstrumentRow* findInstrument (const juce::String& appName)
{
    for (const auto& row : kInstruments)
        if (appName == row.appName)
            return &row;

    return nullptr;
}

juce::String instrumentLabel (const juce::String& appName)
{
    const auto* row = findInstrument (appName);
    // Decoded as UTF-8, so a label may hold non-ASCII characters.
    return row != nullptr ? juce::String (juce::CharPointer_UTF8 (row->label)) : appName;
}

juce::String instrumentSlug (const juce::String& appName)
{
    const auto* row = findInstrument (appName);
    return row != nullptr ? juce::String (row->slug) : juce::String ("midi");
}
} // namespace qv

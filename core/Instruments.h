#pragma once

#include <juce_core/juce_core.h>

#include <array>

namespace qv
{
/** One instrument as the service, the screens and the file names know it. */
struct InstrumentRow
{
    const char* appName; // service app identifier
    const char* label;   // English display label
    const char* slug;    // short name for file names and the configuration file
};

/** The eleven service apps; the row number is the instrument picker's index. */
inline constexpr std::array<InstrumentRow, 11> kInstruments { {
    { "bandzeph", "Full band (multi-instrument)", "band" },
    { "pianozeph", "Piano", "piano" },
    { "guitarzeph", "Guitar", "guitar" },
    { "basszeph", "Bass", "bass" },
    { "drumzeph", "Drums", "drums" },
    { "violinzeph", "Violin", "violin" },
    { "saxzeph", "Saxophone", "sax" },
    { "singzeph", "Vocals", "vocals" },
    { "flutezeph", "Flute", "flute" },
    { "trumpetzeph", "Trumpet", "trumpet" },
    { "organzeph", "Organ", "organ" },
} };

/** The row of an app identifier (exact, case-sensitive), or nullptr. */
const InstrumentRow* findInstrument (const juce::String& appName);

/** The label of an app identifier; an unknown identifier is its own label. */
juce::String instrumentLabel (const juce::String& appName);

/** The slug of an app identifier; an unknown identifier gives "midi". */
juce::String instrumentSlug (const juce::String& appName);
} // namespace qv

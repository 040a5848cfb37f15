/*
 * Answers what the interface needs to know about a download format from one constant table. Each
 * public function looks up its row through infoFor() and reads one column, with its own fallback
 * when the value has no row.
 */
#include "ui/Format.h"

namespace qv
{
namespace
{
struct FormatInfo
{
    const char* badge;
    const char* label;
    const char* detail;
    const char* extension;
    bool direct;
};

// The enum value is the row index, so the rows must stay in the order of Format. A value cast from
// outside, such as 7, gives null.
const FormatInfo* infoFor (Format format)
{
    // UTF-8 texts, read through juce::String::fromUTF8 below.
    static const FormatInfo table[] = {
        {"MID", "MIDI (quantized)", u8"Snapped to a clean grid \u2014 ready to edit", ".mid", true},
        {"MID", "MIDI (raw)", "Un-quantized, true to your performance", ".mid", true},
        {"XML", "MusicXML", u8"For notation software (Sibelius, Finale\u2026)", ".musicxml", true},
        {"PDF", "PDF score", "Printable sheet music", ".pdf", false},
        {"GP5", "Guitar Pro (GP5)", "Tablature for Guitar Pro", ".gp5", false},
    };

    const auto index = (int) format;
    return index >= 0 && index < (int) std::size (table) ? &table[index] : nullptr;
}
} // namespace

juce::String formatBadge (Format format)
{
    // Badges and extensions use the plain String constructor, which expects ASCII; only labels and
    // details are decoded as UTF-8.
    const auto* info = infoFor (format);
    return info != nullptr ? juce::String (info->badge) : juce::String ("BIN");
}

juce::String formatLabel (Format format)
{
    const auto* info = infoFor (format);
    return info != nullptr ? juce::String::fromUTF8 (info->label) : juce::String();
}

juce::String formatDetail (Format format)
{
    const auto* info = infoFor (format);
    return info != nullptr ? juce::String::fromUTF8 (info->detail) : juce::String();
}

juce::String formatExtension (Format format)
{
    const auto* info = infoFor (format);
    return info != nullptr ? juce::String (info->extension) : juce::String (".bin");
}

bool formatIsDirect (Format format)
{
    // A value without a row counts as direct.
    const auto* info = infoFor (format);
    return info == nullptr || info->direct;
}
} // namespace qv

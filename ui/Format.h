#pragma once

#include <juce_core/juce_core.h>

namespace qv
{
/** The artefacts of a conversion that can be saved, besides the dragged MIDI file. */
enum class Format : int
{
    midiQuantized = 0,
    midiRaw = 1,
    musicXml = 2,
    pdfScore = 3,
    guitarPro = 4
};

/** Short tag for the format menu's badge ("BIN" for a value outside the enumeration). */
juce::String formatBadge (Format format);

/** The format's title ("MIDI (quantized)", …); empty outside the enumeration. */
juce::String formatLabel (Format format);

/** One-line description of the format; empty outside the enumeration. */
juce::String formatDetail (Format format);

/** File extension with its dot (".bin" outside the enumeration). */
juce::String formatExtension (Format format);

/** Whether the service keeps the file ready (true) or generates it on demand first (false). */
bool formatIsDirect (Format format);
} // namespace qv

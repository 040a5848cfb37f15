#pragma once

#include "ui/FormatMenu.h"

#include <vector>

namespace qv
{
/** The artefact the service is asked for: "midi", "separatedMidi" (raw MIDI of the piano app),
    "midiNonQuantified", "musicxml", "pdf", "gp5"; "midiNonQuantified" outside the enumeration. */
juce::String artifactNameFor (Format format, const juce::String& appName);

/** The generation format of an artefact made on demand ("pdf", "gp5"); empty for direct ones. */
juce::String generationFormatFor (Format format);

/** The formats the menu offers for a conversion of this app, in menu order. */
std::vector<Format> menuFormatsFor (const juce::String& appName);

/** A menu row of the format as it looks before anything runs. */
FormatMenuComponent::Row menuRowFor (Format format);

/** The name a saved artefact is proposed under: the title made legal ("transcription" when that
    is empty), "-", the instrument slug, then "-quantized.mid" or the format's extension. */
juce::String savedArtifactFileName (const juce::String& title, const juce::String& appName, Format format);

/** Sets the status and the spinner of the first row of that format (a failed status shows as an
    error), and runs the menu's 30 Hz timer exactly while some row is busy. */
void updateFormatRow (FormatMenuComponent& menu, Format format, const juce::String& status, bool busy,
                      bool failed = false);
} // namespace qv

#pragma once

#include "localhub/Transcriber.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace qv::localhub
{
/** What a rendering needs to know about the conversion it renders. */
struct RenderInfo
{
    juce::String title;
    juce::String appName;    // the service app identifier, e.g. "pianozeph"
    juce::String guitarType; // "acoustic" or "electric"
};

/** The files a transcription leaves behind. Every writer replaces its file and returns false
    only when the file could not be written. Times are laid on a 120 BPM, 4/4 grid. */
namespace renderings
{
    constexpr double secondsPerSixteenth = 0.125;

    /** Notes snapped to sixteenths, at least one sixteenth long, never overlapping. */
    std::vector<TranscribedNote> quantize (const std::vector<TranscribedNote>& notes);

    /** A type 1 MIDI file. The full-band app gets the named tracks "Lead", "Bass" and "Drums";
        every other app one track named after its instrument. */
    bool writeMidi (const juce::File& file, const std::vector<TranscribedNote>& notes, const RenderInfo& info);

    bool writeMusicXml (const juce::File& file, const std::vector<TranscribedNote>& quantizedNotes, const RenderInfo& info);
    bool writePdf (const juce::File& file, const std::vector<TranscribedNote>& quantizedNotes, const RenderInfo& info);
    bool writeGuitarPro5 (const juce::File& file, const std::vector<TranscribedNote>& quantizedNotes, const RenderInfo& info);

    /** The names of the tracks writeMidi writes for an app. */
    juce::StringArray trackNames (const juce::String& appName);
} // namespace renderings
} // namespace qv::localhub

#pragma once

#include <juce_core/juce_core.h>

namespace qv
{
/** Names and folders of the downloaded MIDI files in the private temporary layout: one folder
    per conversion id under the "Quavrel" root. Shared by the session and the history player. */
struct TempLayout
{
    /** The title made a safe file stem, then "-", the instrument slug and ".mid"; short enough
        that the temporary name written beside it fits 255 bytes too. */
    static juce::String resultMidiName (const juce::String& title, const juce::String& appName);

    /** As resultMidiName, with "transcription" for an empty title and ending "-quantized.mid". */
    static juce::String quantizedMidiName (const juce::String& title, const juce::String& appName);

    /** True for an id that can name a folder: letters, digits, "-" and "_" only. */
    static bool isSafeFolderName (const juce::String& conversionId);

    /** The folder of a conversion (not created); no file for an id that can't name a folder or
        when the private root is not safely ours. */
    static juce::File conversionFolder (const juce::String& conversionId);

    /** Writes the bytes to a fresh private file beside the target, synced and checked, and
        renames it over the target (replaceFileDurably), so a reader never sees half a file and no
        symbolic link in the target's place is followed. Creates the target's folder (private,
        mode 0700) when missing. */
    static bool writeFileReplacing (const juce::File& target, const juce::MemoryBlock& data);
};
} // namespace qv

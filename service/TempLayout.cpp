/*
 * Names the downloaded MIDI files, finds their folder under the private temporary root and writes
 * them. An unusable id or a missing root gives an empty juce::File, which a caller must test for
 * before asking it for a child.
 */
#include "service/TempLayout.h"

#include "core/DurableFile.h"
#include "core/FileNames.h"
#include "core/Instruments.h"
#include "core/UserFolders.h"

namespace qv
{
juce::String TempLayout::resultMidiName (const juce::String& title, const juce::String& appName)
{
    return fileNameFromTitle (title, "-" + instrumentSlug (appName) + ".mid");
}

juce::String TempLayout::quantizedMidiName (const juce::String& title, const juce::String& appName)
{
    const auto suffix = "-" + instrumentSlug (appName) + "-quantized.mid";
    const auto name = fileNameFromTitle (title, suffix);
    // Only the suffix is left when the title adds nothing, and the name would then begin with a
    // dash.
    return name == suffix ? "transcription" + suffix : name;
}

bool TempLayout::isSafeFolderName (const juce::String& conversionId)
{
    // No dot or separator passes, so an id like ../x can't lead out of the root.
    return conversionId.isNotEmpty() && conversionId.length() <= 128
           && conversionId.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_");
}

juce::File TempLayout::conversionFolder (const juce::String& conversionId)
{
    if (! isSafeFolderName (conversionId))
        return {};

    const auto root = privateTempRoot();
    return root == juce::File() ? juce::File() : root.getChildFile (conversionId);
}

bool TempLayout::writeFileReplacing (const juce::File& target, const juce::MemoryBlock& data)
{
    return target != juce::File() && ensurePrivateFolder (target.getParentDirectory())
           && replaceFileDurably (target, data, FileAccess::privateFile);
}
} // namespace qv

/*
 * Maps a history item to its cached MIDI file, tests whether a cached file can be used again, and
 * makes the options for a full run of the item.
 */
#include "editor/HistoryFiles.h"

#include "core/UserFolders.h"
#include "service/ApiClient.h"
#include "service/TempLayout.h"

namespace qv
{
juce::File historyMidiCacheFile (const ConversionHistoryItem& item)
{
    if (! isValidConversionId (item.id))
        return {};

    const auto folder = TempLayout::conversionFolder (item.id);

    if (folder == juce::File())
        return {};

    const auto file = folder.getChildFile (TempLayout::resultMidiName (item.title, item.appName));
    // The name is built from the title, so a path that leads out of the private folder is refused.
    return file.isAChildOf (privateTempRoot()) ? file : juce::File();
}

bool isReusableMidiFile (const juce::File& file)
{
    // A MIDI header chunk takes 14 bytes: 4 for the tag, 4 for the length, 6 of data.
    if (! file.existsAsFile() || file.getSize() < 14)
        return false;

    char magic[4] = {};
    juce::FileInputStream in (file);
    return in.openedOk() && in.read (magic, 4) == 4 && std::memcmp (magic, "MThd", 4) == 0;
}

ConversionOptions unlockOptionsFor (const ConversionHistoryItem& item)
{
    ConversionOptions options;
    options.appName = item.appName;
    options.mode = item.kind == 2 ? Mode::extraction : item.kind == 1 ? Mode::arrangement : Mode::solo;
    options.arrangedDifficulty = "complete";
    options.guitarType = "acoustic";
    options.isFree = false;
    options.youtubeUrl = {};
    options.inputMode = InputMode::drop;
    return options;
}
} // namespace qv

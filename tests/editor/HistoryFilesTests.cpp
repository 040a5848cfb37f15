/*
 * Checks the three helpers behind the history list: the cache path built from an item, the test
 * for a reusable MIDI file, and the unlock options taken from an item's kind. The items come from
 * item(), so each test sets only the fields its helper reads. The two tests that touch files hold
 * a TempHome for their whole length.
 */
#include "editor/HistoryFiles.h"
#include "core/UserFolders.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace
{
qv::ConversionHistoryItem item (const juce::String& id, const juce::String& title, const juce::String& app, int kind = 0)
{
    qv::ConversionHistoryItem i;
    i.id = id;
    i.title = title;
    i.appName = app;
    i.kind = kind;
    return i;
}
} // namespace

TEST (HistoryFiles, CacheFileInTheConversionsFolder)
{
    qvtest::TempHome home;
    const auto root = qv::privateTempRoot();
    ASSERT_NE (root, juce::File());

    // The slash, colon and question mark are dropped from the title, and the app picks the suffix.
    EXPECT_EQ (qv::historyMidiCacheFile (item ("cnv000001", "Bad/Name:?", "pianozeph")),
               root.getChildFile ("cnv000001/BadName-piano.mid"));
    EXPECT_EQ (qv::historyMidiCacheFile (item ("cnv000002", "", "drumzeph")),
               root.getChildFile ("cnv000002/-drums.mid"));

    // The id becomes a folder name, so one with dots, slashes or a space gives an empty File,
    // never a path.
    for (const auto* id : { "", "..", "a/../../x", "cnv 1", "cnv.1" })
        EXPECT_EQ (qv::historyMidiCacheFile (item (id, "Song", "pianozeph")), juce::File()) << id;
}

TEST (HistoryFiles, OnlyAMidiHeaderIsReused)
{
    qvtest::TempHome home;
    const auto file = home.tempDir().getChildFile ("x.mid");
    // Lengths are passed because the data holds zero bytes, where a C string would end. A MIDI
    // header chunk takes 4 + 4 + 6 = 14 bytes, so 13 must fail.
    const std::vector<std::pair<juce::MemoryBlock, bool>> cases {
        { juce::MemoryBlock ("MThd\0\0\0\x06\0\0\0\x01\x01\xe0", 14), true },
        { juce::MemoryBlock ("MThd\0\0\0\x06\0\0\0\x01\x01", 13), false },
        { juce::MemoryBlock ("<html>not midi</html>", 21), false },
        { juce::MemoryBlock(), false },
    };

    for (const auto& [bytes, reusable] : cases)
    {
        file.replaceWithData (bytes.getData(), bytes.getSize());
        EXPECT_EQ (qv::isReusableMidiFile (file), reusable) << bytes.getSize();
    }

    EXPECT_FALSE (qv::isReusableMidiFile (home.tempDir()));
}

TEST (HistoryFiles, UnlockOptionsFromTheHistoryKind)
{
    // Kind 7 has no mode of its own and falls back to solo.
    const std::vector<std::pair<int, qv::Mode>> cases {
        { 0, qv::Mode::solo }, { 1, qv::Mode::arrangement }, { 2, qv::Mode::extraction }, { 7, qv::Mode::solo },
    };

    for (const auto& [kind, mode] : cases)
    {
        const auto options = qv::unlockOptionsFor (item ("cnv1", "t", "guitarzeph", kind));
        EXPECT_EQ (options.mode, mode) << kind;
        EXPECT_EQ (options.appName, "guitarzeph");
        EXPECT_EQ (options.arrangedDifficulty, "complete");
        EXPECT_EQ (options.guitarType, "acoustic");
        EXPECT_FALSE (options.isFree);
        EXPECT_EQ (options.inputMode, qv::InputMode::drop);
    }
}

/*
 * Checks the conversion options a plugin processor saves to and restores from the host's state
 * block. Most tests first set options that differ from the defaults, hand over a block and read
 * the options back, so a value left over from before can't pass for a restored one. Two tests run
 * a host thread against option changes, one for torn reads and one for the order of a restore and
 * an update. The last test covers the lookup of instrument labels and slugs.
 */
#include "core/ConversionOptions.h"
#include "core/Instruments.h"
#include "plugin/PluginProcessor.h"
#include "tests/core/AudioTestUtils.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>

namespace
{
// Takes the length from the block, as the saved text has no terminating zero.
juce::String saveState (QuavrelProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return juce::String::fromUTF8 (static_cast<const char*> (block.getData()), (int) block.getSize());
}

// Passes the byte count without the terminator, as a host would hand back a saved block.
void loadState (QuavrelProcessor& processor, const juce::String& text)
{
    processor.setStateInformation (text.toRawUTF8(), (int) text.getNumBytesAsUTF8());
}
} // namespace

TEST (SavedState, DefaultsAreWrittenInTheFrameworkLayout)
{
    qvtest::TempHome home;
    QuavrelProcessor processor;

    juce::MemoryBlock block;
    processor.getStateInformation (block);
    // Pins the exact bytes, including key order, two-blank indentation and CRLF line ends, so a
    // change of layout shows up here.
    const juce::String expected = "{\r\n  \"appName\": \"bandzeph\",\r\n  \"mode\": \"solo\",\r\n"
                                  "  \"arrangedDifficulty\": \"complete\",\r\n  \"guitarType\": \"acoustic\",\r\n"
                                  "  \"inputMode\": \"drop\"\r\n}";
    EXPECT_EQ (block.getSize(), expected.getNumBytesAsUTF8()); // no terminating zero
    EXPECT_EQ (saveState (processor), expected);
}

TEST (SavedState, RoundTripAndReset)
{
    qvtest::TempHome home;
    QuavrelProcessor processor;

    // Each saved field gets a value other than its default, so a key lost on the way would be
    // noticed.
    qv::ConversionOptions chosen;
    chosen.appName = "pianozeph";
    chosen.mode = qv::Mode::arrangement;
    chosen.arrangedDifficulty = "simplified";
    chosen.guitarType = "electric";
    chosen.inputMode = qv::InputMode::youtube;
    // The free flag and the address are not part of the saved state. They are set here to show
    // that a restore brings back neither.
    chosen.isFree = true;
    chosen.youtubeUrl = "https://youtu.be/abcdefghijk";
    processor.setOptions (chosen);

    const auto saved = saveState (processor);
    // Replaces the chosen options by defaults before loading, but with isFree on: the restore has
    // to clear the flag and not just leave it alone.
    qv::ConversionOptions other;
    other.isFree = true;
    processor.setOptions (other);
    loadState (processor, saved);

    const auto o = processor.getOptions();
    EXPECT_EQ (o.appName, "pianozeph");
    EXPECT_EQ (o.mode, qv::Mode::arrangement);
    EXPECT_EQ (o.arrangedDifficulty, "simplified");
    EXPECT_EQ (o.guitarType, "electric");
    EXPECT_EQ (o.inputMode, qv::InputMode::youtube);
    EXPECT_FALSE (o.isFree);
    EXPECT_TRUE (o.youtubeUrl.isEmpty());
    // Saving again after the restore must give the same text, so repeated save and load cycles
    // don't drift.
    EXPECT_EQ (saveState (processor), saved);
}

TEST (SavedState, ValidationPerKey)
{
    // A state and the five options expected from it. A key that is missing or not accepted is
    // expected at its default.
    struct Case { const char* state; const char* appName; qv::Mode mode; const char* difficulty; const char* guitar; qv::InputMode input; };

    // Whether a mode is accepted depends on the app: "arrangement" holds for guitarzeph but falls
    // back to solo for drumzeph, and "extraction" holds for basszeph but not for the default
    // bandzeph. Names are case-sensitive, a value of the wrong type counts as missing, and an
    // array at the top level gives only defaults.
    const Case cases[] = {
        { R"({"appName":"drumzeph","mode":"arrangement"})", "drumzeph", qv::Mode::solo, "complete", "acoustic", qv::InputMode::drop },
        { R"({"appName":"guitarzeph","mode":"arrangement"})", "guitarzeph", qv::Mode::arrangement, "complete", "acoustic", qv::InputMode::drop },
        { R"({"mode":"extraction"})", "bandzeph", qv::Mode::solo, "complete", "acoustic", qv::InputMode::drop },
        { R"({"appName":"basszeph","mode":"extraction","inputMode":"capture"})", "basszeph", qv::Mode::extraction, "complete", "acoustic", qv::InputMode::capture },
        { R"({"appName":"Piano","mode":"Extraction","guitarType":"Electric"})", "bandzeph", qv::Mode::solo, "complete", "acoustic", qv::InputMode::drop },
        { R"({"appName":"nozeph","arrangedDifficulty":"hard","inputMode":"file"})", "bandzeph", qv::Mode::solo, "complete", "acoustic", qv::InputMode::drop },
        { R"({"appName":1,"mode":true,"arrangedDifficulty":null,"guitarType":["electric"]})", "bandzeph", qv::Mode::solo, "complete", "acoustic", qv::InputMode::drop },
        { R"({"appName":"saxzeph","extra":{"a":1},"guitarType":"electric","arrangedDifficulty":"simplified"})", "saxzeph", qv::Mode::solo, "simplified", "electric", qv::InputMode::drop },
        { "[\"pianozeph\"]", "bandzeph", qv::Mode::solo, "complete", "acoustic", qv::InputMode::drop },
        { "  {\n\"appName\" : \"organzeph\" }  ", "organzeph", qv::Mode::solo, "complete", "acoustic", qv::InputMode::drop },
        // One number too large to read costs only its own key.
        { R"({"appName":"guitarzeph","mode":"arrangement","arrangedDifficulty":"simplified","savedAt":12345678901234567890,"guitarType":"electric","inputMode":"youtube"})", "guitarzeph", qv::Mode::arrangement, "simplified", "electric", qv::InputMode::youtube },
    };

    qvtest::TempHome home;
    QuavrelProcessor processor;

    for (const auto& c : cases)
    {
        // The app and guitar type set here differ from the defaults. A state without these keys
        // must reset them, not keep what was there.
        qv::ConversionOptions before;
        before.appName = "flutezeph";
        before.guitarType = "electric";
        processor.setOptions (before);
        loadState (processor, c.state);
        const auto o = processor.getOptions();
        EXPECT_EQ (o.appName, c.appName) << c.state;
        EXPECT_EQ (o.mode, c.mode) << c.state;
        EXPECT_EQ (o.arrangedDifficulty, c.difficulty) << c.state;
        EXPECT_EQ (o.guitarType, c.guitar) << c.state;
        EXPECT_EQ (o.inputMode, c.input) << c.state;
    }

    // The extra keys are gone after the next save.
    EXPECT_FALSE (saveState (processor).contains ("extra"));
}

TEST (SavedState, RawBytesFromTheHostGiveDefaults)
{
    // Blocks as a host may hand them over: exactly sized, not terminated, not always UTF-8.
    const std::vector<std::string> blocks = {
        std::string ("\x01\xff garbage {"),
        std::string ("{\"appName\":\"pianozeph\"\xe2"),               // cut inside a character
        std::string ("{\"appName\":\"pian\xc0\xafozeph\"}"),         // an overlong form
        std::string ("{\"appName\":\"pian\0ozeph\"}", 24),            // a zero byte inside
        std::string ("{\"appName\":\"\xff\xfe\"}"),
        std::string ("\xf0\x9f\x8e"),
    };

    qvtest::TempHome home;
    QuavrelProcessor processor;

    // Takes a vector of exactly the block's size, with no zero after it, so a read past the end
    // can be caught by a sanitizer. All five restored options must be back at their defaults.
    auto expectDefaults = [&processor] (const std::vector<char>& bytes, const juce::String& name)
    {
        qv::ConversionOptions before;
        before.appName = "flutezeph";
        before.mode = qv::Mode::extraction;
        processor.setOptions (before);
        processor.setStateInformation (bytes.data(), (int) bytes.size());

        const auto o = processor.getOptions();
        EXPECT_EQ (o.appName, "bandzeph") << name;
        EXPECT_EQ (o.mode, qv::Mode::solo) << name;
        EXPECT_EQ (o.arrangedDifficulty, "complete") << name;
        EXPECT_EQ (o.guitarType, "acoustic") << name;
        EXPECT_EQ (o.inputMode, qv::InputMode::drop) << name;
    };

    // Copies by iterator, which keeps the zero byte inside the fourth block. A copy through a C
    // string would stop after "pian".
    for (size_t i = 0; i < blocks.size(); ++i)
        expectDefaults (std::vector<char> (blocks[i].begin(), blocks[i].end()), "block " + juce::String ((int) i));

    // The fixed seed gives the same 200 blocks on each run, so a failing index can be reproduced.
    juce::Random random (20260303);

    for (int i = 0; i < 200; ++i)
    {
        // Sizes run from 1 to 300 bytes; the empty block has its own test.
        std::vector<char> bytes ((size_t) (1 + random.nextInt (300)));

        for (auto& b : bytes)
            b = (char) random.nextInt (256);

        // nextInt (255) gives 0 to 254, so the first byte lies between 1 and 255.
        bytes[0] = (char) (1 + random.nextInt (255)); // a zero first byte is the empty case
        expectDefaults (bytes, "random block " + juce::String (i));
    }
}

TEST (SavedState, EmptyAndNullBlocksGiveDefaults)
{
    qvtest::TempHome home;
    QuavrelProcessor processor;

    qv::ConversionOptions piano;
    piano.appName = "pianozeph";

    // Set before each of the two restores. Without the second call the app would already be
    // bandzeph, and the check after it would prove nothing.
    processor.setOptions (piano);
    processor.setStateInformation (nullptr, 0);
    EXPECT_EQ (processor.getOptions().appName, "bandzeph");

    processor.setOptions (piano);
    // The length says three bytes, but the leading zero makes the block count as empty, so the
    // braces after it are not read as a state.
    const char zeroFirst[] = { 0, '{', '}' };
    processor.setStateInformation (zeroFirst, 3);
    EXPECT_EQ (processor.getOptions().appName, "bandzeph");
}

TEST (SavedState, TheHostSavesOnItsOwnThreadWhileTheWindowChangesOptions)
{
    // Strings freed by one thread while the other copies them: the sanitizers see it if the
    // options are not guarded.
    qvtest::TempHome home;
    // Declared before the host thread object, so it is destroyed after it.
    QuavrelProcessor processor;

    // The host may save before the window's first change and restore that state later, so the
    // window can read the options it started with as well as any it set.
    const auto initial = processor.getOptions().appName;
    const char* const apps[] = {"pianozeph", "guitarzeph", "drumzeph"};

    // Feeds the processor its own saved state in a loop. The host thus never brings in a new name:
    // it can only put back one that was in the options earlier.
    qvtest::JoiningThread host (
        [&processor] (const std::atomic<bool>& stop)
        {
            while (!stop.load())
                loadState (processor, saveState (processor));
        });

    for (int i = 0; i < 200000; ++i)
    {
        // The strings are built anew on each pass, so the options keep dropping old text while the
        // host thread may be copying it.
        qv::ConversionOptions changed;
        changed.appName = juce::String (apps[i % 3]);
        changed.arrangedDifficulty = juce::String (i % 2 == 0 ? "simplified" : "complete");
        processor.setOptions (changed);
        // A separate call after setOptions, so a restore can also fall between the two.
        processor.setInputMode (i % 2 == 0 ? qv::InputMode::capture : qv::InputMode::drop);

        const auto seen = processor.getOptions().appName;
        // The host may have put back an older state since setOptions, so the name just set can't
        // be demanded. Any of the four possible names is right; anything else would be a torn or
        // freed string.
        ASSERT_TRUE (seen == initial || seen == apps[0] || seen == apps[1] || seen == apps[2]) << seen;
    }
}

TEST (SavedState, ARestoreArrivingWhileTheWindowChangesOptionsWaitsAndIsKept)
{
    qvtest::TempHome home;
    QuavrelProcessor processor;

    // Both values differ from the defaults and the app also from the one the window sets, so the
    // end result shows whose write came last.
    qv::ConversionOptions saved;
    saved.appName = "drumzeph";
    saved.inputMode = qv::InputMode::capture;
    const auto state = qv::optionsToStateText (saved);

    std::atomic<bool> restored{false};
    // Empty until the callback fills it. Being declared outside, the thread outlives the callback,
    // which has to return before the restore can go on.
    std::optional<qvtest::JoiningThread> host;

    processor.updateOptions (
        [&] (qv::ConversionOptions& options)
        {
            // The host restores between the window's read and its write: the restore must wait,
            // or the write would undo it.
            host.emplace (
                [&] (const std::atomic<bool>&)
                {
                    loadState (processor, state);
                    restored = true;
                });
            // Expected to time out: the restore must still be waiting while the callback runs. If
            // it finished here, the write of "pianozeph" below would overwrite it.
            EXPECT_FALSE (qvtest::spinUntil ([&] { return restored.load(); }, 300));
            options.appName = "pianozeph";
        });

    // Called only after updateOptions has returned. Waiting inside the callback for the restore to
    // finish would never end, as the restore itself waits for the callback.
    host->stop();
    ASSERT_TRUE (restored.load());
    const auto now = processor.getOptions();
    // The window wrote "pianozeph" first and the delayed restore came after it, so the host's app
    // and input mode are the ones that remain.
    EXPECT_EQ (now.appName, "drumzeph");
    EXPECT_EQ (now.inputMode, qv::InputMode::capture);
}

TEST (Instruments, LabelsAndSlugs)
{
    // A newly added instrument has to be counted here too.
    ASSERT_EQ (qv::kInstruments.size(), 11u);
    EXPECT_EQ (qv::instrumentLabel ("bandzeph"), "Full band (multi-instrument)");
    EXPECT_EQ (qv::instrumentLabel ("saxzeph"), "Saxophone");
    // An unknown name is returned unchanged as its own label, and so are an empty one and one with
    // different capitals, since the lookup is case-sensitive.
    EXPECT_EQ (qv::instrumentLabel ("kazoozeph"), "kazoozeph");
    EXPECT_EQ (qv::instrumentLabel (""), "");
    EXPECT_EQ (qv::instrumentLabel ("Pianozeph"), "Pianozeph");
    EXPECT_EQ (qv::instrumentSlug ("singzeph"), "vocals");
    EXPECT_EQ (qv::instrumentSlug ("drumzeph"), "drums");
    // Unlike labels, slugs have a fixed fallback, "midi", so an empty or unknown name still gives
    // a usable word.
    EXPECT_EQ (qv::instrumentSlug (""), "midi");
    EXPECT_EQ (qv::instrumentSlug ("kazoozeph"), "midi");
}

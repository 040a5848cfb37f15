/*
 * Checks the card that shows a loaded input: its detail line, its fixed waveform pattern, renaming
 * in place, the layout and the compact look. Static helpers are tested directly with values, the
 * rest through a card that is given an input and then clicked, typed into or rendered. A rename
 * starts at the title button and ends by saving, by Return, by Escape or by the arrival of a new
 * input, and only the first two may report a title.
 */
#include "tests/support/TestSupport.h"
#include "tests/support/UiTestKit.h"
#include "ui/LoadedCard.h"
#include "ui/Palette.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
// Builds an input that counts as successfully probed; a test changes single fields afterwards
// where it needs something else.
qv::PendingInput probed (double seconds, double rate, int channels,
                         qv::PendingInput::Source source = qv::PendingInput::Source::droppedFile)
{
    qv::PendingInput input;
    input.title = "Take";
    input.source = source;
    input.probedOk = true;
    input.durationSeconds = seconds;
    input.sampleRate = rate;
    input.numChannels = channels;
    return input;
}

juce::String dotted (const char* text)
{
    // The separator dot is not ASCII, so the text has to be converted from UTF-8 explicitly.
    return juce::String::fromUTF8 (text);
}
} // namespace

TEST (LoadedCard, DetailLine)
{
    using Source = qv::PendingInput::Source;
    // Length, rate and channels stay valid here, so the flag alone must empty the line.
    auto notProbed = probed (187.9, 44100.0, 2);
    notProbed.probedOk = false;

    struct Case
    {
        qv::PendingInput input;
        juce::String line;
    };

    // Seconds are cut, not rounded: 187.9 is 3:07. Minutes run past 60 without an hours part. The
    // rate is rounded to one decimal and loses a trailing zero, so 44010 gives 44 and 22050 gives
    // 22.1. A part with no usable value is dropped on its own: a rate and channel count of 0, or a
    // length that is negative, not finite or absurdly large.
    const Case cases[] = {
        { probed (187.9, 44100.0, 2), dotted (u8"3:07 · 44.1 kHz · stereo") },
        { probed (187.9, 48000.0, 1), dotted (u8"3:07 · 48 kHz · mono") },
        { probed (42.0, 44010.0, 6), dotted (u8"0:42 · 44 kHz · 6 ch") },
        { probed (3600.0, 22050.0, 2), dotted (u8"60:00 · 22.1 kHz · stereo") },
        { probed (3660.0, 96000.0, 2, Source::trackCapture), dotted (u8"61:00 · 96 kHz · stereo") },
        { probed (187.0, 0.0, 0, Source::youtubeLink), "3:07" },
        { probed (std::numeric_limits<double>::quiet_NaN(), 44100.0, 2), dotted (u8"44.1 kHz · stereo") },
        { probed (std::numeric_limits<double>::infinity(), 44100.0, 2), dotted (u8"44.1 kHz · stereo") },
        { probed (1.0e300, 44100.0, 2), dotted (u8"44.1 kHz · stereo") },
        { probed (-5.0, 44100.0, 2), dotted (u8"44.1 kHz · stereo") },
        { notProbed, {} },
    };

    for (const auto& c : cases)
        EXPECT_EQ (LoadedCardComponent::detailLineFor (c.input), c.line) << c.line;
}

TEST (LoadedCard, WaveformIsTheFixedPattern)
{
    std::array<float, LoadedCardComponent::waveBars> heights {}, alphas {};
    LoadedCardComponent::makeWaveform (heights, alphas);

    // The first bars are pinned to exact values because the pattern must be the same on every run;
    // bar 0 sits on the lower limit of the height range.
    EXPECT_FLOAT_EQ (heights[0], 0.14f);
    EXPECT_FLOAT_EQ (alphas[0], 0.35f);
    EXPECT_NEAR (heights[1], 0.4450f, 1e-3);
    EXPECT_NEAR (alphas[1], 0.5679f, 1e-3);
    EXPECT_NEAR (heights[2], 0.7170f, 1e-3);
    EXPECT_NEAR (alphas[2], 0.7621f, 1e-3);

    // From bar 15 on, the generator's product passes a signed 32-bit int; every value stays in range.
    for (size_t i = 0; i < heights.size(); ++i)
    {
        EXPECT_GE (heights[i], 0.14f) << i;
        EXPECT_LE (heights[i], 0.84f) << i;
    }
}

TEST (LoadedCard, RenameInPlace)
{
    LoadedCardComponent card;
    card.setSize (500, 250);
    // A JUCE component can take the keyboard focus only while it is showing, which the rename
    // field needs.
    qvtest::showOnDesktop (card);
    card.setPending (probed (10.0, 44100.0, 2));

    juce::StringArray renames;
    card.onRename = [&] (juce::String title) { renames.add (title); };

    struct Case
    {
        juce::String typed;
        juce::String title;
        bool reported;
    };

    // The cases build on each other. Surrounding spaces are trimmed, a blank text keeps the title
    // from the case before and reports nothing, and saving an unchanged title is still reported.
    for (const auto& c : { Case { "  New  ", "New", true }, Case { "   ", "New", false }, Case { "New", "New", true } })
    {
        renames.clear();
        qvtest::click (card.titleButton);
        ASSERT_TRUE (card.renaming);
        EXPECT_FALSE (card.titleButton.isVisible());
        // The field opens with the whole title selected, so typing replaces it.
        EXPECT_EQ (card.renameEditor.getHighlightedText(), card.title);
        // At a width of 500 the field ends at 386 and the save button follows after a gap of 8.
        EXPECT_EQ (card.renameEditor.getBounds(), juce::Rectangle<int> (58, 9, 328, 24));
        EXPECT_EQ (card.saveButton.getBounds(), juce::Rectangle<int> (394, 9, 54, 24));

        card.renameEditor.setText (c.typed, false);
        qvtest::click (card.saveButton);

        EXPECT_FALSE (card.renaming);
        EXPECT_TRUE (card.titleButton.isVisible());
        EXPECT_FALSE (card.renameEditor.isVisible());
        EXPECT_EQ (card.title, c.title);
        EXPECT_EQ (card.titleButton.text, c.title);
        EXPECT_EQ (renames.size(), c.reported ? 1 : 0) << c.typed;
    }

    // Escape, and a new input arriving, close the field without a rename.
    renames.clear();
    qvtest::click (card.titleButton);
    card.renameEditor.setText ("Other", false);
    qvtest::pressKey (card.renameEditor, juce::KeyPress (juce::KeyPress::escapeKey));
    // The editor handles Escape through a posted message, so the message loop has to run before
    // the field closes.
    EXPECT_TRUE (qvtest::pumpUntil ([&] { return ! card.renaming; }, 2000));
    EXPECT_EQ (card.title, "New");

    qvtest::click (card.titleButton);
    auto next = probed (10.0, 44100.0, 2);
    next.title = "Line one\nline\ttwo";
    // The field is open at this point; the new input closes it and its title replaces the old one.
    // The list was cleared before the Escape, so the check below covers both ways of closing.
    card.setPending (next);
    EXPECT_FALSE (card.renaming);
    EXPECT_TRUE (renames.isEmpty());

    // A title with line breaks reaches the one-line field as one line.
    qvtest::click (card.titleButton);
    EXPECT_EQ (card.renameEditor.getText(), "Line one line two");
    card.removeFromDesktop();
}

TEST (LoadedCard, ReturnInTheRenameFieldCommits)
{
    LoadedCardComponent card;
    card.setSize (500, 250);
    qvtest::showOnDesktop (card);
    card.setPending (probed (10.0, 44100.0, 2));

    juce::StringArray renames;
    card.onRename = [&] (juce::String title) { renames.add (title); };

    qvtest::click (card.titleButton);
    ASSERT_TRUE (card.renaming);
    card.renameEditor.setText ("  Chorus take  ", false);
    // The key must be consumed, but the commit itself arrives later through the message loop, as
    // with Escape.
    EXPECT_TRUE (qvtest::pressKey (card.renameEditor, juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_TRUE (qvtest::pumpUntil ([&] { return !card.renaming; }, 2000));

    // Exactly one report, already trimmed.
    EXPECT_EQ (renames, juce::StringArray ("Chorus take"));
    EXPECT_EQ (card.title, "Chorus take");
    EXPECT_TRUE (card.titleButton.isVisible());
    card.removeFromDesktop();
}

TEST (LoadedCard, LayoutAndClear)
{
    LoadedCardComponent card;
    card.setSize (400, 250);
    EXPECT_EQ (card.clearButton.getBounds(), juce::Rectangle<int> (356, 14, 30, 30));
    // The title fills the room up to 8 px before the clear button: 356 - 8 - 58 = 290.
    EXPECT_EQ (card.titleButton.getBounds(), juce::Rectangle<int> (58, 9, 290, 24));

    card.setSize (120, 58);
    // The same sum would give 76 - 8 - 58 = 10 here, so the minimum width of 60 applies even
    // though the title then reaches under the clear button.
    EXPECT_EQ (card.titleButton.getBounds(), juce::Rectangle<int> (58, 9, 60, 24));

    int clears = 0;
    card.onClear = [&] { ++clears; };
    qvtest::click (card.clearButton);
    EXPECT_EQ (clears, 1);
}

TEST (LoadedCard, CompactLookPaintsOnlyTheFileRow)
{
    LoadedCardComponent card;
    card.setPending (probed (187.9, 44100.0, 2));
    card.setSize (500, 250);

    auto image = qvtest::render (card);
    EXPECT_EQ (qvtest::pixel (image, 24, 32), cvn::ctaText); // a bar of the badge
    EXPECT_GT (qvtest::countNear (image, { 60, 30, 500 - 112, 17 }, cvn::textFaint, 30), 8); // the detail line
    // The bars have differing opacity, so the wide tolerance of 80 also counts the fainter ones.
    EXPECT_GT (qvtest::countNear (image, { 20, 100, 460, 150 }, cvn::waveBar, 80), 100);

    // Only the flag changes, not the size, so the area below the file row still exists and has to
    // stay unpainted from y 58 down to 250.
    card.compact = true;
    image = qvtest::render (card);
    EXPECT_TRUE (qvtest::inkBounds (image.getClippedImage ({ 0, 58, 500, 192 }), cvn::windowBg, 2).isEmpty());
}

#include "tests/support/TestSupport.h"
#include "tests/support/UiTestKit.h"
#include "ui/DragOutCard.h"
#include "ui/Fonts.h"
#include "ui/Palette.h"
#include "ui/Symbols.h"

#include <gtest/gtest.h>

namespace
{
struct DragCall
{
    juce::StringArray files;
    bool canMove;
};

class DragOutCard : public ::testing::Test
{
protected:
    void SetUp() override
    {
        card.startExternalDrag = [this] (const juce::StringArray& files, bool canMove)
        {
            calls.push_back ({files, canMove});
            return true;
        };
    }

    /** One gesture: a press, then the given number of drag events. */
    void gesture (int drags)
    {
        qvtest::mouse (card, qvtest::Mouse::down, {30.0f, 30.0f});

        for (int i = 0; i < drags; ++i)
            qvtest::mouse (card, qvtest::Mouse::drag, {40.0f + 10.0f * (float) i, 30.0f});

        qvtest::mouse (card, qvtest::Mouse::up, {80.0f, 30.0f});
    }

    qvtest::TempHome home;
    DragOutCardComponent card;
    std::vector<DragCall> calls;
};

qv::MidiTrackSummary track (const juce::String& name, std::vector<qv::NoteEvent> notes)
{
    return {name, std::move (notes)};
}
} // namespace

TEST_F (DragOutCard, DragsAnExistingFileOncePerGestureForCopying)
{
    card.setSize (520, 74);
    const auto folder = home.tempDir().getChildFile ("take.mid");
    folder.createDirectory();

    for (const auto& file : {juce::File(), home.tempDir().getChildFile ("missing.mid"), folder})
    {
        card.midiFile = file;
        gesture (3);
    }

    EXPECT_TRUE (calls.empty());

    card.midiFile = home.tempDir().getChildFile ("song-piano.mid");
    card.midiFile.replaceWithText ("MThd");
    gesture (4);
    gesture (2);

    ASSERT_EQ (calls.size(), 2u);
    EXPECT_EQ (calls[0].files, juce::StringArray (card.midiFile.getFullPathName()));
    EXPECT_FALSE (calls[0].canMove);
    EXPECT_TRUE (card.midiFile.existsAsFile());
}

TEST_F (DragOutCard, SingleInstrumentTexts)
{
    card.appName = "pianozeph";
    const auto title = juce::String::fromUTF8 (u8"MIDI ready \u2014 drag this block straight into your DAW");
    const auto titleFont = cvn::uiFont (15.0f, cvn::FontWeight::semiBold);
    const auto pillW = qv::symbolTextWidth (cvn::uiFont (13.0f, cvn::FontWeight::semiBold), juce::String::fromUTF8 (u8"\u283F Drag out")) + 32.0f;

    for (const auto quantized : {true, false})
    {
        card.quantized = quantized;
        const auto image = qvtest::render (card, 900, 74);

        // Badge at (15, 15, 44, 44); the column starts after it and a 14 px gap, title over subtitle.
        EXPECT_FALSE (qvtest::isNear (qvtest::pixel (image, 37, 37), cvn::windowBg, 30));
        const auto columnX = 15 + 44 + 14;
        const auto top = 18; // (74 - 38) / 2
        const auto titleW = (int) cvn::textWidth (titleFont, title);
        EXPECT_GT (qvtest::countNear (image, {columnX, top, titleW + 4, 20}, cvn::textMain, 40), 30);
        EXPECT_EQ (qvtest::countNear (image, {columnX + titleW + 4, top, 60, 20}, cvn::textMain, 40), 0);
        EXPECT_GT (qvtest::countNear (image, {columnX, top + 20, 300, 18}, cvn::textSub, 40), 20);

        // The drag pill at the right end.
        const auto pillX = 15 + (900 - 30) - (int) pillW;
        EXPECT_TRUE (qvtest::isNear (qvtest::pixel (image, pillX + 4, 37), qvtest::over (qvtest::over (cvn::windowBg, cvn::brandDark.withAlpha ((juce::uint8) 0x40)), cvn::fillGlass07), 6));
    }
}

TEST_F (DragOutCard, SubtitleSaysWhatTheFileHolds)
{
    struct Case
    {
        const char* appName;
        bool quantized;
        size_t tracks;
        const char* subtitle;
    };

    const Case cases[] = {
        {"pianozeph", true, 0, u8"Quantized MIDI \u00B7 snapped to a clean grid"},
        {"pianozeph", false, 0, u8"Raw, un-quantized MIDI \u00B7 quantize in your DAW"},
        {"bandzeph", true, 3, u8"3 detected instruments \u00B7 quantized"},
        {"bandzeph", false, 12, u8"12 detected instruments \u00B7 raw, un-quantized"},
    };

    const auto font = cvn::uiFont (12.5f, cvn::FontWeight::regular);
    const auto columnX = 15 + 44 + 14;
    const auto row = juce::Rectangle<int> (columnX, 38, 600, 18); // under the title, left of the pill

    for (const auto& c : cases)
    {
        card.appName = c.appName;
        card.quantized = c.quantized;
        card.tracks.assign (c.tracks, track ("Track", {}));
        const auto image = qvtest::render (card, 900, 74);

        // The wording shows in the width of its ink: each subtitle is as wide as its own text.
        int right = -1;
        for (int x = row.getX(); x < row.getRight(); ++x)
            if (qvtest::countNear (image, {x, row.getY(), 1, row.getHeight()}, cvn::textSub, 40) > 0)
                right = x;

        const auto expected = cvn::textWidth (font, juce::String::fromUTF8 (c.subtitle));
        EXPECT_NEAR ((float) (right + 1 - columnX), expected, 3.0f) << c.subtitle;
    }
}

TEST_F (DragOutCard, BandListsEachTrackWithItsColourCountAndMiniature)
{
    card.appName = "bandzeph";
    card.quantized = true;

    // Eight tracks: the eighth wraps to the first colour. Track 1 plays one pitch, early.
    for (int t = 0; t < 8; ++t)
        card.tracks.push_back (track ("Track " + juce::String (t + 1), {{60 + t, 0.0, 480.0, 0.8f, t}, {64 + t, 960.0, 480.0, 0.8f, t}}));

    card.tracks[1].notes = {{50, 0.0, 0.0, 0.8f, 1}, {50, 0.0, 0.0, 0.8f, 1}}; // zero-length, all at tick 0
    const auto h = 100 + 29 * 8;
    const auto image = qvtest::render (card, 520, h);

    EXPECT_TRUE (qvtest::isNear (qvtest::pixel (image, 17, 106), cvn::notePalette[0], 2)); // chip of row 0
    EXPECT_TRUE (qvtest::isNear (qvtest::pixel (image, 17, 106 + 29 * 7), cvn::notePalette[0], 2));
    EXPECT_TRUE (qvtest::isNear (qvtest::pixel (image, 17, 106 + 29), cvn::notePalette[1], 2));

    // Row 1's strip: both notes at the lowest lane (strip y + 18), 2 px wide at its left.
    const auto stripX = 13 + 9 + 11 + 80 + 11;
    const auto stripY = 94 + 29 + 12 - 12;
    EXPECT_TRUE (qvtest::isNear (qvtest::pixel (image, stripX + 3, stripY + 19), cvn::notePalette[1], 40));
    EXPECT_EQ (qvtest::countNear (image, {stripX + 6, stripY + 2, 300, 20}, cvn::notePalette[1], 40), 0);

    // Note counts at the right end of the rows.
    EXPECT_TRUE (qvtest::textPresent (image, {507 - 36, 94, 36, 24}, cvn::textFaint, 4, 60)
                 || qvtest::countNear (image, {507 - 36, 94, 36, 24}, cvn::textFaint, 60) > 4);

    // No summaries: the band's subtitle and no list.
    card.tracks.clear();
    const auto empty = qvtest::render (card, 520, 74);
    EXPECT_TRUE (qvtest::isNear (qvtest::pixel (empty, 260, 73), qvtest::over (cvn::windowBg, cvn::indigo.withAlpha ((juce::uint8) 0x73)), 30));
    const auto noList = qvtest::render (card, 520, 130);
    EXPECT_TRUE (qvtest::isNear (qvtest::pixel (noList, 260, 110), cvn::windowBg, 1));
}

TEST_F (DragOutCard, AHeadingTooLongForOneLineTakesTwoThenATooltip)
{
    const auto bandHeading =
        juce::String::fromUTF8 (u8"Band MIDI ready \u2014 drag one block, your DAW splits the tracks");

    struct Case
    {
        const char* app;
        int width; // the card's width in a window 44 px wider
        int lines;
        bool tooltip;
    };

    // At 416 (the smallest window) everything still fits on two lines; at 330 it no longer does.
    const Case cases[] = {
        {"bandzeph", 900, 1, false}, {"bandzeph", 516, 2, false},  {"bandzeph", 416, 2, false},
        {"bandzeph", 330, 2, true},  {"pianozeph", 516, 1, false}, {"pianozeph", 416, 2, false},
    };

    card.quantized = false;

    for (const auto& c : cases)
    {
        card.appName = c.app;
        const auto image = qvtest::render (card, c.width, 74);
        const auto where = juce::String (c.app) + " at " + juce::String (c.width);

        // The heading's lines stay in the column between the badge and the drag pill.
        const auto pillX = 15 + (c.width - 30) - 120;
        const auto column = juce::Rectangle<int> (73, 0, pillX - 73, 74);
        const auto line1 = c.lines == 1 ? column.withY (18).withHeight (20) : column.withY (10).withHeight (18);
        EXPECT_GT (qvtest::countNear (image, line1, cvn::textMain, 40), 30) << where;

        // Rows 39 to 44 hold a second heading line's letters; a one-line heading leaves them to the subtitle.
        EXPECT_EQ (qvtest::countNear (image, column.withY (39).withHeight (6), cvn::textMain, 40) > 10, c.lines == 2)
            << where;

        const auto tip = card.getTooltip();
        EXPECT_EQ (tip.isNotEmpty(), c.tooltip) << where;

        if (c.tooltip)
            EXPECT_TRUE (tip.startsWith (bandHeading + "\n")) << where;
    }
}

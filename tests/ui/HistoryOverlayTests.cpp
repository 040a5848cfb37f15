/*
 * Checks the conversion history overlay through its layout, its painted pixels and the callbacks
 * it makes. The fixture holds one overlay; tests either fill its panel with rebuild, which creates
 * the rows for a state and a list of items, or build a single Row against the overlay to try one
 * width or item. Playback, download and drag are lambdas set on the overlay, so a test decides
 * what they return and when they finish. Rebuilding replaces the rows, so a row pointer must not
 * be used after it.
 */
#include "ui/HistoryOverlay.h"
#include "ui/Palette.h"

#include "tests/support/TestSupport.h"
#include "tests/support/UiTestKit.h"

#include <gtest/gtest.h>

namespace
{
using State = MyTranscriptionsOverlay::State;

qv::ConversionHistoryItem item (const char* id, const char* title, bool isFree, bool hasResult,
                                const char* app = "pianozeph", int kind = 0, juce::int64 createdAtMs = 0)
{
    return {id, title, app, isFree, hasResult, kind, createdAtMs};
}

const std::vector<qv::ConversionHistoryItem> threeItems{
    item ("c1", "Piano ballad", false, true),
    item ("c2", "Guitar riff", true, false, "guitarzeph"),
    item ("c3", "Old PIANO sketch", false, false),
};

juce::StringArray rowTitles (MyTranscriptionsOverlay& overlay)
{
    juce::StringArray titles;

    for (auto* row : overlay.panel.rows)
        titles.add (row->item.title);

    return titles;
}

/** Messages are centred in the list area; count the pixels of their colour there. */
int messagePixels (MyTranscriptionsOverlay& overlay, juce::Colour colour)
{
    // The area starts at the list's top, y 94, leaves 24 px on each side and is 300 px high, so
    // the heading above adds nothing to the count.
    const auto image = qvtest::render (overlay.panel);
    return qvtest::countNear (image, {24, 94, overlay.panel.getWidth() - 48, 100 + 200}, colour, 20);
}

class HistoryOverlayTest : public ::testing::Test
{
protected:
    MyTranscriptionsOverlay overlay;

    // This size gives a 512 x 492 panel and list rows 464 px wide, numbers the tests below count
    // on.
    void SetUp() override { overlay.setSize (560, 540); }
};
} // namespace

TEST (HistoryRowLabelTest, NamesInstrumentAndModeThenTheDay)
{
    // juce::Time counts months from 0, so 2 is March.
    const auto march7 = juce::Time (2026, 2, 7, 15, 30, 0, 0, true).toMilliseconds();
    // The name is the app without a trailing "zeph", matched by case, so "pianoZeph" stays whole.
    // Kinds 0, 1 and 2 read Solo, Arrangement and Extraction, and an unknown kind such as 7 falls
    // back to Solo. A band shows no mode. The day is added when the item has a time other than 0.
    const std::tuple<qv::ConversionHistoryItem, const char*> cases[] = {
        {item ("a", "", false, true, "pianozeph", 0), "piano - Solo"},
        {item ("a", "", false, true, "guitarzeph", 2), "guitar - Extraction"},
        {item ("a", "", false, true, "bandzeph", 0, march7), "band  \xc2\xb7  7 Mar 2026"},
        {item ("a", "", false, true, "bandzeph", 1), "band"},
        {item ("a", "", false, true, "violinzeph", 7), "violin - Solo"},
        {item ("a", "", false, true, "pianoZeph", 1), "pianoZeph - Arrangement"},
        {item ("a", "", false, true, "pianozeph", 0, march7), "piano - Solo  \xc2\xb7  7 Mar 2026"},
    };

    for (const auto& [historyItem, expected] : cases)
        EXPECT_EQ (qv::historyRowSubtitle (historyItem), juce::String::fromUTF8 (expected)) << expected;

    EXPECT_EQ (qv::historyRowLabel (std::get<0> (cases[6])), "piano - Solo");

    // English month names whatever the C locale says.
    const auto* previous = std::setlocale (LC_TIME, nullptr);
    // The next setlocale call may overwrite the memory behind the returned pointer, so the name is
    // copied first. The locale is process-wide and has to be put back for later tests. Where
    // neither locale is installed, the check is skipped.
    const std::string saved = previous != nullptr ? previous : "C";
    if (std::setlocale (LC_TIME, "fr_FR.UTF-8") != nullptr || std::setlocale (LC_TIME, "de_DE.UTF-8") != nullptr)
        EXPECT_EQ (qv::historyDateText (march7), "7 Mar 2026");
    std::setlocale (LC_TIME, saved.c_str());
}

TEST (HistoryOverlayGeometryTest, PanelIsCentredWithTwentyFourPixelsOfScrim)
{
    // The panel stops growing at 560: in 1600 x 1200 it sits at (1600 - 560) / 2 = 520 and (1200 -
    // 560) / 2 = 320. At 40 x 40 the margins need 48, more than there is, so the size becomes 0
    // and not -8.
    const std::tuple<int, int, juce::Rectangle<int>> cases[] = {
        {560, 540, {24, 24, 512, 492}},
        {1600, 1200, {520, 320, 560, 560}},
        {40, 40, {20, 20, 0, 0}},
    };

    for (const auto& [w, h, expected] : cases)
    {
        MyTranscriptionsOverlay overlay;
        overlay.setSize (w, h);
        EXPECT_EQ (overlay.panel.getBounds(), expected) << w << " x " << h;
    }
}

TEST_F (HistoryOverlayTest, ThePlayerBarShrinksTheList)
{
    overlay.panel.rebuild (State::list, {}, threeItems);
    EXPECT_EQ (overlay.panel.viewport.getBounds(), juce::Rectangle<int> (24, 94, 464, 374));

    overlay.panel.nowPlaying.setVisible (true);
    overlay.panel.layout();
    EXPECT_EQ (overlay.panel.nowPlaying.getBounds(), juce::Rectangle<int> (0, 378, 512, 114));
    // The 114 px bar takes the bottom of the 492 px panel, from 378 on, and the list now ends
    // right there: 94 + 284 = 378. Without the bar it ran to 468.
    EXPECT_EQ (overlay.panel.viewport.getHeight(), 284);

    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (overlay.panel.rows[i]->getBounds(), juce::Rectangle<int> (0, 64 * i, 464, 64));
}

TEST_F (HistoryOverlayTest, ShowsEachStatesMessage)
{
    auto& panel = overlay.panel;
    panel.rebuild (State::loading, {}, {});
    EXPECT_FALSE (panel.search.isVisible());
    EXPECT_FALSE (panel.viewport.isVisible());
    EXPECT_GT (messagePixels (overlay, cvn::textFaint), 20);

    // An empty error text must still leave something to read in the error colour.
    overlay.setError ({});
    EXPECT_EQ (overlay.state, State::error);
    EXPECT_GT (messagePixels (overlay, cvn::errorText), 20);

    panel.rebuild (State::empty, {}, {});
    EXPECT_EQ (messagePixels (overlay, cvn::errorText), 0);
    EXPECT_GT (messagePixels (overlay, cvn::textFaint), 20);

    panel.rebuild (State::list, {}, threeItems);
    EXPECT_TRUE (panel.viewport.isVisible());
    EXPECT_EQ (messagePixels (overlay, cvn::textFaint) > 0, true); // the rows' own labels
}

TEST_F (HistoryOverlayTest, SearchFiltersTitlesAndAHiddenFieldNeverFilters)
{
    auto& panel = overlay.panel;
    panel.rebuild (State::list, {}, threeItems);
    EXPECT_TRUE (panel.search.isVisible());

    // Matching ignores case, and a query of spaces counts as none. All three labels end in "Solo",
    // so a search of labels would return the whole list. Each result differs from the one before
    // it, so a list that has not changed yet cannot end the wait below.
    const std::pair<const char*, juce::StringArray> queries[] = {
        {"PIANO", {"Piano ballad", "Old PIANO sketch"}},
        {"   ", {"Piano ballad", "Guitar riff", "Old PIANO sketch"}},
        {"Solo", {}}, // the label is not searched
        {"guitar", {"Guitar riff"}},
    };

    for (const auto& [query, titles] : queries)
    {
        panel.search.setText (query);
        ASSERT_TRUE (qvtest::pumpUntil ([&] { return rowTitles (overlay) == titles; }, 3000)) << query;
    }

    panel.search.setText ("zzz");
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return panel.rows.isEmpty(); }, 3000));
    const auto image = qvtest::render (panel);
    EXPECT_GT (qvtest::countNear (image, {24, 200, 464, 100}, cvn::textFaint, 20), 20); // "No match for your search."

    // The field still holds "zzz" here. Hiding it has to clear it, or the next list would come up
    // empty for no visible reason.
    panel.rebuild (State::empty, {}, {});
    EXPECT_FALSE (panel.search.isVisible());
    EXPECT_EQ (panel.search.getText(), "");
    panel.rebuild (State::list, {}, threeItems);
    EXPECT_EQ (panel.rows.size(), 3);
}

TEST_F (HistoryOverlayTest, RowsFollowTheirItem)
{
    struct Case
    {
        qv::ConversionHistoryItem historyItem;
        juce::String action;
        // A result enables the action button; a result on an item that is not free also allows
        // dragging. So r1 has both, f2 offers Unlock without a drag, and f1 stays disabled
        // although it is free.
        bool actionEnabled, canDrag;
    };

    const Case cases[] = {
        {item ("f1", "free without result", true, false), "Unavailable", false, false}, // failed: nothing to unlock
        {item ("f2", "free with result", true, true), "Unlock", true, false},
        {item ("r1", "result", false, true), juce::String::fromUTF8 (u8"\u283f Drag out"), true, true},
        {item ("n1", "nothing", false, false), "Unavailable", false, false},
    };

    for (const auto& c : cases)
    {
        MyTranscriptionsOverlay::Row row (overlay, c.historyItem);
        row.setSize (512, 64);
        const auto& title = c.historyItem.title;
        EXPECT_EQ (row.action.getButtonText(), c.action) << title;
        EXPECT_EQ (row.action.isEnabled(), c.actionEnabled) << title;
        EXPECT_EQ (row.canDrag, c.canDrag) << title;
        EXPECT_EQ (row.download.isVisible(), c.canDrag) << title;
        // A draggable row's button lets the mouse through, so the press reaches the row
        // underneath, which handles the drag.
        bool takesClicks = false, childrenTakeClicks = false;
        row.action.getInterceptsMouseClicks (takesClicks, childrenTakeClicks);
        EXPECT_EQ (takesClicks, !c.canDrag) << title;
        // Counted from the right of a 512 px row: a 14 px margin, action at 394, a 10 px gap, play
        // at 354, an 8 px gap, download at 316. Heights of 34 and 30 are centred in 64.
        EXPECT_EQ (row.action.getBounds(), juce::Rectangle<int> (394, 15, 104, 34)) << title;
        EXPECT_EQ (row.play.getBounds(), juce::Rectangle<int> (354, 17, 30, 30)) << title;

        if (c.canDrag)
        {
            EXPECT_EQ (row.download.getBounds(), juce::Rectangle<int> (316, 17, 30, 30));
            EXPECT_EQ (row.download.getTooltip(), juce::String::fromUTF8 (u8"Download\u2026"));
        }
    }
}

TEST_F (HistoryOverlayTest, ARowMessageTakesTheLabelAndTagsRoomAndWraps)
{
    const auto text = juce::String::fromUTF8 (u8"No audio output \u2014 check your audio settings");

    // The widest row, and the row of the narrowest window.
    for (const auto width : {512, 364})
    {
        // List rows are 96 px narrower than the overlay, so 364 belongs to an overlay 460 wide,
        // while 512 follows from the panel's limit of 560. The item has no result, so no download
        // button takes room.
        MyTranscriptionsOverlay::Row row (overlay, item ("f1", "Evening riff", true, false));
        row.setSize (width, 64);
        EXPECT_EQ (qvtest::countNear (qvtest::render (row), row.getLocalBounds(), cvn::errorText, 30), 0);

        row.message = text;
        const auto image = qvtest::render (row);
        const juce::Rectangle<int> room (60, 30, row.play.getX() - 10 - 60, 32);
        EXPECT_TRUE (qvtest::textPresent (image, room, cvn::errorText, 40)) << width;
        // In a narrow row, two lines rather than a cut one.
        if (width < 400)
            EXPECT_GT (qvtest::countNear (image, room.withTrimmedTop (16), cvn::errorText, 40), 8);
        EXPECT_TRUE (row.paintedTexts().contains (text));
        EXPECT_FALSE (row.paintedTexts().contains ("Preview (30s)"));
    }

    // Set through the overlay, on the row of that conversion only.
    overlay.panel.rebuild (State::list, {}, threeItems);
    // The row is found by its conversion id, and an empty text takes the message away again.
    overlay.showRowMessage ("c2", text);
    EXPECT_EQ (overlay.panel.rows[1]->message, text);
    EXPECT_TRUE (overlay.panel.rows[0]->message.isEmpty());
    overlay.showRowMessage ("c2", {});
    EXPECT_TRUE (overlay.panel.rows[1]->message.isEmpty());
}

TEST_F (HistoryOverlayTest, ARowsMessageStaysInViewWhenThePlayersBarOpens)
{
    const auto text = juce::String::fromUTF8 (u8"No audio output \u2014 check your audio settings");
    std::vector<qv::ConversionHistoryItem> sixItems;

    for (const auto* id : {"h1", "h2", "h3", "h4", "h5", "h6"})
        sixItems.push_back (item (id, "Take", false, true));

    // The row played last in the list at the two window sizes; the message comes before the bar
    // opens (Play on a row) and while it shows (the bar's own play button).
    for (const auto size : {juce::Point<int> (560, 540), juce::Point<int> (460, 420)})
    {
        // Six rows of 64 need 384 px. At 560 x 540 the list shows 374 without the bar and 284 with
        // it; at 460 x 420 it shows 254 and 164. The last row ends at 384, so in each case it is
        // in full view only after scrolling.
        for (const auto barFirst : {false, true})
        {
            const auto where = size.toString() + (barFirst ? ", bar first" : ", message first");
            overlay.setSize (size.x, size.y);
            overlay.panel.nowPlaying.setVisible (false);
            overlay.panel.rebuild (State::list, {}, sixItems);
            auto& row = *overlay.panel.rows.getLast();

            if (barFirst)
            {
                overlay.panel.nowPlaying.setVisible (true);
                overlay.panel.layout();
            }

            overlay.showRowMessage ("h6", text);
            overlay.panel.nowPlaying.setVisible (true);
            // When the message came first, the list shrinks here under a row that was already in
            // view, so layout has to bring that row back.
            overlay.panel.layout();

            const auto& viewport = overlay.panel.viewport;
            // The row lives inside the scrolled list, so the areas are converted to the overlay's
            // coordinates before they are compared.
            const auto shown = overlay.getLocalArea (&viewport, viewport.getLocalBounds());
            const auto rowArea = overlay.getLocalArea (&row, row.getLocalBounds());
            EXPECT_TRUE (shown.contains (rowArea)) << where << ": " << rowArea.toString() << " in " << shown.toString();
            EXPECT_LE (
                rowArea.getBottom(),
                overlay.getLocalArea (&overlay.panel.nowPlaying, overlay.panel.nowPlaying.getLocalBounds()).getY())
                << where;

            const auto image = qvtest::render (overlay);
            EXPECT_GT (qvtest::countNear (image, rowArea.withTrimmedTop (30), cvn::errorText, 30), 20) << where;
        }
    }

    // Once the message goes, the list is the user's to scroll again.
    overlay.showRowMessage ("h6", {});
    // The bar is still open at the smaller size, so the rows do not fit and the list can scroll.
    // With no message left, layout must keep position 0 and not jump to the last row again.
    overlay.panel.viewport.setViewPosition (0, 0);
    overlay.panel.layout();
    EXPECT_EQ (overlay.panel.viewport.getViewPositionY(), 0);
}

TEST_F (HistoryOverlayTest, ANarrowRowMovesItsTagUnderTheTitleAndOffersTheWholeText)
{
    // Rows of the widest window (512) and of the narrowest (364), with and without a download
    // button. Text starts at x 60; the first line spans y 12-32, the second 32-52.
    struct Case
    {
        int width;
        qv::ConversionHistoryItem historyItem;
        bool tagBelow;
        bool tooltip;
    };

    const auto day = juce::Time (2026, 11, 3, 12, 0).toMilliseconds();
    const Case cases[] = {
        {512, item ("r1", "Piano ballad", false, true, "pianozeph", 0, day), false, false},
        {364, item ("r2", "Piano ballad", false, true, "pianozeph", 0, day), true, true},
        {364, item ("r3", "Lofi evening sketch in D minor", false, true, "pianozeph", 0, day), true, true},
        {364, item ("f1", "Evening riff", true, true, "guitarzeph", 0, day), true, true},
        {512, item ("f2", "Evening riff", true, true, "guitarzeph", 0, day), false, false},
    };

    for (const auto& c : cases)
    {
        MyTranscriptionsOverlay::Row row (overlay, c.historyItem);
        row.setSize (c.width, 64);
        const auto name = c.historyItem.title + " at " + juce::String (c.width);
        const auto image = qvtest::render (row);
        // The tag is told by its pill's fill, which nothing else in the row has.
        const auto pillFill = qvtest::over (
            cvn::windowBg, c.historyItem.isFree ? cvn::fillGlass07 : cvn::mint.withAlpha ((juce::uint8) 0x29));
        // Text ends 10 px before the first button. With a download button that is 30 + 8 + 10 = 48
        // px left of play, so in a 512 px row 354 gives 306.
        const auto textEnd = row.play.getX() - (row.download.isVisible() ? 48 : 10);
        const juce::Rectangle<int> secondLineStart (60, 34, 50, 16);
        // The two probes cover 800 and 900 pixels where the pill should be. More than 300 must
        // have its fill, which leaves room for the letters drawn on it.
        const juce::Rectangle<int> firstLineEnd (textEnd - 55, 23, 50, 18);
        EXPECT_EQ (row.textLayout().tagBelow, c.tagBelow) << name;
        EXPECT_GT (qvtest::countNear (image, c.tagBelow ? secondLineStart : firstLineEnd, pillFill, 5), 300) << name;

        // Below its tag, a long title gets the line's whole width.
        if (c.tagBelow && c.historyItem.title.length() > 20)
            EXPECT_GT (qvtest::countNear (image, {110, 12, textEnd - 110, 20}, cvn::textMain, 12), 20) << name;

        // Where the tag drops below the title, the tooltip gives title and subtitle in full; the
        // wide rows have none.
        const auto whole = c.historyItem.title + "\n" + qv::historyRowSubtitle (c.historyItem);
        EXPECT_EQ (row.getTooltip(), c.tooltip ? whole : juce::String()) << name;
        EXPECT_TRUE (row.paintedTexts().contains (c.historyItem.isFree ? "Preview (30s)" : "Full song")) << name;
    }

    // A message cut at two lines is offered whole too.
    MyTranscriptionsOverlay::Row row (overlay, item ("n1", "Short", false, false));
    row.setSize (364, 64);
    row.message = "No MIDI - this transcription didn't finish, and this message goes on long enough to be cut.";
    EXPECT_EQ (row.getTooltip(), "Short\n" + row.message);
}

TEST_F (HistoryOverlayTest, AStatusShowsInTheHeadingRowWithoutTouchingItsNeighbours)
{
    // The narrowest window's panel: the heading spans x 24-150, the close button its right end.
    overlay.setSize (460, 420);
    auto& panel = overlay.panel;
    const auto close = panel.close.getBounds();
    const juce::Rectangle<int> gap (170, 24, close.getX() - 8 - 170, 24);
    EXPECT_EQ (qvtest::countNear (qvtest::render (panel), gap, cvn::textSecondary, 30), 0);

    // Keeps a picture without a status, to compare the heading's pixels with once a long name is
    // shown.
    const auto without = qvtest::render (panel);
    overlay.showStatus ("Saved Song.mid");
    EXPECT_GT (qvtest::countNear (qvtest::render (panel), gap, cvn::textSecondary, 12), 20);

    // A name too long for the row is cut before the close button, never drawn over it or the heading.
    overlay.showStatus ("Saved " + juce::String::repeatedString ("Lofi evening sketch ", 6) + ".mid");
    const auto image = qvtest::render (panel);
    // The strip takes in the button and the 7 px before it, so the cut text has to end short of
    // both.
    EXPECT_EQ (qvtest::countNear (image, close.withX (close.getX() - 7).withWidth (close.getWidth() + 7),
                                  cvn::textSecondary, 12),
               0);

    for (int y = 24; y < 48; ++y)
        for (int x = 24; x < 160; ++x)
            ASSERT_EQ (image.getPixelAt (x, y), without.getPixelAt (x, y)) << x << ", " << y;

    overlay.showStatus ({});
    EXPECT_EQ (qvtest::countNear (qvtest::render (panel), gap, cvn::textSecondary, 30), 0);
}

TEST_F (HistoryOverlayTest, RowButtonsReachTheOverlaysCallbacks)
{
    juce::StringArray calls;
    overlay.onUnlock = [&] (const qv::ConversionHistoryItem& i) { calls.add ("unlock " + i.id); };
    overlay.onPlay = [&] (const qv::ConversionHistoryItem& i) { calls.add ("play " + i.id); };
    overlay.onDownload = [&] (const qv::ConversionHistoryItem& i) { calls.add ("download " + i.id); };

    MyTranscriptionsOverlay::Row freeRow (overlay, item ("f1", "", true, true));
    MyTranscriptionsOverlay::Row resultRow (overlay, item ("r1", "", false, true));
    MyTranscriptionsOverlay::Row deadRow (overlay, item ("n1", "", false, false));

    qvtest::click (freeRow.action);
    qvtest::click (resultRow.download);
    // Play is reported even for a row without a result. That row's action button is disabled, so
    // the fourth click adds nothing and three calls remain.
    qvtest::click (deadRow.play);
    qvtest::click (deadRow.action);

    EXPECT_EQ (calls, (juce::StringArray{"unlock f1", "download r1", "play n1"}));
}

TEST_F (HistoryOverlayTest, DragPreparesFirstThenDragsTheFileOut)
{
    qvtest::TempHome home;
    const auto midi = home.tempDir().getChildFile ("take-piano.mid");
    ASSERT_TRUE (midi.replaceWithText ("MThd"));

    // The completions are stored and not called, so the test can finish a fetch when it likes,
    // even after the row is gone.
    std::vector<std::function<void (juce::File)>> pending;
    std::vector<juce::StringArray> drags;
    overlay.fetchMidi = [&] (const qv::ConversionHistoryItem&, std::function<void (juce::File)> done)
    { pending.push_back (done); };
    overlay.startFileDrag = [&] (const juce::StringArray& files, juce::Component&) { drags.push_back (files); };
    overlay.panel.rebuild (State::list, {}, {item ("r1", "take", false, true)});
    auto* row = overlay.panel.rows[0];
    // The event goes straight to the row. The lambda uses the row pointer, so it must not be
    // called after the rebuild further down.
    const auto drag = [&] { qvtest::mouse (*row, qvtest::Mouse::drag, {440.0f, 30.0f}); };

    drag();
    EXPECT_EQ (row->action.getButtonText(), juce::String::fromUTF8 (u8"Preparing\u2026"));
    // A second drag during the preparation must not ask for the file again, so one request stays
    // pending.
    drag();
    ASSERT_EQ (pending.size(), 1u);

    // An abandoned preparation completes with no file: back to "Drag out", and the next drag tries again.
    pending[0](juce::File());
    EXPECT_FALSE (row->preparing);
    EXPECT_EQ (row->action.getButtonText(), juce::String::fromUTF8 (u8"\u283f Drag out"));
    drag();
    ASSERT_EQ (pending.size(), 2u);

    // The file's arrival changes the button but starts no drag. The next drag uses the file at
    // once: still two requests, and one drag with its path.
    pending[1](midi);
    EXPECT_EQ (row->action.getButtonText(), juce::String::fromUTF8 (u8"\u283f Drag again"));
    drag();
    EXPECT_EQ (pending.size(), 2u);
    EXPECT_EQ (drags, (std::vector<juce::StringArray>{{midi.getFullPathName()}}));

    // A completion arriving after the rows were rebuilt finds no row.
    midi.deleteFile();
    // The file the row had is gone from disk, so the row has to fetch it anew and not drag a dead
    // path.
    drag();
    ASSERT_EQ (pending.size(), 3u);
    overlay.panel.rebuild (State::list, {}, {item ("r1", "take", false, true)});
    // The row that asked no longer exists. The late completion must notice this, and the new row
    // with the same id stays as it was.
    pending[2](midi);
    EXPECT_FALSE (overlay.panel.rows[0]->preparing);
    EXPECT_EQ (overlay.panel.rows[0]->action.getButtonText(), juce::String::fromUTF8 (u8"\u283f Drag out"));
}

TEST_F (HistoryOverlayTest, EscapeAndScrimPressesClose)
{
    int closes = 0;
    overlay.panel.rebuild (State::list, {}, threeItems);

    EXPECT_TRUE (qvtest::pressKey (overlay, juce::KeyPress (juce::KeyPress::escapeKey))); // no callback yet: still used
    overlay.onClose = [&] { ++closes; };
    // Escape with Shift and a plain letter are reported as unused, so JUCE can offer them to the
    // next component.
    EXPECT_FALSE (
        qvtest::pressKey (overlay, juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_FALSE (qvtest::pressKey (overlay, juce::KeyPress ('a')));
    EXPECT_TRUE (qvtest::pressKey (overlay, juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (closes, 1);

    // Escape typed into the search field stays with the field.
    EXPECT_TRUE (qvtest::pressKey (overlay.panel.search, juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (closes, 1);

    // A press at (200, 30) of the panel does nothing, while (5, 5) of the overlay lies in the 24
    // px of scrim around the panel and closes.
    qvtest::mouse (overlay.panel, qvtest::Mouse::down, {200.0f, 30.0f});
    EXPECT_EQ (closes, 1);
    qvtest::mouse (overlay, qvtest::Mouse::down, {5.0f, 5.0f});
    EXPECT_EQ (closes, 2);
    qvtest::click (overlay.panel.close);
    EXPECT_EQ (closes, 3);
}

TEST_F (HistoryOverlayTest, WhileShowingThePollMarksThePlayingRowAndFeedsTheBar)
{
    juce::String playingId;
    // The fields are position, length and playing. The position of -2 must reach the bar as 0.0.
    MyTranscriptionsOverlay::PlayerState player{-2.0, 187.0, true};
    overlay.getPlayingId = [&] { return playingId; };
    overlay.getPlayerState = [&] { return player; };
    overlay.panel.rebuild (State::list, {}, threeItems);
    overlay.panel.nowPlaying.setVisible (true);

    // Not started inside a hidden parent.
    juce::Component hiddenParent;
    hiddenParent.addChildComponent (overlay);
    // Switched off and on because JUCE reports a visibility change only when the flag really
    // changes. The parent was never made visible, so the overlay is still not showing.
    overlay.setVisible (false);
    overlay.setVisible (true);
    EXPECT_FALSE (overlay.isTimerRunning());
    hiddenParent.removeChildComponent (&overlay);

    // The editor shows the hidden overlay inside its window.
    juce::Component window;
    window.setSize (560, 540);
    // Hidden first, so that the setVisible below, once the window is on screen, is a real change
    // and starts the timer.
    overlay.setVisible (false);
    window.addChildComponent (overlay);
    qvtest::showOnDesktop (window);
    overlay.setVisible (true);
    EXPECT_TRUE (overlay.isTimerRunning());
    EXPECT_EQ (overlay.getTimerInterval(), 125);

    playingId = "c3";
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return overlay.panel.rows[2]->play.playing; }, 2000));
    EXPECT_FALSE (overlay.panel.rows[0]->play.playing);
    EXPECT_EQ (overlay.panel.nowPlaying.positionSeconds, 0.0);
    EXPECT_EQ (overlay.panel.nowPlaying.lengthSeconds, 187.0);
    EXPECT_TRUE (overlay.panel.nowPlaying.playPauseButton.playing);

    // A search marks the rebuilt rows at once, without waiting for the poll.
    overlay.stopTimer();
    overlay.panel.search.setText ("sketch");
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return overlay.panel.rows.size() == 1; }, 2000));
    EXPECT_TRUE (overlay.panel.rows[0]->play.playing);

    overlay.setVisible (false);
    EXPECT_FALSE (overlay.isTimerRunning());
    // The window is a local and the overlay belongs to the fixture, so the overlay is taken out
    // before the window goes away.
    window.removeChildComponent (&overlay);
    window.removeFromDesktop();
}

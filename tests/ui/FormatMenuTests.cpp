/*
 * Exercises FormatMenuComponent directly: panel placement, hover, picks, closing, painting and
 * spinner repaints. A small helper struct builds the menu with the first few formats as rows,
 * sizes it and records the picks. The tests then set fields by hand, send mouse and key events or
 * render the menu to an image, and compare state or pixels. Offsets are counted from the panel's
 * corner: a 33 px title band, then rows of 56 px.
 */
#include "tests/support/TestSupport.h"
#include "tests/support/UiTestKit.h"
#include "ui/Fonts.h"
#include "ui/FormatMenu.h"
#include "ui/Palette.h"

#include <gtest/gtest.h>

namespace
{
// The index is cast straight to qv::Format, so count must not exceed the number of formats and row
// i holds format i. The expected picks below, midiRaw from row 1 and pdfScore from row 3, rest on
// this order.
std::vector<FormatMenuComponent::Row> rowsFor (int count)
{
    std::vector<FormatMenuComponent::Row> rows;

    for (int i = 0; i < count; ++i)
    {
        const auto f = (qv::Format) i;
        rows.push_back (
            {f, qv::formatBadge (f), qv::formatLabel (f), qv::formatDetail (f), {}, qv::formatIsDirect (f), false});
    }

    return rows;
}

struct OpenMenu
{
    // Rows and anchor go in before setSize, so a layout run by the size change already sees both.
    // onPick captures this, so the object has to stay where it was built.
    OpenMenu (int numRows, juce::Rectangle<int> anchor = {}, int w = 600, int h = 540)
    {
        menu.rows = rowsFor (numRows);
        menu.anchor = anchor;
        menu.setVisible (true);
        menu.setSize (w, h);
        menu.onPick = [this] (qv::Format f) { picked.push_back (f); };
    }

    /** A point in row i of the panel, at an x offset from the panel's left. */
    juce::Point<float> inRow (int i, int dx = 160) const
    {
        // For row 2 this gives 33 + 112 + 28 = 173 below the panel's top, the row's middle. The
        // index is not checked, so a test can aim below the last row.
        const auto p = menu.panelBounds;
        return {(float) (p.getX() + dx), (float) (p.getY() + 33 + 56 * i + 28)};
    }

    FormatMenuComponent menu;
    std::vector<qv::Format> picked;
};
} // namespace

TEST (FormatMenu, PanelSizeAndPlacement)
{
    const struct
    {
        const char* name;
        int rows;
        juce::Rectangle<int> anchor;
        int w, h;
        // The panel is 320 wide and 33 + 56 * rows + 7 high, so 3 rows give 208. It sits 10 px
        // above the anchor: 450 - 10 - 208 = 232. With the anchor at y 200, four rows would start
        // at -74, so the panel goes below, at 200 + 36 + 10 = 246. From 250 it would end at 560,
        // so it moves up to 540 - 8 - 264 = 268.
        juce::Rectangle<int> expected;
    } cases[] = {
        {"above, right-aligned with the anchor", 3, {400, 450, 120, 36}, 600, 540, {200, 232, 320, 208}},
        {"five rows", 5, {400, 450, 120, 36}, 600, 540, {200, 120, 320, 320}},
        {"anchor near the left", 4, {10, 450, 120, 36}, 600, 540, {8, 176, 320, 264}},
        {"kept 8 px inside the right edge", 4, {400, 450, 200, 36}, 600, 540, {272, 176, 320, 264}},
        {"no room above: below", 4, {400, 200, 120, 36}, 600, 540, {200, 246, 320, 264}},
        {"below, pushed up to end 8 px above the bottom", 4, {400, 250, 120, 36}, 600, 540, {200, 268, 320, 264}},
        {"below with room", 3, {400, 40, 120, 36}, 600, 540, {200, 86, 320, 208}},
        {"no anchor: centred", 3, {}, 601, 541, {140, 166, 320, 208}},
    };

    for (const auto& c : cases)
    {
        OpenMenu open (c.rows, c.anchor, c.w, c.h);
        EXPECT_EQ (open.menu.panelBounds, c.expected) << c.name;
    }
}

TEST (FormatMenu, HoverFollowsTheRowBandsInsideTheirColumn)
{
    // The rows react at x offsets 7 to 312 of the 320 px panel, which leaves 7 px on each side.
    // inRow (4) lands 285 px below the top of a panel that is 264 high.
    OpenMenu open (4);
    auto& menu = open.menu;
    const auto px = menu.panelBounds.getX();

    const struct
    {
        juce::Point<float> at;
        int row;
    } moves[] = {
        {open.inRow (0), 0},
        {open.inRow (3), 3},
        {open.inRow (1, 7), 1},                                               // first column of the rows' range
        {open.inRow (1, 313), -1},                                            // first column past it
        {open.inRow (1, 5), -1},                                              // the panel's margin
        {{(float) px + 100.0f, (float) menu.panelBounds.getY() + 20.0f}, -1}, // title band
        {open.inRow (4), -1},                                                 // below the last row
    };

    for (const auto& m : moves)
    {
        qvtest::mouse (menu, qvtest::Mouse::move, m.at);
        EXPECT_EQ (menu.hoveredRow, m.row) << m.at.toString();
    }

    qvtest::mouse (menu, qvtest::Mouse::move, open.inRow (2));
    qvtest::mouse (menu, qvtest::Mouse::exit, {0.0f, 0.0f});
    EXPECT_EQ (menu.hoveredRow, -1);

    menu.rows.clear();
    qvtest::mouse (menu, qvtest::Mouse::move, open.inRow (0));
    EXPECT_EQ (menu.hoveredRow, -1);
}

TEST (FormatMenu, ClicksPickRowsEvenBusyOnesAndOutsideCloses)
{
    OpenMenu open (5, {400, 450, 120, 36});
    auto& menu = open.menu;
    menu.rows[3].busy = true;
    // The timer is started by hand: picks must leave it running, and closing must stop it.
    menu.startTimerHz (30);

    qvtest::mouseClick (menu, open.inRow (1));
    qvtest::mouseClick (menu, open.inRow (3));
    qvtest::mouseClick (menu, open.inRow (3));
    qvtest::mouseClick (menu, open.inRow (0, 5)); // margin: nothing
    qvtest::mouseClick (menu, {(float) menu.panelBounds.getX() + 50.0f, (float) menu.panelBounds.getY() + 15.0f});

    // The busy row reports both of its clicks, so the menu does not hold back repeats; the
    // receiver of onPick gets each one.
    EXPECT_EQ (open.picked, (std::vector<qv::Format>{qv::Format::midiRaw, qv::Format::pdfScore, qv::Format::pdfScore}));
    EXPECT_TRUE (menu.isVisible());
    EXPECT_TRUE (menu.isTimerRunning());

    qvtest::mouseClick (menu, {5.0f, 5.0f});
    EXPECT_FALSE (menu.isVisible());
    EXPECT_FALSE (menu.isTimerRunning());
    EXPECT_EQ (open.picked.size(), 3u);

    // An empty menu paints nothing and any click outside its (empty) panel closes it.
    OpenMenu empty (0);
    const auto image = qvtest::render (empty.menu);
    EXPECT_TRUE (qvtest::inkBounds (image).isEmpty());
    qvtest::mouseClick (empty.menu, {10.0f, 10.0f});
    EXPECT_FALSE (empty.menu.isVisible());
    EXPECT_TRUE (empty.picked.empty());
}

TEST (FormatMenu, RowsShowTheirKindStatusAndSpinner)
{
    OpenMenu open (5, {400, 450, 120, 36});
    auto& menu = open.menu;
    menu.rows[1].status = "Downloading";
    menu.rows[4].busy = true;
    menu.hoveredRow = 2;

    const auto image = qvtest::render (menu);
    const auto px = menu.panelBounds.getX();
    const auto rowTop = [&menu] (int i) { return menu.panelBounds.getY() + 33 + 56 * i; };
    const auto panelColour = cvn::popupBg;

    // Badge box colours: direct rows mint, generated rows indigo.
    EXPECT_TRUE (qvtest::isNear (qvtest::pixel (image, px + 21, rowTop (0) + 28),
                                 qvtest::over (panelColour, cvn::mint.withAlpha ((juce::uint8) 0x29)), 3));
    // The sample is 2 px inside the badge's left edge at mid-height, clear of its text. Alpha 0x29
    // is 41 of 255, about 16%, and 0x33 is 20%, mixed over the popup background.
    EXPECT_TRUE (qvtest::isNear (qvtest::pixel (image, px + 21, rowTop (3) + 28),
                                 qvtest::over (panelColour, cvn::indigo.withAlpha ((juce::uint8) 0x33)), 3));
    EXPECT_GT (qvtest::countNear (image, {px + 19, rowTop (0) + 11, 34, 34}, cvn::formatPillMint, 40), 6);
    EXPECT_GT (qvtest::countNear (image, {px + 19, rowTop (3) + 11, 34, 34}, cvn::previewBadgeText, 40), 6);

    // The hovered row's highlight.
    EXPECT_TRUE (qvtest::isNear (qvtest::pixel (image, px + 60, rowTop (2) + 6),
                                 qvtest::over (panelColour, cvn::indigo.withAlpha ((juce::uint8) 0x29)), 3));

    // Busy row: ring and arc instead of the download glyph; idle rows: the glyph in textSub.
    EXPECT_GT (qvtest::countNear (image, {px + 284, rowTop (4) + 20, 16, 16}, cvn::spinnerArc, 40), 6);
    // The 16 px glyph box has its centre at 292, 28. The point at 292, 24 is 4 px above that: on
    // the glyph when idle, on bare background when busy.
    EXPECT_GT (qvtest::countNear (image, {px + 284, rowTop (0) + 20, 16, 16}, cvn::textSub, 30), 6);
    EXPECT_FALSE (qvtest::isNear (qvtest::pixel (image, px + 292, rowTop (0) + 24), cvn::popupBg, 30)); // the shaft
    EXPECT_TRUE (qvtest::isNear (qvtest::pixel (image, px + 292, rowTop (4) + 24), cvn::popupBg, 3)); // inside the ring

    // The status replaces the detail: a short word leaves most of the detail line empty.
    const auto detailInk = [&] (int i) {
        // The area ends at 65 + 218 = 283, just before the glyph box at 284, so the icon adds
        // nothing to the count.
        return qvtest::countNear (image, {px + 65, rowTop (i) + 31, 218, 20}, cvn::iconMuted, 60);
    };
    EXPECT_LT (detailInk (1), detailInk (0) / 2);
}

TEST (FormatMenu, EscapeCloses)
{
    OpenMenu open (4, {400, 450, 120, 36});
    auto& menu = open.menu;
    menu.rows[0].busy = true;
    menu.startTimerHz (30);

    EXPECT_FALSE (
        qvtest::pressKey (menu, juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_TRUE (menu.isVisible());
    EXPECT_TRUE (menu.getWantsKeyboardFocus());
    EXPECT_TRUE (qvtest::pressKey (menu, juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (menu.isVisible());
    EXPECT_FALSE (menu.isTimerRunning());
}

TEST (FormatMenu, AFailedStatusReadsAsAnErrorAndEveryTextIsListed)
{
    OpenMenu open (4, {400, 450, 120, 36});
    auto& menu = open.menu;
    const auto failure = juce::String::fromUTF8 (u8"Download failed \u2014 click to retry");
    menu.rows[1].status = failure;
    // The flag picks the error colour, not the presence of a status: row 2 has a status too and
    // must show no errorText.
    menu.rows[1].failed = true;
    menu.rows[2].status = "Not available";

    const auto image = qvtest::render (menu);
    const auto px = menu.panelBounds.getX();
    const auto statusLine = [&menu, px] (int i)
    { return juce::Rectangle<int> (px + 65, menu.panelBounds.getY() + 33 + 56 * i + 31, 218, 20); };
    EXPECT_TRUE (qvtest::textPresent (image, statusLine (1), cvn::errorText, 30));
    EXPECT_EQ (qvtest::countNear (image, statusLine (2), cvn::errorText, 30), 0);

    // The whole text fits its line (no ellipsis at its end).
    EXPECT_LE (cvn::textWidth (cvn::uiFont (12.0f, cvn::FontWeight::regular), failure), 218.0f);

    const auto texts = menu.paintedTexts();
    for (const auto* expected : {"DOWNLOAD FORMAT", "MIDI (quantized)", "Snapped to a clean grid", "Not available"})
        EXPECT_TRUE (texts.joinIntoString ("\n").contains (expected)) << expected;
    EXPECT_TRUE (texts.contains (failure));
    EXPECT_FALSE (texts.contains (qv::formatDetail (qv::Format::midiRaw))); // replaced by the status
}

TEST (FormatMenu, SpinnerTicksRepaintOnlyTheSpinner)
{
    OpenMenu open (4, {400, 450, 120, 36});
    auto& menu = open.menu;
    menu.rows[2].busy = true;

    // The callback is called directly. 22 ticks of 0.28 give 6.16, still under a full turn of
    // 6.283; the 23rd gives 6.44, which wraps to about 0.157.
    for (int i = 0; i < 23; ++i)
        menu.timerCallback();

    EXPECT_NEAR (menu.spinnerAngle, 23 * 0.28f - juce::MathConstants<float>::twoPi, 1.0e-4f);

    // On screen, under the menu, a backdrop records what each repaint asks it to redraw.
    struct Backdrop : juce::Component
    {
        // The backdrop shows through the menu, so a repaint of part of the menu also repaints that
        // part here, and the clip tells how large it was.
        void paint (juce::Graphics& g) override
        {
            g.fillAll (juce::Colours::black);
            clips.push_back (g.getClipBounds());
        }

        std::vector<juce::Rectangle<int>> clips;
    } backdrop;

    backdrop.setSize (600, 540);
    backdrop.addAndMakeVisible (menu);
    menu.setBounds (backdrop.getLocalBounds());
    qvtest::showOnDesktop (backdrop);
    // Lets the window's first full paints finish, so that the clips gathered after the clear come
    // from the single tick.
    qvtest::pumpFor (300);

    backdrop.clips.clear();
    menu.timerCallback();
    ASSERT_TRUE (qvtest::pumpUntil ([&backdrop] { return !backdrop.clips.empty(); }, 3000));

    for (const auto& clip : backdrop.clips)
        EXPECT_TRUE (menu.spinnerBox (2).contains (clip)) << clip.toString();

    // The box holds every pixel the spinner draws.
    const auto a = qvtest::render (menu);
    // After one more radian, the pixels that differ are those the arc entered or left. One outside
    // spinnerBox would stay stale on screen, as a tick repaints nothing beyond the box.
    menu.spinnerAngle += 1.0f;
    const auto b = qvtest::render (menu);

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                ASSERT_TRUE (menu.spinnerBox (2).contains (x, y)) << x << ", " << y;

    backdrop.removeFromDesktop();
}

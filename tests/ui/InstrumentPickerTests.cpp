/*
 * Checks the instrument picker, its badge and its drop-down list. Badge and outline are judged
 * from rendered pixels, while the list is opened by simulated clicks inside a host component that
 * the list covers completely. The picker creates the list on opening and keeps it after closing,
 * so tests may hold pointers to it and its rows across several openings. Selection is a row
 * number, and the tests also feed it values outside the catalogue.
 */
#include "core/Instruments.h"
#include "tests/support/UiTestKit.h"
#include "ui/DragOutCard.h"
#include "ui/Fonts.h"
#include "ui/InstrumentBadge.h"
#include "ui/InstrumentPicker.h"
#include "ui/Palette.h"

#include <gtest/gtest.h>

namespace
{
/** Chevron ink above and below the middle row, in the columns of the chevron's tip. */
std::pair<int, int> chevronInk (const juce::Image& image, int width, int height)
{
    // For the 400 by 52 picker this is x 378..380, with rows 0..25 above and 27..51 below. Row 26
    // is left out, so a tip on either side decides which count is larger.
    const auto column = juce::Rectangle<int> (width - 22, 0, 3, height);
    const auto above = column.withBottom (height / 2);
    const auto below = column.withTop (height / 2 + 1);
    return { qvtest::countNear (image, above, cvn::iconMuted, 30), qvtest::countNear (image, below, cvn::iconMuted, 30) };
}

// Puts a picker in a host that is on the desktop, with the host also serving as the parent of the
// list. The host is declared first and so destroyed last, which keeps the picker's pointer to it
// valid for the picker's whole life.
struct PickerInHost
{
    // The default height leaves room for the full list panel under the picker; a short host with a
    // low picker forces the panel to move.
    PickerInHost (int hostHeight = 540, int pickerY = 60)
    {
        host.setSize (560, hostHeight);
        qvtest::showOnDesktop (host);
        host.addAndMakeVisible (picker);
        picker.setBounds (20, pickerY, 400, 52);
        picker.overlayHost = &host;
    }

    // The host leaves the desktop while both members still exist, because members are destroyed
    // after this body has run.
    ~PickerInHost() { host.removeFromDesktop(); }

    juce::Component host;
    InstrumentPickerComponent picker;
};
} // namespace

TEST (InstrumentPicker, BadgeMarks)
{
    // Known identifiers have a fixed mark. An unknown one falls back to its first letter as
    // written, so xyz gives a lower-case x, and an empty one gives an empty mark.
    const std::pair<const char*, const char*> marks[] = {
        { "violinzeph", "Vn" }, { "saxzeph", "Sx" }, { "flutezeph", "Fl" }, { "trumpetzeph", "Tp" },
        { "singzeph", "Vo" },   { "pianozeph", "P" }, { "guitarzeph", "G" }, { "basszeph", "B" },
        { "drumzeph", "D" },    { "organzeph", "O" }, { "xyz", "x" },        { "", "" },
    };

    for (const auto& [app, mark] : marks)
        EXPECT_EQ (InstrumentPickerComponent::badgeMark (app), mark) << app;

    // The infinity sign is not ASCII, so it needs an explicit UTF-8 conversion and is kept out of
    // the table of plain C strings.
    EXPECT_EQ (InstrumentPickerComponent::badgeMark ("bandzeph"), juce::String::fromUTF8 (u8"∞"));
    // An empty result means that the bold font used for the badge has a glyph for the sign.
    EXPECT_EQ (qvtest::missingGlyphs (cvn::uiFont (14.0f, cvn::FontWeight::bold), juce::String::fromUTF8 (u8"∞")), "");

    // An unknown identifier wears the piano gradient.
    const auto image = qvtest::renderWith (40, 40, [] (juce::Graphics& g)
                                           { InstrumentPickerComponent::paintBadge (g, { 0, 0, 40, 40 }, "xyz", 9, 14); });
    // The gradient runs from the top left to the bottom right. Both samples lie 4 px in from a
    // corner, which is inside the corner radius of 9, and the tolerance of 16 allows for the short
    // way the gradient has already gone.
    EXPECT_TRUE (qvtest::isNear (qvtest::pixel (image, 4, 4), cvn::instrumentGradientFor ("pianozeph").from, 16));
    EXPECT_TRUE (qvtest::isNear (qvtest::pixel (image, 35, 35), cvn::instrumentGradientFor ("pianozeph").to, 16));
}

TEST (InstrumentPicker, TheBandsInfinitySignFillsItsBadge)
{
    // White ink of the mark inside the badge's area.
    const auto markInk = [] (const juce::Image& image, juce::Rectangle<int> area)
    {
        // The first matching pixel starts the box and later ones stretch it, so the result stays
        // empty when no ink is found.
        juce::Rectangle<int> ink;

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (qvtest::isNear (image.getPixelAt (x, y), cvn::ctaText, 60))
                    ink = ink.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : ink.getUnion ({x, y, 1, 1});

        return ink;
    };

    struct Case
    {
        const char* where;
        int side;
        float radius, fontHeight;
    };

    // The sizes the picker, its list, the history rows, the drag-out card and the player use.
    const Case cases[] = {
        {"picker", 32, 9.0f, 14.0f},         {"list row", 28, 8.0f, 13.0f}, {"history row", 34, 9.0f, 14.0f},
        {"drag-out card", 44, 11.0f, 17.0f}, {"player", 44, 12.0f, 16.0f},
    };

    for (const auto& c : cases)
    {
        const auto image = qvtest::renderWith (c.side, c.side,
                                               [&c] (juce::Graphics& g)
                                               {
                                                   InstrumentPickerComponent::paintBadge (
                                                       g, {0.0f, 0.0f, (float) c.side, (float) c.side}, "bandzeph",
                                                       c.radius, c.fontHeight);
                                               });
        const auto ink = markInk (image, image.getBounds());

        // The limits are whole-number divisions: a side of 32 asks for at least 12 by 4 px of ink,
        // a side of 44 for 17 by 6.
        EXPECT_GE (ink.getWidth(), c.side * 2 / 5) << c.where << " " << ink.toString();
        EXPECT_GE (ink.getHeight(), c.side / 7) << c.where << " " << ink.toString();
        EXPECT_NEAR (ink.toFloat().getCentreX(), c.side / 2.0f, 1.5f) << c.where;
        EXPECT_NEAR (ink.toFloat().getCentreY(), c.side / 2.0f, 1.5f) << c.where;
    }

    // The drag-out card paints the same badge.
    DragOutCardComponent card;
    card.appName = "bandzeph";
    const auto image = qvtest::render (card, 516, 74);
    // The card is 74 high, so a badge of 44 at 15 is centred vertically. The limit of 17 is the
    // same two fifths of the side as above.
    EXPECT_GE (markInk (image, {15, 15, 44, 44}).getWidth(), 17);
}

TEST (InstrumentPicker, OutlineFollowsHoverThenHighlight)
{
    InstrumentPickerComponent picker;
    picker.setSize (400, 52);
    // Renders afresh on each call, so the same expression shows the outline after every change of
    // state. The pixel is the middle of the top edge, far from the rounded corners.
    const auto edge = [&] { return qvtest::pixel (qvtest::render (picker), 200, 0); };
    // The outline is translucent in its normal and hover looks and lies over the picker's own
    // half-strength fill, so the expected colour is blended in two steps.
    const auto under = qvtest::over (cvn::windowBg, cvn::surfaceHover.withMultipliedAlpha (0.5f));

    EXPECT_TRUE (qvtest::isNear (edge(), qvtest::over (under, cvn::borderNormal), 6));

    picker.highlighted = true;
    EXPECT_TRUE (qvtest::isNear (edge(), cvn::accent, 2));

    // The highlight is still set here: hovering takes precedence over it.
    qvtest::hover (picker);
    EXPECT_TRUE (qvtest::isNear (edge(), qvtest::over (under, cvn::borderHover), 6));
}

TEST (InstrumentPicker, UncoveredTagAndLabel)
{
    InstrumentPickerComponent picker;
    picker.setSize (400, 52);
    // Row 2 is the guitar, the one instrument marked as uncovered, so the closed picker itself has
    // to show the tag.
    picker.selected = 2;
    picker.uncoveredApps = { "guitarzeph" };
    const auto image = qvtest::render (picker);

    // The tag is looked for in x 290..363 and the label in x 57..289. The two areas meet without
    // overlapping, so neither text can stand in for the other.
    EXPECT_TRUE (qvtest::textPresent (image, { 400 - 110, 0, 74, 52 }, cvn::warnAmber, 8, 16));
    EXPECT_TRUE (qvtest::textPresent (image, { 57, 0, 400 - 57 - 110, 52 }, cvn::textMain, 8, 12));
}

TEST (InstrumentPicker, SelectionOutsideTheCatalogueShowsTheFirstRow)
{
    // One value below the range and two above it; each has to fall back to row 0 instead of
    // indexing the catalogue.
    for (const auto selected : { -1, 11, 1000000 })
    {
        InstrumentPickerComponent picker;
        picker.setSize (400, 52);
        picker.selected = selected;
        EXPECT_EQ (picker.selectedRow(), 0);
        EXPECT_EQ (picker.selectedAppName(), "bandzeph");
        const auto image = qvtest::render (picker);
        // This pixel is near the top left of the badge, where the gradient is still close to its
        // first colour.
        EXPECT_TRUE (qvtest::isNear (qvtest::pixel (image, 16, 15), cvn::instrumentGradientFor ("bandzeph").from, 24));
    }

    // Opening the list with such a value scrolls nowhere, and a row still chooses.
    PickerInHost setup;
    setup.picker.selected = 42;
    int changes = 0;
    setup.picker.onChange = [&] { ++changes; };
    qvtest::click (setup.picker);
    ASSERT_TRUE (setup.picker.isListOpen());
    EXPECT_EQ (setup.picker.overlay->viewport.getViewPositionY(), 0);
    // Choosing a row replaces the out-of-range value and reports one change.
    qvtest::click (*setup.picker.overlay->rows[3]);
    EXPECT_EQ (setup.picker.selected, 3);
    EXPECT_EQ (changes, 1);
}

TEST (InstrumentPicker, ListOpensClosesAndIsReused)
{
    PickerInHost setup;
    auto& picker = setup.picker;
    int changes = 0;
    picker.onChange = [&] { ++changes; };

    auto chevron = chevronInk (qvtest::render (picker), 400, 52);
    EXPECT_GT (chevron.second, chevron.first); // points down

    qvtest::click (picker);
    ASSERT_TRUE (picker.isListOpen());
    // Kept to prove below that later openings show this same object instead of building a new one.
    auto* list = picker.overlay.get();
    EXPECT_EQ (list->getParentComponent(), &setup.host);
    // The list covers the whole host, not only its panel, which is how it receives clicks made
    // beside the panel.
    EXPECT_EQ (list->getBounds(), setup.host.getLocalBounds());
    chevron = chevronInk (qvtest::render (picker), 400, 52);
    EXPECT_GT (chevron.first, chevron.second); // points up

    qvtest::click (picker);
    EXPECT_FALSE (picker.isListOpen());

    qvtest::click (picker);
    EXPECT_EQ (picker.overlay.get(), list);
    // Escape counts only without modifiers. With shift the key is not consumed and the list stays
    // open.
    EXPECT_FALSE (qvtest::pressKey (*list, juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_TRUE (picker.isListOpen());
    EXPECT_TRUE (qvtest::pressKey (*list, juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (picker.isListOpen());

    qvtest::click (picker);
    // The point is inside the host but outside the panel, which covers x 20..419 and y 118..447
    // here.
    qvtest::mouse (*list, qvtest::Mouse::down, { 540.0f, 520.0f });
    EXPECT_FALSE (picker.isListOpen());

    qvtest::click (picker);
    // Disabling the host closes the list too; it is enabled again so that the next click can open
    // the list.
    setup.host.setEnabled (false);
    EXPECT_FALSE (picker.isListOpen());
    setup.host.setEnabled (true);
    qvtest::click (picker);
    EXPECT_EQ (picker.overlay.get(), list);

    // Choosing the row that is already selected closes the list but is no change, so the count
    // covers the whole test and stays at 0.
    qvtest::click (*list->rows[0]); // the current row
    EXPECT_FALSE (picker.isListOpen());
    EXPECT_EQ (changes, 0);
}

TEST (InstrumentPicker, AChosenRowIsLeftReleasedWhenItsListCloses)
{
    // A clicked button flashes pressed and keeps a timer running until it paints that look; a row
    // whose list closes in its own click never paints again.
    PickerInHost setup;
    qvtest::click (setup.picker);
    // The reference stays usable after the click because closing keeps the list and its rows.
    auto& row = *setup.picker.overlay->rows[3];
    qvtest::click (row);
    ASSERT_FALSE (setup.picker.isListOpen());
    EXPECT_EQ (row.getState(), juce::Button::buttonNormal);
}

TEST (InstrumentPicker, ListPanelPlacement)
{
    {
        PickerInHost setup;
        setup.picker.selected = 5;
        qvtest::click (setup.picker);
        const auto& list = *setup.picker.overlay;
        // The picker ends at 60 + 52 = 112 and the panel starts 6 px below it. The viewport is
        // inset by another 6 px on every side, hence 388 by 318.
        EXPECT_EQ (list.panel.getBounds(), juce::Rectangle<int> (20, 118, 400, 330));
        EXPECT_EQ (list.viewport.getBounds(), juce::Rectangle<int> (6, 6, 388, 318));
        EXPECT_EQ (list.rows[1]->getBounds(),
                   juce::Rectangle<int> (0, 50, 388 - list.viewport.getScrollBarThickness(), 48));
        // Rows are 48 high with a gap of 2, so row 5 starts at 250. The view stops one row height
        // earlier, which leaves the selected row 48 px below the top edge.
        EXPECT_EQ (list.viewport.getViewPositionY(), 250 - 48);

        // The open list follows a resize of its host.
        setup.host.setSize (560, 700);
        EXPECT_EQ (list.getHeight(), 700);
    }
    {
        // Near the bottom of a short host the panel moves up, at least 60 high.
        PickerInHost setup (300, 200);
        qvtest::click (setup.picker);
        // The picker ends at 252, so a panel at 258 would have only 42 px left. It keeps its
        // minimum of 60 and ends 8 px above the host's bottom, at 300 - 8 - 60 = 232, covering
        // part of the picker.
        EXPECT_EQ (setup.picker.overlay->panel.getBounds(), juce::Rectangle<int> (20, 232, 400, 60));
    }
}

TEST (InstrumentPicker, ListRowsShowTheChoiceTheUpgradeTagAndTheHover)
{
    PickerInHost setup;
    auto& picker = setup.picker;
    picker.selected = 1; // piano
    picker.uncoveredApps = {"guitarzeph"};
    qvtest::click (picker);
    ASSERT_TRUE (picker.isListOpen());

    struct Case
    {
        int row;
        bool hovered;
        juce::uint8 fillAlpha; // 0: no fill
        bool tick, tag;
    };

    // The current row has its own fill, which the slightly stronger hover fill replaces. Tick and
    // tag depend on the row alone and must not change with the hover.
    const Case cases[] = {
        {1, false, 0x24, true, false},                             // the current instrument
        {1, true, 0x29, true, false},  {2, false, 0, false, true}, // not covered by the plan
        {2, true, 0x29, false, true},  {3, false, 0, false, false}, {3, true, 0x29, false, false},
    };

    for (const auto& c : cases)
    {
        auto& row = *picker.overlay->rows[c.row];
        // The same row objects serve several cases, so the hover state is set or cleared
        // explicitly each time.
        c.hovered ? qvtest::hover (row) : qvtest::release (row);
        const auto image = qvtest::render (row);
        const auto w = row.getWidth(), h = row.getHeight();
        // The content keeps 11 px free at each side of the row.
        const auto inner = w - 22;
        const auto where = juce::String (c.row) + (c.hovered ? " hovered" : "");

        const auto fill =
            c.fillAlpha != 0 ? qvtest::over (cvn::windowBg, cvn::indigo.withAlpha (c.fillAlpha)) : cvn::windowBg;
        EXPECT_TRUE (qvtest::isNear (qvtest::pixel (image, 4, h / 2), fill, 3)) << where;
        EXPECT_TRUE (qvtest::isNear (qvtest::pixel (image, w - 4, h / 2), fill, 3)) << where;

        // Right of the badge: the label, then the tag ending where the label's room ends, then the
        // tick in the last 16 px of the strip.
        const auto labelX = 11 + 28 + 12;
        const auto tickBox = juce::Rectangle<int> (11 + inner - 16, 0, 16, h);
        // With a tick, 16 px for it and a gap of 4 come off the right. In a row 380 wide inner is
        // 358, so the tick starts at 353 and the tag ends at 349, or at 369 when there is no tick.
        const auto tagRight = 11 + inner - (c.tick ? 20 : 0);
        const auto tagBox = juce::Rectangle<int> (tagRight - 68, 0, 68, h);
        // The label gives way to the tag and stops 6 px before it.
        const auto labelBox = juce::Rectangle<int> (labelX, 0, (c.tag ? tagBox.getX() - 6 : tagRight) - labelX, h);
        const auto rightOfBadge = juce::Rectangle<int> (labelX, 0, w - labelX, h);

        EXPECT_EQ (qvtest::countNear (image, tickBox, cvn::mint, 40) > 6, c.tick) << where;
        // Equal counts mean that no ink of this colour lies outside the tick's box. The badge is
        // left out of the search, as its gradient and mark have colours of their own. The tag and
        // the label are checked in the same way.
        EXPECT_EQ (qvtest::countNear (image, rightOfBadge, cvn::mint, 40),
                   qvtest::countNear (image, tickBox, cvn::mint, 40))
            << where;

        EXPECT_EQ (qvtest::countNear (image, tagBox, cvn::warnAmber, 40) > 20, c.tag) << where;
        EXPECT_EQ (qvtest::countNear (image, rightOfBadge, cvn::warnAmber, 40),
                   qvtest::countNear (image, tagBox, cvn::warnAmber, 40))
            << where;

        EXPECT_GT (qvtest::countNear (image, labelBox, cvn::textMain, 30), 20) << where;
        EXPECT_EQ (qvtest::countNear (image, rightOfBadge, cvn::textMain, 30),
                   qvtest::countNear (image, labelBox, cvn::textMain, 30))
            << where;
    }
}

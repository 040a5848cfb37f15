/*
 * Checks the account menu's layout, behaviour and painting against fixed pixel positions and
 * palette colours. Most tests build a MenuHost, which places the menu over an editor with an
 * avatar as its anchor, then change the menu's public fields and read back bounds, visibility or
 * rendered pixels. Text fields that affect the layout are followed by layoutPanel() before
 * anything is measured. The expected numbers depend on one another: a different row height, margin
 * or header line shifts several tables at once.
 */
#include "ui/AccountMenu.h"
#include "ui/Fonts.h"
#include "ui/Palette.h"

#include "tests/support/UiTestKit.h"

#include <gtest/gtest.h>

namespace
{
/** The editor stand-in: the avatar and the full-size menu side by side. */
struct MenuHost
{
    juce::Component editor, avatar;
    // Declared last, so it is destroyed before the avatar its anchor points to and the editor it
    // sits in.
    AccountMenuComponent menu;

    MenuHost (int width, int height, juce::Rectangle<int> avatarBounds)
    {
        editor.setSize (width, height);
        editor.addAndMakeVisible (avatar);
        avatar.setBounds (avatarBounds);
        editor.addAndMakeVisible (menu);
        // The anchor is set before the bounds because tests read the panel's position straight
        // after construction, without another layout.
        menu.anchor = &avatar;
        menu.setBounds (editor.getLocalBounds());
    }
};

std::vector<AccountMenuComponent::ItemButton*> activeItems (AccountMenuComponent& menu)
{
    // The version line is left out because it is disabled. The order has to match the calls
    // expected in the click test.
    return { &menu.seePlanItem, &menu.myTranscriptionsItem, &menu.quickTourItem, &menu.exportLogsItem, &menu.logOutItem };
}
} // namespace

TEST (AccountMenuTest, HeaderAndPanelHeightsFollowThePlanAndRenewalLines)
{
    const std::tuple<const char*, const char*, int, int> cases[] = {
        { "", "", 54, 272 },
        { "Piano plan", "", 72, 290 },
        { "", "Credits renew on Mar 5, 2026", 70, 288 },
        { "Piano plan", "Credits renew on Mar 5, 2026", 88, 306 },
    };

    for (const auto& [plan, renewal, header, panelHeight] : cases)
    {
        MenuHost host (600, 500, { 500, 10, 60, 36 });
        host.menu.planLabel = plan;
        host.menu.renewalText = renewal;
        host.menu.layoutPanel();
        EXPECT_EQ (host.menu.headerHeight, header) << plan << "/" << renewal;
        EXPECT_EQ (host.menu.panel.getHeight(), panelHeight) << plan << "/" << renewal;
    }
}

TEST (AccountMenuTest, PanelSitsUnderTheAnchorInsideTheWindow)
{
    // The panel is 230 wide and here 272 high. In the first case x is 500 + 60 - 230 = 330 and y
    // is 10 + 36 + 8 = 54. In the second, 200 - 230 is negative, so x becomes 8. In the third, y
    // is 300 - 8 - 272 = 20. In the last, that sum gives -80, and the upper limit of 8 wins.
    const std::tuple<int, int, juce::Rectangle<int>, juce::Point<int>> cases[] = {
        { 600, 500, { 500, 10, 60, 36 }, { 330, 54 } },  // right edges line up
        { 600, 500, { 140, 10, 60, 36 }, { 8, 54 } },    // an anchor ending at 200 keeps the panel at the left
        { 600, 300, { 500, 250, 60, 36 }, { 330, 20 } }, // moved up to end 8 px above the bottom
        { 600, 200, { 500, 150, 60, 36 }, { 330, 8 } },  // but never above 8
    };

    for (const auto& [width, height, anchor, position] : cases)
    {
        MenuHost host (width, height, anchor);
        EXPECT_EQ (host.menu.panel.getPosition(), position) << anchor.toString() << " in " << height;
        EXPECT_EQ (host.menu.panel.getWidth(), 230);
    }

    MenuHost unanchored (600, 500, {});
    // The host has already laid the panel out with an anchor, so the fallback position needs a new
    // layout.
    unanchored.menu.anchor = nullptr;
    unanchored.menu.layoutPanel();
    // Without an anchor the panel stays 10 from the right edge, 600 - 230 - 10 = 360, and 16 from
    // the top.
    EXPECT_EQ (unanchored.menu.panel.getPosition(), juce::Point<int> (360, 16));
}

TEST (AccountMenuTest, ItemsStackUnderTheHeader)
{
    MenuHost host (600, 500, { 500, 10, 60, 36 });
    auto& menu = host.menu;
    // Rows are inset by 6 on both sides, 230 - 12 = 218. The first starts 11 below the 54 px
    // header, and the next ones follow every 34. The version line ends at 201 + 26 = 227, then a
    // gap of 5 leads to the last row, which ends at 266, 6 above the panel's bottom.
    const std::pair<AccountMenuComponent::ItemButton*, juce::Rectangle<int>> expected[] = {
        { &menu.seePlanItem, { 6, 65, 218, 34 } },    { &menu.myTranscriptionsItem, { 6, 99, 218, 34 } },
        { &menu.quickTourItem, { 6, 133, 218, 34 } }, { &menu.exportLogsItem, { 6, 167, 218, 34 } },
        { &menu.versionItem, { 6, 201, 218, 26 } },   { &menu.logOutItem, { 6, 232, 218, 34 } },
    };

    for (const auto& [item, bounds] : expected)
        EXPECT_EQ (item->getBounds(), bounds) << item->getButtonText();

    const std::pair<AccountMenuComponent::ItemButton*, int> icons[] = {
        { &menu.seePlanItem, 1 }, { &menu.myTranscriptionsItem, 2 }, { &menu.quickTourItem, 3 },
        { &menu.exportLogsItem, 4 }, { &menu.versionItem, 0 }, { &menu.logOutItem, 5 },
    };

    for (const auto& [item, icon] : icons)
    {
        EXPECT_EQ (item->icon, icon) << item->getButtonText();
        // A count of -1 means no badge, since 0 is a count that gets drawn.
        EXPECT_EQ (item->badgeCount, -1);
    }

    EXPECT_EQ (menu.seePlanItem.getButtonText(), "See plan");
    // The label ends in the single ellipsis character, not three dots.
    EXPECT_EQ (menu.exportLogsItem.getButtonText(), juce::String::fromUTF8 (u8"Export logs\u2026"));
    EXPECT_FALSE (menu.versionItem.isEnabled());
}

TEST (AccountMenuTest, AnItemHidesTheMenuBeforeItsActionRuns)
{
    MenuHost host (600, 500, { 500, 10, 60, 36 });
    auto& menu = host.menu;
    std::vector<std::pair<juce::String, bool>> calls; // item, menu visible during the call
    // The name is captured by value because the inner function outlives the call that made it.
    // Visibility is read inside the callback, which is what proves that hiding comes first.
    const auto record = [&] (const char* name) { return [&, name] { calls.emplace_back (name, menu.isVisible()); }; };

    menu.onSeePlan = record ("See plan");
    menu.onMyTranscriptions = record ("My transcriptions");
    menu.onQuickTour = record ("Quick tour");
    menu.onExportLogs = record ("Export logs");
    menu.onLogOut = record ("Log out");

    for (auto* item : activeItems (menu))
    {
        // The previous item's click has hidden the menu, so it is shown again for each one.
        menu.setVisible (true);
        qvtest::click (*item);
        EXPECT_FALSE (menu.isVisible()) << item->getButtonText();
    }

    const std::vector<std::pair<juce::String, bool>> expected {
        { "See plan", false }, { "My transcriptions", false }, { "Quick tour", false }, { "Export logs", false }, { "Log out", false }
    };
    // Comparing the whole list also catches an action that ran twice, was skipped or belongs to
    // another item.
    EXPECT_EQ (calls, expected);

    // Without a callback an item only hides the menu; the version line does nothing at all.
    menu.onQuickTour = nullptr;
    menu.setVisible (true);
    qvtest::click (menu.quickTourItem);
    EXPECT_FALSE (menu.isVisible());

    menu.setVisible (true);
    qvtest::click (menu.versionItem);
    EXPECT_TRUE (menu.isVisible());
    // The count is still five: neither the item without a callback nor the disabled line added a
    // call.
    EXPECT_EQ (calls.size(), expected.size());
}

TEST (AccountMenuTest, EscapeAndPressesOutsideThePanelClose)
{
    MenuHost host (600, 500, { 500, 10, 60, 36 });
    auto& menu = host.menu;

    // Shift with Escape is a different key press. Neither the menu nor the editor above it uses
    // it, so the result is false.
    EXPECT_FALSE (qvtest::pressKey (menu, juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_TRUE (menu.isVisible());
    EXPECT_TRUE (qvtest::pressKey (menu, juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (menu.isVisible());

    menu.setVisible (true);
    // The point is in the panel's coordinates: the middle of its width, and between the header's
    // end at 54 and the first row at 65, so no item lies under it.
    qvtest::mouse (menu.panel, qvtest::Mouse::down, { 115.0f, 62.0f });
    EXPECT_TRUE (menu.isVisible());
    // This point is in the menu's coordinates, left of the panel's edge at 330 and below its
    // bottom at 54 + 272 = 326.
    qvtest::mouse (menu, qvtest::Mouse::down, { 20.0f, 400.0f });
    EXPECT_FALSE (menu.isVisible());
}

TEST (AccountMenuTest, PaintsTheCardAndItsHeader)
{
    MenuHost host (600, 500, { 500, 10, 60, 36 });
    auto& menu = host.menu;
    menu.email = "ada@example.com";
    menu.layoutPanel();
    // The menu fills the editor from 0, 0, so the panel's bounds also serve as image coordinates.
    const auto image = qvtest::render (host.editor);
    const auto panel = menu.panel.getBounds();

    // Row 30 lies between the two text bands checked below, which cover 16 to 29 and 34 to 51, so
    // the bare card colour shows there.
    EXPECT_TRUE (qvtest::isNear (qvtest::pixel (image, panel.getX() + 200, panel.getY() + 30), cvn::popupBg));
    // The disabled version line shares the faint colour, and the icons the main one: count inside the bands.
    EXPECT_GT (qvtest::countNear (image, { panel.getX() + 13, panel.getY() + 16, 204, 14 }, cvn::textFaint, 20), 20);
    EXPECT_GT (qvtest::countNear (image, { panel.getX() + 13, panel.getY() + 34, 204, 18 }, cvn::textMain, 20), 20);
    // The divider lies 8 below the header. Its colour is translucent, so the expected value is
    // mixed with the card's.
    EXPECT_TRUE (qvtest::isNear (qvtest::pixel (image, panel.getX() + 100, panel.getY() + menu.headerHeight + 8),
                                 qvtest::over (cvn::popupBg, cvn::borderNormal)));
}

TEST (AccountMenuTest, ItemsShowHoverOnlyWhenEnabledAndABadgeFromZeroUp)
{
    AccountMenuComponent::ItemButton item ("My transcriptions");
    item.icon = 2;
    const auto font = cvn::uiFont (14.0f, cvn::FontWeight::regular);
    // Follows the row from left to right: 12 of margin, a 16 px icon and a gap of 9 put the label
    // at 37. The badge starts 10 after the label's end, so the font here must be the one the item
    // draws with.
    const auto badgeX = juce::roundToInt (12.0f + 16.0f + 9.0f + cvn::textWidth (font, "My transcriptions") + 10.0f);
    const auto badgeProbe = juce::Point<int> (badgeX + 2, 17);
    // The badge and the hover background share this colour, so the checks for each use separate
    // points or states.
    const auto glass = qvtest::over (cvn::windowBg, cvn::borderSubtle);

    // Before a count is set, the place of the badge shows plain background.
    EXPECT_TRUE (qvtest::isNear (qvtest::pixel (qvtest::render (item, 218, 34), badgeProbe.x, badgeProbe.y), cvn::windowBg));

    // Zero has to draw a badge just as 12 does; the two digits also test that its width grows.
    for (const auto count : { 0, 12 })
    {
        item.badgeCount = count;
        const auto image = qvtest::render (item);
        EXPECT_TRUE (qvtest::isNear (qvtest::pixel (image, badgeProbe.x, badgeProbe.y), glass)) << count;

        // The pill's width is the count's width in the 11 px mono face, rounded up, plus 14.
        const auto width = (int) std::ceil (cvn::textWidth (cvn::monoFont (11.0f, cvn::FontWeight::regular), juce::String (count))) + 14;
        // This probe and the next lie 2 px to either side of the right edge, which pins the width
        // down.
        EXPECT_TRUE (qvtest::isNear (qvtest::pixel (image, badgeX + width - 2, 17), glass)) << count;
        EXPECT_TRUE (qvtest::isNear (qvtest::pixel (image, badgeX + width + 2, 17), cvn::windowBg)) << count;
        EXPECT_GT (qvtest::countNear (image, { badgeX, 9, width, 16 }, cvn::textSub, 20), 4) << count;
    }

    // The badge is removed first, so the colour found next can only come from the hover.
    item.badgeCount = -1;
    qvtest::hover (item);
    // The point at 200, 3 is near the row's top right corner, clear of the label.
    EXPECT_TRUE (qvtest::isNear (qvtest::pixel (qvtest::render (item), 200, 3), glass));
    EXPECT_GT (qvtest::countNear (qvtest::render (item), { 37, 0, 150, 34 }, cvn::textSoft, 12), 20);

    // A disabled item (or one under a disabled parent) draws faint and never hovers.
    juce::Component parent;
    parent.addAndMakeVisible (item);
    // Disabling the parent makes the item report itself as disabled, though its own flag is
    // untouched. It was last put in the hover state, so the next check also shows that the
    // highlight goes.
    parent.setEnabled (false);
    const auto disabled = qvtest::render (item);
    EXPECT_TRUE (qvtest::isNear (qvtest::pixel (disabled, 200, 3), cvn::windowBg));
    EXPECT_GT (qvtest::countNear (disabled, { 37, 0, 150, 34 }, cvn::textFaint, 24), 10);
    // This square is the icon's place, 16 px high and centred in the 34 px row, so the icon has to
    // turn faint along with the label.
    EXPECT_GT (qvtest::countNear (disabled, { 12, 9, 16, 16 }, cvn::textFaint, 30), 4);
}

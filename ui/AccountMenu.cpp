/*
 * Lays out and paints a pop-over menu, and hides it on a row click, a press outside the panel or
 * Escape. layoutPanel turns the texts and the anchor into headerHeight and the bounds of the panel
 * and rows. The paint methods rely on those values, so it must run again after a text or the
 * anchor changes. Painting goes in layers: paint draws the shadow, the panel and its rows draw
 * themselves, and paintOverChildren adds the header text and dividers on top.
 */
#include "ui/AccountMenu.h"

#include "ui/Fonts.h"
#include "ui/Palette.h"

namespace
{
// Other numbers below build on this width and must change with it: 238 adds a margin of 8, 246
// adds it on both sides, and the 214 long dividers leave 8 free at each end.
constexpr int panelWidth = 230;
constexpr float panelRadius = 12.0f;

/** The filled parts of an item icon around its centre. */
juce::Path iconPath (int icon, float cx, float cy)
{
    juce::Path filled;

    switch (icon)
    {
        case AccountMenuComponent::ItemButton::sparkle:
        {
            // The corners alternate between tips 7.5 from the centre and inner corners at 2.7 on
            // both axes, which gives a four-pointed star 15 across.
            const float points[][2] = { { 0, -7.5f }, { 2.7f, -2.7f }, { 7.5f, 0 },  { 2.7f, 2.7f },
                                        { 0, 7.5f },  { -2.7f, 2.7f }, { -7.5f, 0 }, { -2.7f, -2.7f } };
            filled.startNewSubPath (cx + points[0][0], cy + points[0][1]);

            for (size_t i = 1; i < std::size (points); ++i)
                filled.lineTo (cx + points[i][0], cy + points[i][1]);

            filled.closeSubPath();
            break;
        }

        case AccountMenuComponent::ItemButton::note:
            filled.addEllipse (cx - 4.2f, cy - 1.5f, 6.0f, 6.0f);
            filled.addRectangle (cx + 0.3f, cy - 5.4f, 1.5f, 6.9f);
            break;

        case AccountMenuComponent::ItemButton::compass:
            filled.startNewSubPath (cx, cy - 3.6f);
            filled.lineTo (cx + 1.95f, cy);
            filled.lineTo (cx, cy + 3.6f);
            filled.lineTo (cx - 1.95f, cy);
            filled.closeSubPath();
            break;

        case AccountMenuComponent::ItemButton::exportIcon:
            filled.addRectangle (cx - 0.75f, cy - 5.7f, 1.5f, 6.3f);
            filled.addRectangle (cx - 5.4f, cy + 4.8f, 10.8f, 1.5f);
            break;

        case AccountMenuComponent::ItemButton::exit:
            filled.addRectangle (cx - 0.9f, cy - 0.75f, 6.6f, 1.5f);
            break;

        default:
            break;
    }

    return filled;
}

void strokePolyline (juce::Graphics& g, float cx, float cy, std::initializer_list<juce::Point<float>> points, float width)
{
    juce::Path path;
    auto first = true;

    for (const auto& p : points)
    {
        if (first)
            path.startNewSubPath (cx + p.x, cy + p.y);
        else
            path.lineTo (cx + p.x, cy + p.y);

        first = false;
    }

    g.strokePath (path, juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void drawItemIcon (juce::Graphics& g, int icon, float cx, float cy)
{
    // The fill and the lines below use the colour the caller has set on g. sparkle and note are
    // complete after this fill.
    g.fillPath (iconPath (icon, cx, cy));

    if (icon == AccountMenuComponent::ItemButton::compass)
        g.drawEllipse (cx - 6.6f, cy - 6.6f, 13.2f, 13.2f, 1.3f);
    else if (icon == AccountMenuComponent::ItemButton::exportIcon)
        strokePolyline (g, cx, cy, { { -3.3f, -1.8f }, { 0, 1.8f }, { 3.3f, -1.8f } }, 1.4f);
    else if (icon == AccountMenuComponent::ItemButton::exit)
    {
        strokePolyline (g, cx, cy, { { -0.6f, -5.4f }, { -5.7f, -5.4f }, { -5.7f, 5.4f }, { -0.6f, 5.4f } }, 1.3f);
        strokePolyline (g, cx, cy, { { 3.6f, -2.7f }, { 6.9f, 0 }, { 3.6f, 2.7f } }, 1.4f);
    }
}
} // namespace

//==============================================================================
void AccountMenuComponent::Panel::paint (juce::Graphics& g)
{
    const auto r = getLocalBounds().toFloat().reduced (0.5f);
    const juce::Rectangle<float> frame (r.getX(), r.getY(), juce::jmax (0.0f, r.getWidth()), juce::jmax (0.0f, r.getHeight()));

    g.setColour (cvn::popupBg);
    g.fillRoundedRectangle (frame, panelRadius);
    g.setColour (cvn::borderStrong);
    g.drawRoundedRectangle (frame, panelRadius, 1.0f);
}

//==============================================================================
AccountMenuComponent::ItemButton::ItemButton (const juce::String& text)
    : juce::Button (text)
{
    setButtonText (text);
}

void AccountMenuComponent::ItemButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    // isEnabled() is false when any parent is disabled too.
    const auto enabled = isEnabled();

    if ((highlighted || down) && enabled)
    {
        g.setColour (cvn::borderSubtle);
        g.fillRoundedRectangle (0.0f, 0.0f, w, h, 9.0f);
    }

    // A row in the panel is 218 wide, so 194 remain between the 12 wide margins. An icon takes a
    // slot of 16 and a gap of 9, which puts the text at 37 with 169 left. In a very narrow row the
    // slot and gap shrink, so the text width cannot turn negative.
    const auto contentWidth = juce::jmax (0.0f, w - 24.0f);
    auto textX = 12.0f;
    auto textWidth = contentWidth;
    const auto colour = enabled ? cvn::textMain : cvn::textFaint;

    if (icon != none)
    {
        const auto slot = juce::jmin (contentWidth, 16.0f);
        const auto boxX = 12.0f + (slot - 15.0f) / 2.0f;
        const auto boxY = (h - 15.0f) / 2.0f;
        g.setColour (colour);
        drawItemIcon (g, icon, boxX + 7.5f, boxY + 7.5f);

        const auto gap = juce::jmin (contentWidth - slot, 9.0f);
        textX = 12.0f + slot + gap;
        textWidth = contentWidth - slot - gap;
    }

    const auto font = enabled ? cvn::uiFont (14.0f, cvn::FontWeight::regular) : cvn::uiFont (12.5f, cvn::FontWeight::regular);
    g.setFont (font);
    g.setColour (enabled ? cvn::textSoft : cvn::textFaint);
    g.drawText (getButtonText(), juce::Rectangle<float> (textX, 0.0f, textWidth, h), juce::Justification::centredLeft, true);

    // The default of -1 means no badge, while 0 is shown. The badge starts 10 after the measured
    // text, so font must be the one the text was drawn with.
    if (badgeCount >= 0)
    {
        const auto count = juce::String (badgeCount);
        const auto badgeFont = cvn::monoFont (11.0f, cvn::FontWeight::regular);
        const juce::Rectangle<float> badge (textX + cvn::textWidth (font, getButtonText()) + 10.0f,
                                            (float) (getHeight() / 2 - 8),
                                            std::ceil (cvn::textWidth (badgeFont, count)) + 14.0f, 16.0f);
        g.setColour (cvn::borderSubtle);
        g.fillRoundedRectangle (badge, 6.0f);
        g.setFont (badgeFont);
        g.setColour (cvn::textSub);
        g.drawText (count, badge, juce::Justification::centred, false);
    }
}

//==============================================================================
AccountMenuComponent::AccountMenuComponent()
{
    setWantsKeyboardFocus (true);
    addAndMakeVisible (panel);

    // Pointers to the callback members are passed, so each function is looked up at click time and
    // may be assigned after construction.
    bindItem (seePlanItem, &AccountMenuComponent::onSeePlan, ItemButton::sparkle);
    bindItem (myTranscriptionsItem, &AccountMenuComponent::onMyTranscriptions, ItemButton::note);
    bindItem (quickTourItem, &AccountMenuComponent::onQuickTour, ItemButton::compass);
    bindItem (exportLogsItem, &AccountMenuComponent::onExportLogs, ItemButton::exportIcon);
    bindItem (logOutItem, &AccountMenuComponent::onLogOut, ItemButton::exit);

    // The version line only shows text.
    versionItem.setEnabled (false);
    panel.addAndMakeVisible (versionItem);
}

void AccountMenuComponent::bindItem (ItemButton& item, std::function<void()> AccountMenuComponent::*callback, int icon)
{
    item.icon = icon;
    item.onClick = [this, callback]
    {
        // Hiding comes first because the action may destroy the menu. A row whose callback is
        // unset still closes it.
        setVisible (false);

        // A copy, so that an action that tears the menu down does not pull the function from under itself.
        if (auto action = this->*callback)
            action();
    };

    panel.addAndMakeVisible (item);
}

void AccountMenuComponent::layoutPanel()
{
    const auto w = getWidth();
    const auto h = getHeight();

    // These sums must match the lines in paintOverChildren: 10 + 14 + 4 + 18 = 46 up to the email,
    // 18 more for a plan, 16 for a renewal text, and 8 to spare. With both texts the header is 88
    // high.
    headerHeight = (planLabel.isEmpty() ? 46 : 64) + (renewalText.isEmpty() ? 0 : 16) + 8;
    // The rows need 5 + 4 * 34 + 26 + 5 + 34 = 206, and 6 above and below make 218.
    const auto panelHeight = headerHeight + 218;

    const auto anchorArea = anchor != nullptr ? getLocalArea (anchor, anchor->getLocalBounds())
                                              : juce::Rectangle<int> (w - 240, 8, 230, 0);
    // Lines up the right edges of panel and anchor but keeps 8 free at the right. With w = 1000,
    // an anchor ending at 990 gives x = 760, while one ending at 998 would give 768 and is held at
    // 762.
    const auto x = anchorArea.getRight() < 238 ? 8 : juce::jmin (juce::jmax (w, 246) - 238, anchorArea.getRight() - panelWidth);
    // Opens 8 below the anchor, or higher where the panel would come too close to the bottom. If
    // the window is too short for it, the limit becomes 16 - 8 = 8, which favours the top of the
    // panel.
    const auto y = juce::jmin (anchorArea.getBottom() + 8, juce::jmax (h - panelHeight, 16) - 8);
    panel.setBounds (x, y, panelWidth, panelHeight);

    auto remaining = juce::jmax (panelHeight - 12, 0) - headerHeight;
    auto itemY = 6 + headerHeight;
    const auto take = [&] (int size)
    {
        const auto taken = juce::jmin (juce::jmax (remaining, 0), size);
        remaining -= taken;
        itemY += taken;
        return taken;
    };

    const auto place = [&] (ItemButton& item, int size)
    {
        // Saved first because take moves itemY, and the order in which call arguments are
        // evaluated is not fixed.
        const auto top = itemY;
        item.setBounds (6, top, juce::jmax (panelWidth - 12, 0), take (size));
    };

    take (5);

    for (auto* item : { &seePlanItem, &myTranscriptionsItem, &quickTourItem, &exportLogsItem })
        place (*item, 34);

    place (versionItem, 26);
    take (5);
    place (logOutItem, 34);
}

void AccountMenuComponent::paint (juce::Graphics& g)
{
    juce::Path card;
    card.addRoundedRectangle (panel.getBounds().toFloat(), panelRadius);
    juce::DropShadow (cvn::overlayScrim, 24, { 0, 10 }).drawForPath (g, card);
}

void AccountMenuComponent::paintOverChildren (juce::Graphics& g)
{
    const auto px = (float) panel.getX();
    const auto py = (float) panel.getY();
    const auto textX = px + 13.0f;
    const auto textWidth = juce::jmax ((float) panel.getWidth() - 26.0f, 0.0f);

    // Hands out the header's height piece by piece. If a text was added without a new layoutPanel
    // call, the lines that no longer fit shrink to nothing and do not run into the rows.
    auto available = (float) headerHeight;
    auto y = py + 6.0f;
    const auto advance = [&] (float size)
    {
        const auto taken = juce::jmin (juce::jmax (available, 0.0f), size);
        available -= taken;
        y += taken;
        return taken;
    };

    const auto line = [&] (const juce::String& text, juce::Colour colour, const juce::Font& font, float size)
    {
        const auto top = y;
        const auto height = advance (size);
        g.setColour (colour);
        g.setFont (font);
        g.drawText (text, juce::Rectangle<float> (textX, top, textWidth, height), juce::Justification::centredLeft, true);
    };

    advance (10.0f);
    line ("SIGNED IN AS", cvn::textFaint, cvn::uiFont (11.0f, cvn::FontWeight::semiBold), 14.0f);
    advance (4.0f);
    line (email, cvn::textMain, cvn::uiFont (13.5f, cvn::FontWeight::medium), 18.0f);

    if (planLabel.isNotEmpty())
        line (planLabel, cvn::textSub, cvn::uiFont (12.0f, cvn::FontWeight::regular), 18.0f);

    if (renewalText.isNotEmpty())
        line (renewalText, cvn::textFaint, cvn::uiFont (11.0f, cvn::FontWeight::regular), 16.0f);

    g.setColour (cvn::borderNormal);
    // The dividers lie in the two 5 high strips that layoutPanel leaves free. Measured from the
    // header height, these cover 6 to 11 and 173 to 178, as 6 + 5 + 136 + 26 = 173.
    g.fillRect (px + 8.0f, py + (float) headerHeight + 8.0f, 214.0f, 1.0f);
    g.fillRect (px + 8.0f, py + (float) headerHeight + 175.0f, 214.0f, 1.0f);
}

void AccountMenuComponent::mouseDown (const juce::MouseEvent&)
{
    // Only presses outside the panel reach the menu itself.
    setVisible (false);
}

bool AccountMenuComponent::keyPressed (const juce::KeyPress& key)
{
    if (key.getKeyCode() == juce::KeyPress::escapeKey && ! key.getModifiers().isAnyModifierKeyDown())
    {
        setVisible (false);
        return true;
    }

    return false;
}

void AccountMenuComponent::resized() { layoutPanel(); }

void AccountMenuComponent::parentSizeChanged()
{
    // A new size leads to resized and so to layoutPanel, which places the panel again.
    if (auto* parent = getParentComponent())
        setBounds (parent->getLocalBounds());
}

/*
 * A button shows the selected instrument and opens a list laid over a host component. The overlay
 * is built on first use and then attached to or detached from the host, so being open simply means
 * having a parent. Choosing a row closes the list, updates the button's selected index and then
 * calls onChange. Button and rows read the same selection and the same list of uncovered apps when
 * they paint, so a change to either needs a repaint to show.
 */
#include "ui/InstrumentPicker.h"

#include "core/Instruments.h"
#include "ui/CardLook.h"
#include "ui/Fonts.h"
#include "ui/InstrumentBadge.h"
#include "ui/Palette.h"
#include "ui/Symbols.h"

namespace
{
constexpr int instrumentCount = (int) qv::kInstruments.size();

bool isCatalogueRow (int row) noexcept
{
    return row >= 0 && row < instrumentCount;
}

/** "🔒 upgrade", right-aligned and vertically centred in the box. */
void drawUpgradeTag (juce::Graphics& g, juce::Rectangle<float> box, float fontHeight)
{
    qv::drawSymbolText (g, juce::String::fromUTF8 (u8"🔒 upgrade"), cvn::uiFont (fontHeight, cvn::FontWeight::regular),
                        cvn::warnAmber, box, juce::Justification::centredRight);
}
} // namespace

//==============================================================================
InstrumentPickerComponent::InstrumentPickerComponent() : juce::Button ("Instrument to transcribe")
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    onClick = [this] { toggleList(); };
}

InstrumentPickerComponent::~InstrumentPickerComponent()
{
    // Detaches the list from its host before deleting it. Its rows refer back to this picker, so
    // they go while the picker's members still exist.
    closeList();
    overlay.reset();
}

int InstrumentPickerComponent::selectedRow() const noexcept
{
    // Leaves the stored value alone. With selected at -1 the button shows row 0, but no row in the
    // list is marked as chosen.
    return isCatalogueRow (selected) ? selected : 0;
}

juce::String InstrumentPickerComponent::selectedAppName() const
{
    return qv::kInstruments[(size_t) selectedRow()].appName;
}

bool InstrumentPickerComponent::isListOpen() const noexcept
{
    return overlay != nullptr && overlay->getParentComponent() != nullptr;
}

void InstrumentPickerComponent::closeList()
{
    if (! isListOpen())
        return;

    // Detaching does not delete the overlay, which the unique_ptr still owns. The repaint turns
    // the chevron back down.
    overlay->getParentComponent()->removeChildComponent (overlay.get());
    repaint();
}

void InstrumentPickerComponent::toggleList()
{
    if (isListOpen())
    {
        closeList();
        return;
    }

    if (overlay == nullptr)
        overlay = std::make_unique<Overlay> (*this);

    auto* host = overlayHost != nullptr ? overlayHost : getTopLevelComponent();

    if (host == nullptr || host == overlay.get())
        return;

    overlay->setVisible (true);
    host->addAndMakeVisible (*overlay);
    // The overlay must already be in the host, because layout converts the button's position into
    // overlay coordinates. Layout is called explicitly since setBounds triggers no resize when the
    // size is unchanged, although the button may have moved.
    overlay->setBounds (host->getLocalBounds());
    overlay->layout();
    overlay->repaintRows();

    // Runs after layout, which sets the row positions. Row 4 sits at y = 200, so the view starts
    // at 152 and part of the row before it stays visible; row 0 is clamped to 0. The check also
    // protects the array index.
    if (isCatalogueRow (selected) && overlay->viewport.getViewedComponent() != nullptr)
        overlay->viewport.setViewPosition (0, juce::jmax (0, overlay->rows[selected]->getY() - 48));

    // Focus brings the Escape key to the overlay, and a component can take it only while showing.
    if (overlay->isShowing())
        overlay->grabKeyboardFocus();

    repaint();
}

void InstrumentPickerComponent::enablementChanged()
{
    juce::Button::enablementChanged();

    // Also covers a disabled parent, since isEnabled takes the parents into account.
    if (! isEnabled())
        closeList();
}

juce::String InstrumentPickerComponent::badgeMark (const juce::String& appName)
{
    return qv::instrumentBadgeMark (appName);
}

void InstrumentPickerComponent::paintBadge (juce::Graphics& g, juce::Rectangle<float> area,
                                            const juce::String& appName, float cornerRadius, float fontHeight)
{
    qv::paintInstrumentBadge (g, area, appName, cornerRadius, fontHeight);
}

void InstrumentPickerComponent::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted,
                                             bool shouldDrawButtonAsDown)
{
    const auto W = juce::jmax (0, getWidth());
    const auto H = juce::jmax (0, getHeight());
    const auto C = juce::jmax (W - 24, 0);
    const auto frame = juce::Rectangle<float> (0.5f, 0.5f, juce::jmax (0.0f, (float) W - 1.0f),
                                               juce::jmax (0.0f, (float) H - 1.0f));

    g.setGradientFill (juce::ColourGradient::vertical (cvn::surfaceHover, 0.5f, cvn::surface, (float) H - 0.5f));
    g.fillRoundedRectangle (frame, 13.0f);

    // Hovering or pressing takes precedence over the accent outline.
    const auto outline = (shouldDrawButtonAsHighlighted || shouldDrawButtonAsDown) ? cvn::borderHover
                         : highlighted                                             ? cvn::accent
                                                                                   : cvn::borderNormal;
    g.setColour (outline);
    g.drawRoundedRectangle (frame, 13.0f, 1.0f);

    const auto appName = selectedAppName();
    const auto badgeSize = juce::jmin (C, 32);
    // The badge keeps its 32 px size even when its slot shrinks, and stays centred on the slot:
    // for a 20 px slot starting at 12, it is drawn from x = 6.
    paintBadge (g, juce::Rectangle<int> (12 - (32 - badgeSize) / 2, (H - 32) / 2, 32, 32).toFloat(), appName, 9.0f,
                14.0f);

    // Hands out the width piece by piece, each capped by what is left, so nothing goes negative.
    // At W = 300, C is 276: badge 32, gap 13 and chevron 18 leave 213 for text from x = 57. An
    // upgrade tag takes 6 + 74 more, leaving 133 for the label.
    auto rest = C - badgeSize;
    const auto gap = juce::jmin (rest, 13);
    rest -= gap;
    const auto chevronSlot = juce::jmin (rest, 18);
    rest -= chevronSlot;
    const auto textX = 12 + badgeSize + gap;

    const auto cx = 12.0f + (float) (C - chevronSlot) + (float) chevronSlot / 2.0f;
    const auto cy = (float) (H / 2);
    // Flips the chevron vertically: its tip is below the centre when closed and above it when
    // open.
    const auto d = isListOpen() ? -1.0f : 1.0f;
    juce::Path chevron;
    chevron.startNewSubPath (cx - 4.5f, cy - 2.5f * d);
    chevron.lineTo (cx, cy + 2.5f * d);
    chevron.lineTo (cx + 4.5f, cy - 2.5f * d);
    g.setColour (cvn::iconMuted);
    g.strokePath (chevron, juce::PathStrokeType (1.6f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

    if (uncoveredApps.contains (appName))
    {
        rest -= juce::jmin (rest, 6);
        const auto tagWidth = juce::jmin (rest, 74);
        rest -= tagWidth;
        // The tag follows the label's space, and the 6 px taken first separate it from the
        // chevron.
        drawUpgradeTag (g, juce::Rectangle<int> (textX + rest, 0, tagWidth, H).toFloat(), 12.0f);
    }

    g.setColour (cvn::textMain);
    g.setFont (cvn::uiFont (16.0f, cvn::FontWeight::semiBold));
    g.drawText (qv::instrumentLabel (appName), juce::Rectangle<int> (textX, 0, rest, H),
                juce::Justification::centredLeft, true);
}

//==============================================================================
void InstrumentPickerComponent::Overlay::Panel::paint (juce::Graphics& g)
{
    const auto frame = juce::Rectangle<float> (0.5f, 0.5f, juce::jmax (0.0f, (float) getWidth() - 1.0f),
                                               juce::jmax (0.0f, (float) getHeight() - 1.0f));
    qv::fillAndOutline (g, frame, 13.0f, cvn::popupBg, cvn::borderStrong);
}

// The index goes into the catalogue unchecked, so it must be a valid row; the overlay's
// constructor loop ensures that.
InstrumentPickerComponent::Overlay::Row::Row (InstrumentPickerComponent& ownerPicker, int rowIndex)
    : juce::Button (qv::kInstruments[(size_t) rowIndex].label), picker (ownerPicker), index (rowIndex)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    onClick = [this] { choose(); };
}

void InstrumentPickerComponent::Overlay::Row::parentHierarchyChanged()
{
    juce::Button::parentHierarchyChanged();

    // A click closes the list before the pressed look it flashed is painted. A button lets go of
    // that flash, and stops the 100 ms timer that waits for it, only when it paints again or its
    // own visibility changes: without this, a closed list kept the timer of its last clicked row
    // waking the window ten times a second until it was opened again.
    if (! isShowing())
        juce::Button::visibilityChanged();
}

void InstrumentPickerComponent::Overlay::Row::choose()
{
    // The list closes first; this row stays alive because the picker keeps the list.
    picker.closeList();

    // Choosing the current row again just closes the list, without calling onChange.
    if (index == picker.selected)
        return;

    picker.selected = juce::jlimit (0, instrumentCount - 1, index);
    picker.repaint();

    if (picker.overlay != nullptr)
        picker.overlay->repaintRows();

    // Called last, so the handler finds the list closed and the new selection in place.
    if (picker.onChange)
        picker.onChange();
}

void InstrumentPickerComponent::Overlay::Row::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted,
                                                           bool)
{
    const auto W = getWidth();
    const auto H = getHeight();
    const auto chosen = index == picker.selected;
    const auto appName = juce::String (qv::kInstruments[(size_t) index].appName);

    if (chosen || shouldDrawButtonAsHighlighted)
    {
        // Hover uses a slightly stronger tint than selection, and wins when a row is both.
        g.setColour (cvn::indigo.withAlpha ((juce::uint8) (shouldDrawButtonAsHighlighted ? 0x29 : 0x24)));
        g.fillRoundedRectangle (getLocalBounds().toFloat(), 10.0f);
    }

    const auto innerWidth = juce::jmax (0, W - 22);
    const auto badgeSize = juce::jmin (28, innerWidth);
    paintBadge (g, juce::Rectangle<int> (11 - (28 - badgeSize) / 2, (H - 28) / 2, 28, 28).toFloat(), appName, 8.0f,
                13.0f);

    // Space is reserved from the right: check mark, then tag, then label. At W = 300 the label
    // starts at 51 with 238 px available. A check takes 16 + 4 and a tag 68 + 6, leaving 144; the
    // tag then spans 201 to 269 and the check 273 to 289.
    auto rest = innerWidth - badgeSize;
    const auto gap = juce::jmin (12, rest);
    rest -= gap;
    const auto labelX = 11 + badgeSize + gap;

    if (chosen)
    {
        const auto checkWidth = juce::jmin (16, rest);
        qv::drawSymbol (g,
                        juce::Rectangle<int> (11 + innerWidth - checkWidth, 0, checkWidth, H)
                            .toFloat()
                            .withSizeKeepingCentre ((float) checkWidth, 14.0f),
                        qv::Symbol::check, cvn::mint);
        rest -= checkWidth;
        rest -= juce::jmin (4, rest);
    }

    if (picker.uncoveredApps.contains (appName))
    {
        const auto tagWidth = juce::jmin (68, rest);
        drawUpgradeTag (g, juce::Rectangle<int> (labelX + rest - tagWidth, 0, tagWidth, H).toFloat(), 11.0f);
        rest -= tagWidth;
        rest -= juce::jmin (6, rest);
    }

    g.setColour (cvn::textMain);
    g.setFont (cvn::uiFont (14.0f, cvn::FontWeight::medium));
    g.drawText (getButtonText(), juce::Rectangle<int> (labelX, 0, rest, H), juce::Justification::centredLeft, true);
}

//==============================================================================
InstrumentPickerComponent::Overlay::Overlay (InstrumentPickerComponent& ownerPicker) : picker (ownerPicker)
{
    setWantsKeyboardFocus (true);
    addAndMakeVisible (panel);
    panel.addAndMakeVisible (viewport);
    // The false flag leaves ownership of the content with this class, where it is a plain member.
    // The rows belong to the OwnedArray, not to the content that shows them.
    viewport.setViewedComponent (&content, false);
    viewport.setScrollBarsShown (true, false);

    for (int i = 0; i < instrumentCount; ++i)
        content.addAndMakeVisible (rows.add (new Row (picker, i)));
}

InstrumentPickerComponent::Overlay::~Overlay()
{
    // The content is declared after the viewport and so is destroyed before it; detach it first.
    viewport.setViewedComponent (nullptr, false);
}

void InstrumentPickerComponent::Overlay::layout()
{
    const auto a = getLocalArea (&picker, picker.getLocalBounds());
    // The last row has no 2 px gap below it, so eleven rows need 550 - 2 = 548.
    const auto contentHeight = rowPitch * rows.size() - 2;
    const auto maxHeight = juce::jmin (contentHeight, 318) + 12;
    // The 14 covers the 6 px gap under the button and the 8 px margin at the host's bottom.
    const auto room = getHeight() - a.getHeight() - a.getY() - 14;
    const auto panelHeight = juce::jmax (60, juce::jmin (room, maxHeight));
    const auto top = juce::jmax (0, getHeight() - panelHeight - 8);
    const auto below = a.getBottom() + 6;

    // With the button at y = 100, 60 high, in a 600 px host, eleven rows give a 330 px panel at y
    // = 166. In a 200 px host the room is 26, so the 60 px minimum applies and the panel moves up
    // to 132, over the button.
    panel.setBounds (a.getX(), juce::jmin (top, below), a.getWidth(), panelHeight);
    viewport.setBounds (6, 6, juce::jmax (0, panel.getWidth() - 12), juce::jmax (0, panelHeight - 12));

    // When the rows do not all fit, they are narrowed so that their right-hand marks stay clear of
    // the scroll bar.
    const auto scrollBar = contentHeight > viewport.getHeight() ? viewport.getScrollBarThickness() : 0;
    content.setSize (viewport.getWidth(), contentHeight);

    for (int i = 0; i < rows.size(); ++i)
        rows[i]->setBounds (0, rowPitch * i, viewport.getWidth() - scrollBar, rowHeight);
}

void InstrumentPickerComponent::Overlay::repaintRows()
{
    for (auto* row : rows)
        row->repaint();
}

void InstrumentPickerComponent::Overlay::mouseDown (const juce::MouseEvent& event)
{
    // Where the overlay covers the button, a press there lands here and closes the list, without
    // also reaching the button and opening it again.
    if (! panel.getBounds().contains (event.getEventRelativeTo (this).getPosition()))
        picker.closeList();
}

void InstrumentPickerComponent::Overlay::paint (juce::Graphics& g)
{
    juce::Path shape;
    shape.addRoundedRectangle (panel.getBounds().toFloat(), 13.0f);
    // Drawn by the overlay because a panel's own painting is clipped to its bounds, which would
    // cut off the shadow.
    juce::DropShadow (cvn::overlayScrim, 24, { 0, 10 }).drawForPath (g, shape);
}

bool InstrumentPickerComponent::Overlay::keyPressed (const juce::KeyPress& key)
{
    // Returning false lets other keys, and Escape with a modifier, pass on to the parent.
    if (key.getKeyCode() != juce::KeyPress::escapeKey || key.getModifiers().isAnyModifierKeyDown())
        return false;

    picker.closeList();
    return true;
}

void InstrumentPickerComponent::Overlay::resized()
{
    layout();
}

void InstrumentPickerComponent::Overlay::parentSizeChanged()
{
    // Keeps covering the host when it changes size; the new bounds lead through resized to a fresh
    // layout.
    if (auto* parent = getParentComponent())
        setBounds (parent->getLocalBounds());
}

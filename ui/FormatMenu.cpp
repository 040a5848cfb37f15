/*
 * Places, paints and hit-tests a pop-up panel inside a component that covers a larger area.
 * resized() computes panelBounds from the anchor and the number of rows, and painting, rowAt() and
 * spinnerBox() all measure from it, so it must run again after either changes. Mouse input goes
 * through rowAt() to the hover highlight or to onPick, which leaves the menu open. Timer ticks
 * advance one angle shared by the busy rows and repaint only their spinners.
 */
#include "ui/FormatMenu.h"

#include "ui/Fonts.h"
#include "ui/Palette.h"

FormatMenuComponent::FormatMenuComponent()
{
    setVisible (false);
    // Escape reaches keyPressed() only while the menu or a child of it has the keyboard focus.
    setWantsKeyboardFocus (true);
}

FormatMenuComponent::~FormatMenuComponent() { stopTimer(); }

//==============================================================================
void FormatMenuComponent::resized()
{
    const auto W = getWidth();
    const auto H = getHeight();
    const auto ph = panelHeightFor ((int) rows.size());
    int x, y;

    if (anchor.getWidth() > 0 && anchor.getHeight() > 0)
    {
        // Aligns the panel's right edge with the anchor's, keeping 8 px from the sides. In a width
        // of 800 an anchor ending at 780 gives x = 460; one ending at 798 would give 478 and is
        // held at 472.
        x = anchor.getRight() < panelWidth + 8
                ? 8
                : std::min (std::max (W, panelWidth + 16) - (panelWidth + 8), anchor.getRight() - panelWidth);
        // Opens above the anchor if at least 8 px stay free over the panel, otherwise below it.
        // Five rows make 320 px: an anchor at y = 540 puts the panel at 210, while one at 300
        // sends it below.
        y = anchor.getY() - ph > 17 ? anchor.getY() - ph - 10 : std::min (anchor.getBottom() + 10, H - ph - 8);
    }
    else
    {
        x = (W - panelWidth) / 2;
        y = (H - ph) / 2;
    }

    panelBounds = {x, y, panelWidth, ph};
}

int FormatMenuComponent::rowAt (juce::Point<int> point) const
{
    const auto px = panelBounds.getX();
    const auto firstRowY = panelBounds.getY() + 33;

    // Points above the first row must be rejected before the division, which truncates towards
    // zero and would turn -10 / 56 into row 0.
    if (point.x < px + 7 || point.x >= px + 313 || point.y < firstRowY)
        return -1;

    const auto index = (point.y - firstRowY) / rowHeight;
    // The panel ends 7 px below the last row; a point there gives an index equal to the row count,
    // hence -1.
    return index < (int) rows.size() ? index : -1;
}

// Must match the ring in paintRow(): its 14 px circle at offset 285, 21 with a 2 px stroke covers
// 16 px from 284, 20.
juce::Rectangle<int> FormatMenuComponent::spinnerBox (int row) const
{
    // The 16 px glyph box plus a pixel of anti-aliasing around it.
    return juce::Rectangle<int> (panelBounds.getX() + 284, panelBounds.getY() + 33 + rowHeight * row + 20, 16, 16)
        .expanded (1);
}

//==============================================================================
void FormatMenuComponent::mouseMove (const juce::MouseEvent& e)
{
    const auto row = rowAt (e.getPosition());

    // Moves within one row change nothing, and a repaint here redraws the whole menu with the
    // editor beneath it.
    if (row == hoveredRow)
        return;

    hoveredRow = row;
    repaint();
}

void FormatMenuComponent::mouseExit (const juce::MouseEvent&)
{
    if (hoveredRow == -1)
        return;

    hoveredRow = -1;
    repaint();
}

void FormatMenuComponent::mouseDown (const juce::MouseEvent& e)
{
    if (!panelBounds.contains (e.getPosition()))
    {
        close();
        return;
    }

    const auto row = rowAt (e.getPosition());

    // The heading and the panel's margins belong to no row, so a click there neither picks nor
    // closes.
    if (row >= 0 && onPick != nullptr)
        onPick (rows[(size_t) row].format);
}

bool FormatMenuComponent::keyPressed (const juce::KeyPress& key)
{
    // Other keys, and Escape with a modifier, are left unhandled for the parent components.
    if (key.getKeyCode() != juce::KeyPress::escapeKey || key.getModifiers().isAnyModifierKeyDown())
        return false;

    close();
    return true;
}

// Rows, hover and angle keep their values, so reopening with a busy row needs the timer started
// again.
void FormatMenuComponent::close()
{
    setVisible (false);
    stopTimer();
}

// Mirrors the choices of paint() and paintRow(), including status in place of detail, and has to
// change with them.
juce::StringArray FormatMenuComponent::paintedTexts() const
{
    if (rows.empty())
        return {};

    juce::StringArray texts{"DOWNLOAD FORMAT"};

    for (const auto& row : rows)
        texts.addArray ({row.badge, row.label, row.status.isNotEmpty() ? row.status : row.detail});

    texts.removeEmptyStrings();
    return texts;
}

void FormatMenuComponent::timerCallback()
{
    spinnerAngle += 0.28f;

    // Keeps the angle within one turn: 6.16 + 0.28 = 6.44 wraps to about 0.16. A turn takes about
    // 22 ticks.
    if (spinnerAngle > juce::MathConstants<float>::twoPi)
        spinnerAngle -= juce::MathConstants<float>::twoPi;

    // Only the spinners move; repainting the whole editor-sized menu would redraw the editor too.
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].busy)
            repaint (spinnerBox ((int) i));
}

//==============================================================================
void FormatMenuComponent::paint (juce::Graphics& g)
{
    if (rows.empty())
        return;

    const auto panel = panelBounds.toFloat();
    juce::Path shape;
    shape.addRoundedRectangle (panel, 15.0f);
    // Drawn before the panel so the fill covers its middle. It spills past panelBounds, so
    // repainting only the panel would miss part of it.
    juce::DropShadow (juce::Colours::black.withAlpha ((juce::uint8) 0x8C), 34, {0, 18}).drawForPath (g, shape);

    g.setColour (cvn::popupBg);
    g.fillPath (shape);
    g.setColour (cvn::borderStrong);
    // Half a pixel inwards puts the 1 px line on whole pixels inside the fill.
    g.drawRoundedRectangle (panel.reduced (0.5f), 15.0f, 1.0f);

    const auto px = panel.getX();
    const auto py = panel.getY();
    g.setColour (cvn::textFaint);
    g.setFont (cvn::uiFont (11.0f, cvn::FontWeight::semiBold));
    g.drawText ("DOWNLOAD FORMAT",
                juce::Rectangle<float> (px + 12.0f, py + 7.0f, std::max (panel.getWidth() - 24.0f, 0.0f), 26.0f),
                juce::Justification::centredLeft, true);

    for (int i = 0; i < (int) rows.size(); ++i)
        paintRow (g, i, px, py + 33.0f + (float) (rowHeight * i));
}

// t is the top of the row; the offsets below are relative to it and to the panel's left edge px.
void FormatMenuComponent::paintRow (juce::Graphics& g, int index, float px, float t) const
{
    const auto& row = rows[(size_t) index];

    if (index == hoveredRow)
    {
        g.setColour (cvn::indigo.withAlpha ((juce::uint8) 0x29));
        // Leaves 3 px free above and below within the 56 px row, and sits 2 px inside the
        // clickable band on each side.
        g.fillRoundedRectangle (px + 9.0f, t + 3.0f, 302.0f, 50.0f, 11.0f);
    }

    const juce::Rectangle<float> badgeBox{px + 19.0f, t + 11.0f, 34.0f, 34.0f};
    g.setColour (row.direct ? cvn::mint.withAlpha ((juce::uint8) 0x29) : cvn::indigo.withAlpha ((juce::uint8) 0x33));
    g.fillRoundedRectangle (badgeBox, 9.0f);
    g.setColour (row.direct ? cvn::formatPillMint : cvn::previewBadgeText);
    g.setFont (cvn::monoFont (10.5f, cvn::FontWeight::semiBold));
    g.drawText (row.badge, badgeBox, juce::Justification::centred, true);

    g.setColour (cvn::textMain);
    g.setFont (cvn::uiFont (14.5f, cvn::FontWeight::semiBold));
    // The label sits on the bottom of its box and the line below hangs from the top of its own, so
    // the pair stays together mid-row. Both end at 283, just short of the glyph box.
    g.drawText (row.label, juce::Rectangle<float> (px + 65.0f, t, 218.0f, 30.0f), juce::Justification::bottomLeft,
                true);

    // A failed row without a status shows its ordinary detail, so it keeps the muted colour.
    g.setColour (row.failed && row.status.isNotEmpty() ? cvn::errorText : cvn::iconMuted);
    g.setFont (cvn::uiFont (12.0f, cvn::FontWeight::regular));
    g.drawText (row.status.isNotEmpty() ? row.status : row.detail,
                juce::Rectangle<float> (px + 65.0f, t + 31.0f, 218.0f, 26.0f), juce::Justification::topLeft, true);

    const juce::PathStrokeType roundStroke (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    if (row.busy)
    {
        g.setColour (cvn::indigo.withAlpha ((juce::uint8) 0x4C));
        g.drawEllipse (px + 285.0f, t + 21.0f, 14.0f, 14.0f, 2.0f);

        juce::Path arc;
        // An arc of 2.19911 radians, about 126 degrees or 35% of the ring, on the same centre as
        // the faint circle.
        arc.addCentredArc (px + 292.0f, t + 28.0f, 7.0f, 7.0f, 0.0f, spinnerAngle, spinnerAngle + 2.19911f, true);
        g.setColour (cvn::spinnerArc);
        g.strokePath (arc, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        return;
    }

    // The download arrow fills the same 14 px square as the spinner it alternates with: shaft,
    // head, then the base line.
    const auto ox = px + 285.0f;
    const auto oy = t + 21.0f;
    juce::Path glyph;
    glyph.startNewSubPath (ox + 7.0f, oy);
    glyph.lineTo (ox + 7.0f, oy + 8.68f);
    glyph.startNewSubPath (ox + 3.0f, oy + 5.88f);
    glyph.lineTo (ox + 7.0f, oy + 8.68f);
    glyph.lineTo (ox + 11.0f, oy + 5.88f);
    glyph.startNewSubPath (ox, oy + 14.0f);
    glyph.lineTo (ox + 14.0f, oy + 14.0f);
    g.setColour (cvn::textSub);
    g.strokePath (glyph, roundStroke);
}

/*
 * Displays one pending input and lets its title be edited in place. setPending() copies the title
 * and turns the measured facts into a detail line, and paint() draws from that stored state. The
 * renaming flag steers both layout and painting: openRename() and closeRename() flip it first and
 * then call resized() and repaint(), so the two agree. Save and Return go through commitRename(),
 * which hands the new title to onRename, while Escape goes straight to closeRename() and drops the
 * typed text.
 */
#include "ui/LoadedCard.h"

#include "ui/CardLook.h"
#include "ui/CvnLookAndFeel.h"
#include "ui/Fonts.h"
#include "ui/Palette.h"

#include <cmath>

namespace
{
// Longer than any recording we take; beyond it a probed length is not believable.
constexpr double longestBelievableSeconds = 100.0 * 3600.0;

juce::String kilohertzText (double sampleRate)
{
    const auto k = sampleRate / 1000.0;

    // Within 0.05 of a whole number the decimal is dropped: 48000 gives "48" and 11025 gives "11",
    // while 44100 is 0.1 away from 44 and falls through to "44.1".
    if (std::abs (k - std::round (k)) < 0.05)
        return juce::String ((juce::int64) std::round (k));

    return juce::String (k, 1);
}

juce::String channelsText (int channels)
{
    if (channels == 1)
        return "mono";

    if (channels == 2)
        return "stereo";

    return juce::String (channels) + " ch";
}
} // namespace

//==============================================================================
LoadedCardComponent::TitleButton::TitleButton() : juce::Button ("Rename") {}

void LoadedCardComponent::TitleButton::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted,
                                                    bool shouldDrawButtonAsDown)
{
    const auto w = getWidth();
    const auto h = getHeight();

    if (shouldDrawButtonAsHighlighted || shouldDrawButtonAsDown)
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x0D));
        g.fillRoundedRectangle (getLocalBounds().toFloat(), 8.0f);
    }

    const auto font = cvn::uiFont (14.5f, cvn::FontWeight::semiBold);
    const auto a = juce::jmax (w - 12, 0);
    // The 20 px held back are the 7 px gap and the 13 px pencil, so a long title is shortened with
    // an ellipsis before it can push the pencil out. At the 60 px minimum width set by resized(),
    // a is 48 and the text gets at most 28.
    const auto textWidth = juce::jmin (a - 20, (int) std::ceil (cvn::textWidth (font, text)));
    g.setColour (cvn::textMain);
    g.setFont (font);
    g.drawText (text, juce::Rectangle<int> (6, 0, textWidth, h), juce::Justification::centredLeft, true);

    const auto gap = juce::jmin (a - textWidth, 7);
    const auto slotWidth = juce::jmin (a - textWidth - gap, 13);
    const auto box = juce::Rectangle<float> ((float) (6 + textWidth + gap), 0.0f, (float) slotWidth, (float) h)
                         .withSizeKeepingCentre (13.0f, 13.0f);

    juce::Path pencil;
    // Two sub-paths: an open stroke for the line under the pencil, then the closed outline of the
    // pencil itself. Offsets are relative to the 13 px box, so the icon moves with the end of the
    // text.
    pencil.startNewSubPath (box.getX() + 1.04f, box.getY() + 12.22f);
    pencil.lineTo (box.getX() + 7.8f, box.getY() + 12.22f);
    pencil.startNewSubPath (box.getX() + 8.06f, box.getY() + 1.04f);
    pencil.lineTo (box.getX() + 11.96f, box.getY() + 4.94f);
    pencil.lineTo (box.getX() + 3.9f, box.getY() + 11.18f);
    pencil.lineTo (box.getX() + 0.26f, box.getY() + 12.74f);
    pencil.lineTo (box.getX() + 1.82f, box.getY() + 9.1f);
    pencil.closeSubPath();
    g.setColour (cvn::textFaint);
    g.strokePath (pencil, juce::PathStrokeType (1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

LoadedCardComponent::SaveButton::SaveButton() : juce::Button ("Save") {}

void LoadedCardComponent::SaveButton::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted,
                                                   bool shouldDrawButtonAsDown)
{
    const auto area = getLocalBounds().toFloat();
    g.setGradientFill (juce::ColourGradient::vertical (cvn::accent, 0.0f, cvn::brandDark, area.getHeight()));
    g.fillRoundedRectangle (area, 8.0f);

    if (shouldDrawButtonAsHighlighted || shouldDrawButtonAsDown)
    {
        g.setColour (juce::Colour (0x17FFFFFFu));
        g.fillRoundedRectangle (area, 8.0f);
    }

    g.setColour (cvn::ctaText);
    g.setFont (cvn::uiFont (12.5f, cvn::FontWeight::semiBold));
    g.drawText ("Save", area, juce::Justification::centred, true);
}

LoadedCardComponent::ClearButton::ClearButton() : juce::Button ("Remove file") {}

void LoadedCardComponent::ClearButton::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted,
                                                    bool shouldDrawButtonAsDown)
{
    const auto lit = shouldDrawButtonAsHighlighted || shouldDrawButtonAsDown;
    // A 1 px stroke is centred on its path, so the half-pixel inset keeps the outline inside the
    // button: at 30 px wide the frame runs from 0.5 to 29.5 and the stroke covers whole pixels.
    const auto frame = juce::Rectangle<float> (0.5f, 0.5f, juce::jmax (0.0f, (float) getWidth() - 1.0f),
                                               juce::jmax (0.0f, (float) getHeight() - 1.0f));
    g.setColour (lit ? cvn::borderHover : cvn::borderNormal);
    g.drawRoundedRectangle (frame, 8.0f, 1.0f);

    const auto c = frame.getCentre();
    juce::Path cross;
    cross.startNewSubPath (c.x - 4.5f, c.y - 4.5f);
    cross.lineTo (c.x + 4.5f, c.y + 4.5f);
    cross.startNewSubPath (c.x + 4.5f, c.y - 4.5f);
    cross.lineTo (c.x - 4.5f, c.y + 4.5f);
    g.setColour (lit ? cvn::textMain : cvn::iconMuted);
    g.strokePath (cross, juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

//==============================================================================
LoadedCardComponent::LoadedCardComponent()
{
    titleButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    titleButton.setTooltip (juce::String::fromUTF8 (u8"Rename — easier to find later"));
    saveButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);

    clearButton.onClick = [this]
    {
        // Calling an empty std::function throws, hence the test. It is made at click time, so
        // onClear may be assigned after construction.
        if (onClear)
            onClear();
    };
    addAndMakeVisible (clearButton);

    titleButton.onClick = [this] { openRename(); };
    addAndMakeVisible (titleButton);

    renameEditor.setFont (cvn::uiFont (14.0f, cvn::FontWeight::semiBold));
    // The editor's own background and outlines are made invisible because paint() draws the
    // rounded field behind it.
    renameEditor.setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    renameEditor.setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    renameEditor.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    renameEditor.setColour (juce::TextEditor::textColourId, cvn::textMain);
    renameEditor.setColour (juce::TextEditor::highlightColourId, cvn::accent.withAlpha ((juce::uint8) 0x59));
    // In line with the title it replaces.
    CvnLookAndFeel::centreTextField (renameEditor, 9);
    renameEditor.setBorder ({});
    renameEditor.onReturnKey = [this] { commitRename(); };
    renameEditor.onEscapeKey = [this] { closeRename(); };
    // Added hidden, as is the Save button below; openRename() shows both.
    addChildComponent (renameEditor);

    saveButton.onClick = [this] { commitRename(); };
    addChildComponent (saveButton);

    // The pattern is computed once here; paint() just scales the stored heights to the space it
    // has.
    makeWaveform (waveHeights, waveAlphas);
}

LoadedCardComponent::~LoadedCardComponent() = default;

void LoadedCardComponent::makeWaveform (std::array<float, waveBars>& heights, std::array<float, waveBars>& alphas)
{
    // Unsigned: r × 9301 passes the range of a signed 32-bit int at bar 15.
    juce::uint32 r = 42;

    for (int i = 0; i < waveBars; ++i)
    {
        const auto s = std::abs (std::sin (0.5f * (float) i));
        // The fixed seed makes the sequence the same for every card. r stays below 233280, so the
        // largest intermediate value is about 2.17 billion, which fits in 32 unsigned bits without
        // wrapping.
        r = (r * 9301u + 49297u) % 233280u;
        // k lies between 0.5 and 1 and s between 0 and 1, so heights run from 0.14 to about 0.84
        // and alphas from 0.35 to about 0.85. Bar 0 has s = 0 and therefore gets exactly the two
        // minimums.
        const auto k = 0.5f + 0.5f * (float) r / 233280.0f;
        heights[(size_t) i] = 0.14f + 0.7f * s * k;
        alphas[(size_t) i] = 0.35f + 0.5f * s * k;
    }
}

juce::String LoadedCardComponent::detailLineFor (const qv::PendingInput& pending)
{
    if (! pending.probedOk)
        return {};

    juce::StringArray parts;
    const auto seconds = pending.durationSeconds;

    // The range test comes before the cast because converting a NaN, an infinity or a huge double
    // to an integer is undefined. The cast drops the fraction, so 187.9 seconds counts as 187.
    if (std::isfinite (seconds) && seconds >= 0.0 && seconds <= longestBelievableSeconds)
        parts.add (qv::formatMinutesSeconds ((juce::int64) seconds));

    // A link has no rate or channels of its own: its line is the duration alone.
    if (std::isfinite (pending.sampleRate) && pending.sampleRate > 0.0 && pending.numChannels > 0)
    {
        parts.add (kilohertzText (pending.sampleRate) + " kHz");
        parts.add (channelsText (pending.numChannels));
    }

    // The separator goes between parts, so a lone duration has no trailing dot and no parts at all
    // give an empty string.
    return parts.joinIntoString (juce::String::fromUTF8 (u8" · "));
}

void LoadedCardComponent::setPending (const qv::PendingInput& pending)
{
    title = pending.title;
    titleButton.text = title;
    detailLine = detailLineFor (pending);

    // closeRename() leaves title alone, so the new input's title survives and the half-typed text
    // is discarded. The layout doesn't depend on the title, so no resized() is needed when no
    // rename is open.
    if (renaming)
        closeRename();

    titleButton.repaint();
    repaint();
}

void LoadedCardComponent::openRename()
{
    // Must be set before resized(), which gives the editor and the Save button their bounds only
    // while this is true.
    renaming = true;
    titleButton.setVisible (false);
    // The title is reduced to a single line and cut to the length limit before editing. The false
    // suppresses the editor's change notification.
    renameEditor.setText (qv::singleLineText (title).substring (0, qv::maxSingleLineLength), false);
    renameEditor.setVisible (true);
    saveButton.setVisible (true);
    resized();
    repaint();
    // Comes after setVisible(), since a hidden component can't take the keyboard focus. Selecting
    // everything then lets the first keystroke replace the old title.
    renameEditor.grabKeyboardFocus();
    renameEditor.selectAll();
}

void LoadedCardComponent::commitRename()
{
    const auto newTitle = renameEditor.getText().trim();

    if (newTitle.isNotEmpty())
    {
        // Both copies are updated before the callback, so an onRename handler that reads the card
        // sees the new title.
        title = newTitle;
        titleButton.text = newTitle;

        if (onRename)
            onRename (newTitle);
    }

    // Runs after onRename returns, so the handler must leave this card alive. If the handler calls
    // setPending(), the rename is already closed by now and closing it again just repeats the same
    // settings.
    closeRename();
}

void LoadedCardComponent::closeRename()
{
    // Cleared before resized() and repaint(), so that the title button is laid out and the detail
    // line is drawn again in place of the field.
    renaming = false;
    renameEditor.setVisible (false);
    saveButton.setVisible (false);
    titleButton.setVisible (true);
    titleButton.repaint();
    resized();
    repaint();
}

void LoadedCardComponent::resized()
{
    const auto w = getWidth();
    // The floor of 170 keeps the title button at least 60 px wide on a very narrow card. The
    // remove button uses the real width instead, so it stays at the right edge.
    const auto a = juce::jmax (w, 170);

    clearButton.setBounds (w - 44, 14, 30, 30);
    // On a 400 px card this spans 58 to 348, ending 8 px before the remove button at 356.
    titleButton.setBounds (58, 9, a - 110, 24);

    if (renaming)
    {
        // Save and the editor share the title's span: at 400 px the editor covers 58 to 286 and
        // Save 294 to 348. With the 170 floor the editor's width would be -2, hence the clamp to
        // 0.
        saveButton.setBounds (a - 106, 9, 54, 24);
        renameEditor.setBounds (58, 9, juce::jmax (a - 172, 0), 24);
    }
}

void LoadedCardComponent::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    // The file row takes up to 58 px; whatever height is left goes to the card beneath it.
    const auto rowHeight = juce::jmin (h, 58.0f);

    const auto row = juce::Rectangle<float> (0.5f, 0.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (rowHeight - 1.0f, 0.0f));
    g.setColour (cvn::surface);
    g.fillRoundedRectangle (row, 12.0f);
    g.setColour (cvn::borderNormal);
    g.drawRoundedRectangle (row, 12.0f, 1.0f);

    const auto inner = juce::Rectangle<float> (14.0f, 12.0f, juce::jmax (0.0f, w - 28.0f), juce::jmax (0.0f, rowHeight - 24.0f));
    // The badge keeps its 34 px size and is centred on the room there is. At full row height it
    // sits at y = 12; with a height of 40 the inner height is 16 and y becomes 3, so it overhangs
    // evenly instead of shrinking.
    const auto badge = juce::Rectangle<float> (14.0f + (juce::jmin (inner.getWidth(), 34.0f) - 34.0f) / 2.0f,
                                               12.0f + (inner.getHeight() - 34.0f) / 2.0f, 34.0f, 34.0f);
    g.setGradientFill (juce::ColourGradient (cvn::notePalette[1], badge.getTopLeft(), cvn::notePalette[2],
                                             badge.getBottomRight(), false));
    g.fillRoundedRectangle (badge, 9.0f);

    g.setColour (cvn::ctaText);
    // Each pair is an x offset and a height. The bars stand on a common baseline 24.5 px below the
    // badge's top, so the tallest spans 9.5 to 24.5 and is centred on the badge.
    const std::pair<float, float> bars[] = { { 10.0f, 9.0f }, { 14.0f, 15.0f }, { 18.0f, 6.0f }, { 22.0f, 12.0f } };

    for (const auto& [x, height] : bars)
        g.fillRoundedRectangle (badge.getX() + x, badge.getY() + 24.5f - height, 2.0f, height, 1.0f);

    if (renaming)
    {
        // Children paint after their parent, so the transparent editor's text lands on top of this
        // field. The bounds come from the last resized().
        const auto field = renameEditor.getBounds().toFloat();
        g.setColour (cvn::rollBg);
        g.fillRoundedRectangle (field, 8.0f);
        g.setColour (cvn::accent.withAlpha ((juce::uint8) 0x99));
        g.drawRoundedRectangle (field.reduced (0.5f), 8.0f, 1.0f);
    }
    else
    {
        auto area = inner;
        // Clears the 34 px badge plus a 12 px gap on the left, and the 30 px remove button plus 8
        // on the right. Taking 55% off the top then puts the details under the title.
        area.removeFromLeft (juce::jmin (area.getWidth(), 46.0f));
        area.removeFromRight (juce::jmin (area.getWidth(), 38.0f));
        area.removeFromTop (area.getHeight() * 0.55f);
        g.setColour (cvn::textFaint);
        g.setFont (cvn::monoFont (12.0f, cvn::FontWeight::regular));
        g.drawText (detailLine, area, juce::Justification::topLeft, true);
    }

    if (compact)
        return;

    const auto rest = h - rowHeight;
    // From here each piece takes what is left up to its full size, so a low card loses its lower
    // parts first and no height goes negative. A height of 240 leaves 182 below the row: a 14 px
    // gap and a 168 px body starting at y2 = 72.
    const auto gap = juce::jmin (rest, 14.0f);
    const auto y2 = rowHeight + gap;
    const auto bodyHeight = rest - gap;
    const auto body = juce::Rectangle<float> (1.0f, y2 + 1.0f, juce::jmax (w - 2.0f, 0.0f), juce::jmax (bodyHeight - 2.0f, 0.0f));
    g.setColour (cvn::entryCardFill);
    g.fillRoundedRectangle (body, 16.0f);
    qv::drawDashedRoundedRect (g, body, 16.0f, 1.0f, cvn::dashedBorder);

    auto bodyInner = juce::Rectangle<float> (20.0f, y2 + 16.0f, juce::jmax (w - 40.0f, 0.0f), juce::jmax (bodyHeight - 32.0f, 0.0f));
    const auto band = bodyInner.removeFromTop (juce::jmin (bodyInner.getHeight(), 20.0f));

    g.setColour (cvn::textMain);
    g.setFont (cvn::uiFont (14.5f, cvn::FontWeight::semiBold));
    g.drawText ("Ready to transcribe", band, juce::Justification::centredLeft, true);
    g.setColour (cvn::textFaint);
    g.setFont (cvn::uiFont (12.5f, cvn::FontWeight::regular));
    g.drawText ("Free preview covers the first 30 seconds", band, juce::Justification::centredRight, true);

    bodyInner.removeFromTop (juce::jmin (bodyInner.getHeight(), 10.0f));
    const auto stripHeight = juce::jlimit (0.0f, 56.0f, bodyInner.getHeight());
    const auto cy = bodyInner.getY() + stripHeight / 2.0f;
    // The bars divide the full inner width: 360 px over 96 bars gives a pitch of 3.75 and bars
    // 2.75 wide. Below a pitch of 2 the 1 px minimum width takes over and the gaps close up.
    const auto pitch = bodyInner.getWidth() / (float) waveBars;
    const auto barWidth = juce::jmax (pitch - 1.0f, 1.0f);

    for (int i = 0; i < waveBars; ++i)
    {
        // At the full 56 px strip the lowest bar is 7.84 px high, so the 2 px floor matters just
        // for a squeezed strip. Bars grow both ways from the centre line cy.
        const auto barHeight = juce::jmax (waveHeights[(size_t) i] * stripHeight, 2.0f);
        g.setColour (cvn::waveBar.withAlpha ((juce::uint8) juce::jlimit (0, 255, juce::roundToInt (255.0f * waveAlphas[(size_t) i]))));
        g.fillRoundedRectangle (20.0f + (float) i * pitch, cy - barHeight / 2.0f, barWidth, barHeight, 1.0f);
    }
}

/*
 * Draws the card for a finished MIDI file and turns a mouse drag on it into a system file drag. A
 * press arms the gesture, and the first drag event that finds the file on disk starts the drag
 * through startExternalDrag. For drawing, topRow works out the badge, pill and text column from
 * the current size; paint and getTooltip both use it, so the tooltip judges the text by the width
 * it is painted in. Widths are shared out by take, from left to right, so in a narrow card the
 * later parts shrink first. A band result with enough height also gets the track list.
 */
#include "ui/DragOutCard.h"

#include "ui/Fonts.h"
#include "ui/InstrumentBadge.h"
#include "ui/Palette.h"
#include "ui/Symbols.h"
#include "ui/TextFit.h"

#include <algorithm>

namespace
{
/** Takes the first min(rest, amount) pixels off the left of a span. */
float take (float& rest, float amount)
{
    // With 30 px left, asking for 44 returns 30 and leaves 0. A span that starts at zero or more
    // therefore never goes negative, and callers need no checks of their own.
    const auto taken = std::min (rest, amount);
    rest -= taken;
    return taken;
}

juce::Font headingFont() { return cvn::uiFont (15.0f, cvn::FontWeight::semiBold); }
juce::Font subtitleFont() { return cvn::uiFont (12.5f, cvn::FontWeight::regular); }
juce::Font pillFont() { return cvn::uiFont (13.0f, cvn::FontWeight::semiBold); }
juce::String pillText() { return juce::String::fromUTF8 (u8"\u283F Drag out"); }
} // namespace

DragOutCardComponent::DragOutCardComponent()
{
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    // paint brightens the outline while the mouse is over the card, which needs a repaint when the
    // mouse enters or leaves.
    setRepaintsOnMouseActivity (true);

    startExternalDrag = [this] (const juce::StringArray& files, bool canMoveFiles)
    { return performExternalDragDropOfFiles (files, canMoveFiles, this); };
}

void DragOutCardComponent::mouseDown (const juce::MouseEvent&)
{
    // Arms the card again; without this only the first drag of the card's life would start.
    dragStartedThisGesture = false;
}

void DragOutCardComponent::mouseDrag (const juce::MouseEvent&)
{
    // The file is looked up on disk at each drag event until a drag starts, so one that was
    // deleted is not offered, and one that appears during the gesture still can be.
    if (dragStartedThisGesture || !midiFile.existsAsFile() || startExternalDrag == nullptr)
        return;

    // Offered for copying only: the result stays where it is.
    dragStartedThisGesture = true;
    // The flag is already set here, so a drag event that comes in during the call starts no second
    // drag. The result is not used: a drag that fails to start is not tried again until the next
    // press.
    startExternalDrag (juce::StringArray (midiFile.getFullPathName()), false);
}

//==============================================================================
DragOutCardComponent::TopRow DragOutCardComponent::topRow() const
{
    TopRow row;
    // The row never grows beyond 74 px; height above that goes to the track list. The 30 px taken
    // off the width are a 15 px margin on each side.
    row.height = std::min ((float) getHeight(), 74.0f);
    const auto hh = row.height;
    const auto innerW = std::max ((float) getWidth() - 30.0f, 0.0f);

    auto rest = innerW;
    const auto badgeSlot = take (rest, 44.0f);
    // The badge keeps its 44 px size and is centred on whatever slot it got. In a card 60 px wide
    // the slot is 30, so the badge starts at 15 - 7 = 8 and overhangs it evenly.
    row.badge = {15.0f + (badgeSlot - 44.0f) / 2.0f, (hh - 44.0f) / 2.0f, 44.0f, 44.0f};
    take (rest, 14.0f);
    // What has been used so far is innerW - rest. At a card width of 400, innerW is 370 and rest
    // is 312 after badge and gap, so the column starts at 15 + 58 = 73.
    const auto columnX = 15.0f + innerW - rest;

    // The drag pill takes the end of the row; the text column gets what is left before it.
    const auto pillW = qv::symbolTextWidth (pillFont(), pillText()) + 32.0f;
    // With a 110 px pill in that 400 px card, the pill runs from 275 to 385, and the column keeps
    // 312 - 110 - 10 = 192 px.
    const auto pillSlot = std::min (rest, pillW);
    const auto pillSlotX = columnX + rest - pillSlot;
    row.pill = {pillSlotX + (pillSlot - pillW) / 2.0f, (hh - 38.0f) / 2.0f, pillW, 38.0f};

    auto columnW = rest - pillSlot;
    columnW -= std::min (columnW, 10.0f);
    row.column = {columnX, 0.0f, columnW, hh};
    return row;
}

juce::String DragOutCardComponent::heading() const
{
    return isBand() ? juce::String::fromUTF8 (u8"Band MIDI ready \u2014 drag one block, your DAW splits the tracks")
                    : juce::String::fromUTF8 (u8"MIDI ready \u2014 drag this block straight into your DAW");
}

juce::String DragOutCardComponent::subtitle() const
{
    const auto dot = juce::String::fromUTF8 (u8" \u00B7 ");

    if (isBand())
        return juce::String ((int) tracks.size()) + " detected instruments" + dot +
               (quantized ? "quantized" : "raw, un-quantized");

    return quantized ? juce::String ("Quantized MIDI") + dot + "snapped to a clean grid"
                     : juce::String ("Raw, un-quantized MIDI") + dot + "quantize in your DAW";
}

juce::String DragOutCardComponent::getTooltip()
{
    const auto width = topRow().column.getWidth();
    // Must match how paint sets the text: the heading on up to two lines, the subtitle on one. An
    // empty string means no tooltip.
    const auto cut =
        qv::fitLines (headingFont(), heading(), width, 2).cut || cvn::textWidth (subtitleFont(), subtitle()) > width;
    return cut ? heading() + "\n" + subtitle() : juce::String();
}

void DragOutCardComponent::paint (juce::Graphics& g)
{
    const auto h = (float) getHeight();
    const auto row = topRow();
    const auto hh = row.height;

    const juce::Rectangle<float> top{0.5f, 0.5f, std::max ((float) getWidth() - 1.0f, 0.0f),
                                     std::max (hh - 1.0f, 0.0f)};
    g.setGradientFill (juce::ColourGradient::vertical (cvn::brandDark.withAlpha ((juce::uint8) 0x57), 0.0f,
                                                       cvn::brandDark.withAlpha ((juce::uint8) 0x29), hh));
    g.fillRoundedRectangle (top, 14.0f);
    g.setColour (cvn::indigo.withAlpha ((juce::uint8) (isMouseOverOrDragging() ? 0xBF : 0x73)));
    g.drawRoundedRectangle (top, 14.0f, 1.0f);

    const auto band = isBand();
    qv::paintInstrumentBadge (g, row.badge, appName, 11.0f, band ? 17.0f : 15.0f);

    const auto pill = row.pill;
    g.setColour (cvn::fillGlass07);
    g.fillRoundedRectangle (pill, 10.0f);
    g.setColour (cvn::borderHandle);
    g.drawRoundedRectangle (pill.getX() + 0.5f, pill.getY() + 0.5f, pill.getWidth() - 1.0f, 37.0f, 10.0f, 1.0f);
    qv::drawSymbolText (g, pillText(), pillFont(), cvn::textMain, pill, juce::Justification::centred);

    // A heading too long for one line takes two, the pair centred on the card; what still does
    // not fit ends with "…" and the whole text is the card's tooltip.
    const auto column = row.column;
    const auto lines = qv::fitLines (headingFont(), heading(), column.getWidth(), 2).lines;
    const auto lineHeight = lines.size() > 1 ? 18.0f : 20.0f;
    // In a 74 px row, two heading lines and the subtitle take 54 px and start at 10. A single line
    // starts level with the pill at 18, and its 20 + 18 px equal the pill's height.
    const auto textTop = lines.size() > 1 ? (hh - 2.0f * lineHeight - 18.0f) / 2.0f : pill.getY();

    g.setColour (cvn::textMain);
    g.setFont (headingFont());

    for (int i = 0; i < lines.size(); ++i)
        g.drawText (
            lines[i],
            juce::Rectangle<float> (column.getX(), textTop + lineHeight * (float) i, column.getWidth(), lineHeight),
            juce::Justification::centredLeft, false);

    g.setColour (cvn::textSub);
    g.setFont (subtitleFont());
    g.drawText (
        subtitle(),
        juce::Rectangle<float> (column.getX(), textTop + lineHeight * (float) lines.size(), column.getWidth(), 18.0f),
        juce::Justification::centredLeft, true);

    // A card kept to its top row has no room for the list.
    if (band && !tracks.empty() && h > hh)
    {
        // The gap shrinks below 9 px when less height is left, so the list never gets a negative
        // height.
        const auto listTop = hh + std::min (h - hh, 9.0f);
        paintTrackList (g, listTop, h - listTop);
    }
}

void DragOutCardComponent::paintTrackList (juce::Graphics& g, float top, float listHeight) const
{
    const auto w = (float) getWidth();
    const juce::Rectangle<float> panel{0.5f, top + 0.5f, std::max (w - 1.0f, 0.0f), std::max (listHeight - 1.0f, 0.0f)};
    g.setColour (cvn::headerBottom);
    g.fillRoundedRectangle (panel, 12.0f);
    g.setColour (cvn::borderSubtle);
    g.drawRoundedRectangle (panel, 12.0f, 1.0f);

    // Two rows need 24 + 5 + 24 = 53 px. With 22 px of inner margin and a list top at 83, the card
    // must be 158 px high to show both in full.
    const juce::Rectangle<float> inner{13.0f, top + 11.0f, std::max (w - 26.0f, 0.0f), std::max (listHeight - 22.0f, 0.0f)};
    auto remaining = inner.getHeight();
    auto y = inner.getY();

    const auto nameFont = cvn::uiFont (13.0f, cvn::FontWeight::medium);
    const auto countFont = cvn::monoFont (11.5f, cvn::FontWeight::regular);

    for (size_t i = 0; i < tracks.size(); ++i)
    {
        const auto& track = tracks[i];
        const auto rowH = take (remaining, 24.0f);
        // Colours repeat once there are more tracks than palette entries.
        const auto c = cvn::notePalette[i % cvn::notePalette.size()];
        const juce::Rectangle<float> row{inner.getX(), y, inner.getWidth(), rowH};
        y += rowH + take (remaining, 5.0f);

        auto rest = row.getWidth();
        auto x = row.getX();
        const auto chipW = take (rest, 9.0f);
        g.setColour (c);
        g.fillRoundedRectangle (juce::Rectangle<float> (x, row.getCentreY() - 11.0f, chipW, 22.0f), 3.0f);
        x += chipW;
        x += take (rest, 11.0f);

        const auto nameW = take (rest, 80.0f);
        g.setColour (cvn::textSoft);
        g.setFont (nameFont);
        g.drawText (track.name, juce::Rectangle<float> (x, row.getY(), nameW, rowH), juce::Justification::centredLeft,
                    true);
        x += nameW;
        x += take (rest, 11.0f);

        // The count is placed against the row's right end, so it has to be worked out before rest
        // is reduced. The note strip then gets what remains between name and count: 216 px in a
        // 400 px card.
        const auto countW = std::min (rest, 36.0f);
        g.setColour (cvn::textFaint);
        g.setFont (countFont);
        g.drawText (juce::String ((juce::int64) track.notes.size()),
                    juce::Rectangle<float> (x + rest - countW, row.getY(), countW, rowH),
                    juce::Justification::centredRight, true);
        rest -= countW;
        rest -= std::min (rest, 11.0f);

        const juce::Rectangle<float> strip{x, row.getCentreY() - 12.0f, rest, 24.0f};
        g.setColour (cvn::rollBg);
        g.fillRoundedRectangle (strip, 5.0f);

        // Leaves before saveState, so the save and restore calls stay paired.
        if (track.notes.empty())
            continue;

        // Times are in ticks, so the shortest scale is one tick.
        double total = 1.0;
        int lo = 127, hi = 0;

        for (const auto& n : track.notes)
        {
            total = std::max (total, n.start + n.duration);
            lo = std::min (lo, n.note);
            hi = std::max (hi, n.note);
        }

        const auto range = std::max (hi - lo, 0);
        const auto usable = (double) std::max (strip.getWidth() - 4.0f, 0.0f);

        g.saveState();
        // Bars are at least 2 px wide and may reach past the strip's end; the clip cuts them
        // there. restoreState lifts it again before the next row is drawn.
        g.reduceClipRegion (strip.toNearestInt());
        g.setColour (c);

        for (const auto& n : track.notes)
        {
            if (!std::isfinite (n.start) || !std::isfinite (n.duration) || !std::isfinite (total))
                continue;

            // Spreads the track's own pitch range over five lanes, lowest at the bottom. With
            // notes from 60 to 72, note 60 falls in lane 0, 66 in 30 / 13 = 2 and 72 in 60 / 13 =
            // 4. The + 1 keeps the top note inside lane 4 and avoids dividing by zero when all
            // notes share one pitch.
            const auto lane = juce::jlimit (0, 4, (n.note - lo) * 5 / (range + 1));
            // In a 104 px strip, usable is 100. With a total of 960 ticks, a note at 480 lasting
            // 240 starts 50 px in and is 25 px wide.
            const auto bx = juce::jlimit (0.0, usable, n.start / total * usable);
            const auto bw = juce::jlimit (2.0, usable + 2.0, n.duration / total * usable);
            g.fillRoundedRectangle ((float) (strip.getX() + 2.0f + bx), strip.getY() + 22.0f - 4.0f * (float) (lane + 1),
                                    (float) bw, 3.0f, 2.0f);
        }

        g.restoreState();
    }
}

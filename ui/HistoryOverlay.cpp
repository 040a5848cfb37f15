/*
 * Builds, lays out and paints the transcription history window and turns its clicks, drags and
 * keys into calls on the overlay's callbacks. Data goes down: Panel::rebuild stores a copy of the
 * list, rebuildRows makes one Row per item that matches the search, and layout places them.
 * Requests go up: rows and panel hold a reference to the overlay and look up its callback at the
 * moment of the click, so a callback may be set late or left empty. A timer polls while the window
 * shows, to keep play marks and the player bar current. Rows are disposable, so row messages live
 * in the panel, keyed by conversion id.
 */
#include "ui/HistoryOverlay.h"

#include "ui/CvnLookAndFeel.h"
#include "ui/Fonts.h"
#include "ui/InstrumentBadge.h"
#include "ui/Palette.h"
#include "ui/Symbols.h"
#include "ui/TextFit.h"

namespace
{
// Row::textLayout relies on this height: its text block starts at (64 - 40) / 2 = 12, and a
// two-line message runs from 32 to 58, which still clears the separator at the bottom edge.
constexpr int rowHeight = 64;

// The literals passed here hold characters outside ASCII, which the plain const char* constructor
// of juce::String does not decode as UTF-8.
juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

juce::String dragOutText() { return utf8 (u8"\u283f Drag out"); }
juce::String dragAgainText() { return utf8 (u8"\u283f Drag again"); }

juce::Font titleFont() { return cvn::uiFont (14.5f, cvn::FontWeight::medium); }
juce::Font secondFont() { return cvn::uiFont (12.0f, cvn::FontWeight::regular); }
juce::Font tagFont() { return cvn::uiFont (11.0f, cvn::FontWeight::semiBold); }
juce::Font headingFont() { return cvn::uiFont (18.0f, cvn::FontWeight::semiBold); }
juce::Font statusFont() { return cvn::uiFont (12.5f, cvn::FontWeight::regular); }

/** Slices slots off one end of a span; each takes at most what is left. */
struct Slots
{
    float rest;

    // With 20 left, take (34) returns 20 and later calls return 0, so rest does not go below zero
    // and a narrow row gets shrunken slots instead of negative sizes. The order of calls is
    // therefore the order of priority.
    float take (float size)
    {
        const auto taken = juce::jmin (juce::jmax (rest, 0.0f), size);
        rest -= taken;
        return taken;
    }
};

/** The shared disc of the row's play and download buttons. */
void paintRowDisc (juce::Graphics& g, juce::Button& button, bool highlighted, bool down)
{
    // The disc is inset by half a pixel so that its one-pixel outline stays inside the button: a
    // 30-pixel button gives a disc from 0.5 to 29.5, and the stroke covers 0 to 30. The play and
    // download symbols repeat this arithmetic to share its centre.
    const auto w = juce::jmax (0.0f, (float) button.getWidth() - 1.0f);
    const auto h = juce::jmax (0.0f, (float) button.getHeight() - 1.0f);
    const juce::Rectangle<float> disc (0.5f, 0.5f, w, h);
    g.setColour (highlighted || down ? cvn::fillGlass07 : cvn::fillGlass03);
    g.fillEllipse (disc);
    g.setColour (cvn::borderNormal);
    g.drawEllipse (disc, 1.0f);
}
} // namespace

//==============================================================================
void MyTranscriptionsOverlay::SymbolTextButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    auto& lf = getLookAndFeel();
    const auto background = findColour (getToggleState() ? buttonOnColourId : buttonColourId);
    lf.drawButtonBackground (g, *this, background, highlighted, down);

    // As the stock text button places its text, but with the symbol-aware text drawing.
    const auto font = lf.getTextButtonFont (*this, getHeight());
    const auto colour = findColour (getToggleState() ? textColourOnId : textColourOffId)
                            .withMultipliedAlpha (isEnabled() ? 1.0f : 0.5f);
    // Worked for the row's 104 by 34 action button: yIndent is min (4, 10) = 4, cornerSize is 17,
    // and the side indent is at most 2 + 17 / 2 = 10, or less with a small font.
    const auto yIndent = juce::jmin (4, proportionOfHeight (0.3f));
    const auto cornerSize = juce::jmin (getHeight(), getWidth()) / 2;
    const auto fontHeight = juce::roundToInt (font.getHeight() * 0.6f);
    const auto indent = juce::jmin (fontHeight, 2 + cornerSize / 2);
    const auto area = juce::Rectangle<int> (indent, yIndent, juce::jmax (0, getWidth() - 2 * indent),
                                            juce::jmax (0, getHeight() - 2 * yIndent));
    qv::drawSymbolText (g, getButtonText(), font, colour, area.toFloat(), juce::Justification::centred);
}

//==============================================================================
MyTranscriptionsOverlay::Row::PlayButton::PlayButton() : juce::Button ("Play") {}

void MyTranscriptionsOverlay::Row::PlayButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    paintRowDisc (g, *this, highlighted, down);

    const auto w = juce::jmax (0.0f, (float) getWidth() - 1.0f);
    const auto h = juce::jmax (0.0f, (float) getHeight() - 1.0f);
    const auto cx = 0.5f + w / 2.0f;
    const auto cy = 0.5f + h / 2.0f;
    g.setColour (cvn::textMain);

    if (playing)
    {
        // The bars mirror each other around cx: the left one spans -0.20w to -0.08w and the right
        // one +0.08w to +0.20w. Both expressions must change together to keep the symbol centred.
        g.fillRect (cx - 0.08f * w - 0.12f * w, cy - 0.16f * h, 0.12f * w, 0.32f * h);
        g.fillRect (cx + 0.08f * w, cy - 0.16f * h, 0.12f * w, 0.32f * h);
        return;
    }

    // The tip lies a full s right of the centre but the back edge only 0.65 s left of it. That
    // puts the triangle's centre of mass at -0.1 s, close to the disc's centre, where a triangle
    // centred by its bounds would look shifted to the left.
    const auto s = 0.17f * w;
    juce::Path triangle;
    triangle.addTriangle (cx - 0.65f * s, cy - s, cx - 0.65f * s, cy + s, cx + s, cy);
    g.fillPath (triangle);
}

MyTranscriptionsOverlay::Row::DownloadButton::DownloadButton() : juce::Button ("Download") {}

void MyTranscriptionsOverlay::Row::DownloadButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    paintRowDisc (g, *this, highlighted, down);

    const auto w = juce::jmax (0.0f, (float) getWidth() - 1.0f);
    const auto h = juce::jmax (0.0f, (float) getHeight() - 1.0f);
    const auto cx = 0.5f + w / 2.0f;
    const auto cy = 0.5f + h / 2.0f;

    juce::Path arrow;
    // The second startNewSubPath lifts the pen, so shaft and head are separate strokes in one
    // path. All offsets are fractions of w, also the vertical ones, which keeps the symbol's
    // proportions if the button is not square.
    arrow.startNewSubPath (cx, cy - 0.2f * w);
    arrow.lineTo (cx, cy + 0.1f * w);
    arrow.startNewSubPath (cx - 0.11f * w, cy - 0.02f * w);
    arrow.lineTo (cx, cy + 0.12f * w);
    arrow.lineTo (cx + 0.11f * w, cy - 0.02f * w);

    juce::Path tray;
    tray.startNewSubPath (cx - 0.16f * w, cy + 0.2f * w);
    tray.lineTo (cx - 0.16f * w, cy + 0.26f * w);
    tray.lineTo (cx + 0.16f * w, cy + 0.26f * w);
    tray.lineTo (cx + 0.16f * w, cy + 0.2f * w);

    const juce::PathStrokeType stroke (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    g.setColour (cvn::textMain);
    g.strokePath (arrow, stroke);
    g.strokePath (tray, stroke);
}

//==============================================================================
MyTranscriptionsOverlay::Row::Row (MyTranscriptionsOverlay& overlay, qv::ConversionHistoryItem historyItem)
    : owner (overlay), item (std::move (historyItem))
{
    play.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    download.setMouseCursor (juce::MouseCursor::PointingHandCursor);

    // Unlocking re-runs a preview for a credit: only one that produced a result is offered it.
    if (item.isFree && item.hasResult)
    {
        action.setButtonText ("Unlock");
        action.setColour (juce::TextButton::buttonColourId, cvn::brandDark);
        action.setColour (juce::TextButton::textColourOffId, cvn::ctaText);
        action.onClick = [this]
        {
            // Calling a local copy keeps the callable alive until it returns, even if the handler
            // replaces the overlay's callback meanwhile. The other callbacks here are copied for
            // the same reason.
            if (auto unlock = owner.onUnlock)
                unlock (item);
        };
    }
    else if (!item.isFree && item.hasResult)
    {
        action.setButtonText (dragOutText());
        // Presses and drags on the button belong to the row, which starts the drag.
        action.setInterceptsMouseClicks (false, false);
        canDrag = true;
        setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    }
    else
    {
        action.setButtonText ("Unavailable");
        action.setEnabled (false);
    }

    action.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    addAndMakeVisible (action);

    play.onClick = [this]
    {
        if (auto playItem = owner.onPlay)
            playItem (item);
    };
    addAndMakeVisible (play);

    download.onClick = [this]
    {
        if (auto downloadItem = owner.onDownload)
            downloadItem (item);
    };
    download.setTooltip (utf8 (u8"Download\u2026"));
    // Added hidden, then shown by canDrag, which the branches above have settled. resized and
    // textLayout test the same flag, so a hidden button takes no width from the text.
    addChildComponent (download);
    download.setVisible (canDrag);
}

// Places the controls from the right edge inwards, so in a narrow row the action button gets its
// room first. For a draggable row 512 wide the action lands at x = 394, play at 354 and download
// at 316. The slot sizes must match those in textLayout, or the text would run under the buttons.
void MyTranscriptionsOverlay::Row::resized()
{
    const auto h = getHeight();
    Slots slots{(float) juce::jmax (0, getWidth() - 28)};
    auto right = (float) getWidth() - 14.0f;

    const auto placeFromRight = [&] (juce::Component& child, float slotSize, int size)
    {
        const auto slot = slots.take (slotSize);
        right -= slot;
        // A child keeps its full size and is centred on its slot, even when the slot has shrunk: a
        // 30-pixel button in a slot of 10 sticks out by 10 on each side.
        child.setBounds (juce::roundToInt (right + (slot - (float) size) / 2.0f), (h - size) / 2, size, size);
    };

    const auto slot = slots.take (104.0f);
    right -= slot;
    action.setBounds (juce::roundToInt (right + (slot - 104.0f) / 2.0f), (h - 34) / 2, 104, 34);

    right -= slots.take (10.0f);
    placeFromRight (play, 30.0f, 30);

    if (canDrag)
    {
        right -= slots.take (8.0f);
        placeFromRight (download, 30.0f, 30);
    }
}

juce::String MyTranscriptionsOverlay::Row::tagText() const
{
    return item.isFree ? juce::String ("Preview (30s)") : juce::String ("Full song");
}

// Computes the text rectangles afresh on each call from the width, canDrag and message. Painting,
// the tooltip and paintedTexts all use it, so a changed message needs a repaint but no new layout.
// For a draggable row 512 wide, 484 are left inside the margins, 438 after the badge, 294 after
// action and play, 256 after download and 246 after the last gap, so the text spans 60 to 306.
MyTranscriptionsOverlay::Row::TextLayout MyTranscriptionsOverlay::Row::textLayout() const
{
    const auto w = (float) getWidth();
    const auto h = getHeight();
    Slots slots{juce::jmax (0.0f, w - 28.0f)};

    const auto x0 = 14.0f + slots.take (34.0f) + slots.take (12.0f);

    // The controls' slots, as laid out, and the gap before them: the text column is what is left.
    for (const auto size : {104.0f, 10.0f, 30.0f})
        slots.take (size);

    if (canDrag)
        for (const auto size : {8.0f, 30.0f})
            slots.take (size);

    slots.take (10.0f);
    const auto textTop = (float) ((h - 40) / 2);
    TextLayout layout;

    if (message.isNotEmpty())
    {
        // The message takes the label's line and the tag's room, and wraps onto a second line
        // rather than losing its end.
        const auto width = juce::jmax (0.0f, slots.rest);
        layout.title = {x0, textTop, width, 20.0f};
        layout.second = {x0, textTop + 20.0f, width, 26.0f};
        return layout;
    }

    // Rounding the text width up and adding 10 on each side means the tag's text fits whenever the
    // pill gets its full width.
    const auto pillWidth = std::ceil (cvn::textWidth (tagFont(), tagText())) + 20.0f;

    // With a pill of 90 and 246 left, the title would keep 246 - 90 - 12 = 144, enough to have the
    // tag beside it. With 174 left it would keep 72, under the limit of 100, so the tag goes
    // below: the title gets all 174 and the subtitle the 76 after the tag and its gap of 8.
    if (slots.rest - pillWidth - 12.0f >= narrowestTitleBesideTag)
    {
        layout.tag = {x0 + slots.rest - pillWidth, (float) ((h - 22) / 2), pillWidth, 22.0f};
        slots.take (pillWidth);
        slots.take (12.0f);
        const auto width = juce::jmax (0.0f, slots.rest);
        layout.title = {x0, textTop, width, 20.0f};
        layout.second = {x0, textTop + 20.0f, width, 20.0f};
        return layout;
    }

    // Too narrow for both on one line: the title keeps the whole width and the tag, smaller,
    // leads the line under it.
    const auto width = juce::jmax (0.0f, slots.rest);
    const auto tagWidth = juce::jmin (pillWidth, width);
    layout.tagBelow = true;
    layout.title = {x0, textTop, width, 20.0f};
    layout.tag = {x0, textTop + 21.0f, tagWidth, 18.0f};
    layout.second = {x0 + tagWidth + 8.0f, textTop + 20.0f, juce::jmax (0.0f, width - tagWidth - 8.0f), 20.0f};
    return layout;
}

void MyTranscriptionsOverlay::Row::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = getHeight();

    if (h > 0)
    {
        g.setColour (cvn::borderSubtle);
        g.fillRect (14.0f, (float) h - 1.0f, juce::jmax (0.0f, w - 28.0f), 1.0f);
    }

    Slots slots{juce::jmax (0.0f, w - 28.0f)};
    const auto badgeSlot = slots.take (34.0f);
    // The badge stays 34 wide and is centred on whatever slot it got: a full slot puts it at x =
    // 14, a slot of 20 at x = 7.
    qv::paintInstrumentBadge (g, {14.0f - (34.0f - badgeSlot) / 2.0f, (float) ((h - 34) / 2), 34.0f, 34.0f},
                              item.appName, 9.0f, 14.0f);

    const auto layout = textLayout();
    g.setColour (cvn::textMain);
    g.setFont (titleFont());
    g.drawText (item.title, layout.title, juce::Justification::centredLeft, true);

    if (message.isNotEmpty())
    {
        const auto font = secondFont();
        // fitLines has already broken the text to the width and limited it to two lines, so the
        // loop draws them without asking for an ellipsis, stepping down by the font's height.
        const auto lines = qv::fitLines (font, message, layout.second.getWidth(), 2).lines;
        g.setColour (cvn::errorText);
        g.setFont (font);

        for (int i = 0; i < lines.size(); ++i)
            g.drawText (
                lines[i],
                layout.second.withY (layout.second.getY() + (float) i * font.getHeight()).withHeight (font.getHeight()),
                juce::Justification::centredLeft, false);

        return;
    }

    const auto radius = layout.tag.getHeight() / 2.0f;
    // The cast selects the withAlpha overload that counts from 0 to 255, not the one taking a
    // float from 0 to 1. 0x29 is 41 of 255, about 16 percent opaque.
    g.setColour (item.isFree ? cvn::fillGlass07 : cvn::mint.withAlpha ((juce::uint8) 0x29));
    g.fillRoundedRectangle (layout.tag, radius);
    g.setColour (item.isFree ? cvn::textSub : cvn::mint);
    g.setFont (tagFont());
    g.drawText (tagText(), layout.tag, juce::Justification::centred, true);

    g.setColour (cvn::textFaint);
    g.setFont (secondFont());
    g.drawText (qv::historyRowSubtitle (item), layout.second, juce::Justification::centredLeft, true);
}

// Lists the texts in reading order, which depends on the layout: the tag comes before the subtitle
// when it leads the second line and after it when it sits at the right.
juce::StringArray MyTranscriptionsOverlay::Row::paintedTexts() const
{
    juce::StringArray texts{item.title};

    if (message.isNotEmpty())
        texts.add (message);
    else if (textLayout().tagBelow)
        texts.addArray ({tagText(), qv::historyRowSubtitle (item)});
    else
        texts.addArray ({qv::historyRowSubtitle (item), tagText()});

    texts.removeEmptyStrings();
    return texts;
}

juce::String MyTranscriptionsOverlay::Row::getTooltip()
{
    const auto layout = textLayout();
    const auto second = message.isNotEmpty() ? message : qv::historyRowSubtitle (item);
    auto cut = cvn::textWidth (titleFont(), item.title) > layout.title.getWidth();

    // The tag is measured in the other branch alone, because its rectangle is empty while a
    // message shows and it would then count as cut in every such row. The message is tested with
    // the same font, width and line limit as in paint, so the tooltip agrees with what is drawn.
    if (message.isNotEmpty())
        cut = cut || qv::fitLines (secondFont(), message, layout.second.getWidth(), 2).cut;
    else
        cut = cut || cvn::textWidth (secondFont(), second) > layout.second.getWidth() ||
              cvn::textWidth (tagFont(), tagText()) > layout.tag.getWidth();

    return cut ? (second.isEmpty() ? item.title : item.title + "\n" + second) : juce::String();
}

// JUCE calls this repeatedly while the pointer moves with the button down. The first call without
// a usable file asks for one, and calls during the preparation return early; once the file has
// arrived, the next call starts the drag, be it in the same press or a later one. The file is
// looked up on disk each time, so one deleted in between is fetched again.
void MyTranscriptionsOverlay::Row::mouseDrag (const juce::MouseEvent&)
{
    if (!canDrag || isDragAndDropActive())
        return;

    if (preparedFile.isNotEmpty() && juce::File::isAbsolutePath (preparedFile) &&
        juce::File (preparedFile).existsAsFile())
    {
        if (owner.startFileDrag != nullptr)
            owner.startFileDrag ({preparedFile}, *this);

        return;
    }

    if (preparing || owner.fetchMidi == nullptr)
        return;

    // Both the flag and the text must be set before the fetch. A completion that answers at once,
    // inside the call, runs preparationFinished first, and setting them afterwards would leave the
    // row marked as preparing.
    preparing = true;
    setActionText (utf8 (u8"Preparing\u2026"));
    repaint();

    auto fetch = owner.fetchMidi;
    fetch (item,
           [safe = juce::Component::SafePointer<Row> (this)] (juce::File file)
           {
               // A rebuild deletes the row: its late answer has nowhere to go.
               if (auto* row = safe.getComponent())
                   row->preparationFinished (file);
           });
}

void MyTranscriptionsOverlay::Row::preparationFinished (const juce::File& file)
{
    preparing = false;
    // An empty file gives an empty path, so after a failed preparation the next drag fetches
    // again.
    preparedFile = file.getFullPathName();
    setActionText (file.existsAsFile() ? dragAgainText() : dragOutText());
    repaint();
}

void MyTranscriptionsOverlay::Row::setActionText (const juce::String& text)
{
    if (action.getButtonText() != text)
    {
        action.setButtonText (text);
        action.repaint();
    }
}

//==============================================================================
MyTranscriptionsOverlay::Panel::CloseButton::CloseButton() : juce::Button ("Close") {}

void MyTranscriptionsOverlay::Panel::CloseButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    if (highlighted || down)
    {
        g.setColour (cvn::fillGlass07);
        g.fillRoundedRectangle (getLocalBounds().toFloat(), 6.0f);
    }

    g.setColour (cvn::iconMuted);
    g.setFont (cvn::uiFont (16.0f, cvn::FontWeight::regular));
    g.drawText (utf8 (u8"\u00d7"), getLocalBounds(), juce::Justification::centred, false);
}

// Runs while the overlay is still being constructed, since the panel is one of its members. The
// lambdas therefore just keep the reference and read the overlay's callbacks when they fire.
MyTranscriptionsOverlay::Panel::Panel (MyTranscriptionsOverlay& overlay) : owner (overlay)
{
    close.onClick = [this]
    {
        if (auto closeOverlay = owner.onClose)
            closeOverlay();
    };
    close.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    addAndMakeVisible (close);

    addChildComponent (viewport);
    // The false leaves ownership with the panel: list is a member, and the viewport must not
    // delete it.
    viewport.setViewedComponent (&list, false);

    addChildComponent (nowPlaying);
    nowPlaying.onTogglePlay = [this]
    {
        if (auto toggle = owner.onTogglePlay)
            toggle();
    };
    nowPlaying.onBack = [this]
    {
        if (auto nudge = owner.onNudge)
            nudge (-10.0);
    };
    nowPlaying.onForward = [this]
    {
        if (auto nudge = owner.onNudge)
            nudge (10.0);
    };
    nowPlaying.onClose = [this]
    {
        if (auto closePlayer = owner.onClosePlayer)
            closePlayer();
    };
    nowPlaying.onSeek = [this] (double proportion)
    {
        if (auto seek = owner.onSeek)
            seek (proportion);
    };

    viewport.setScrollBarsShown (true, false);

    search.setTextToShowWhenEmpty (utf8 (u8"Search\u2026"), cvn::textFaint);
    search.setColour (juce::TextEditor::backgroundColourId, cvn::fillGlass03);
    search.setColour (juce::TextEditor::outlineColourId, cvn::borderSubtle);
    search.setColour (juce::TextEditor::focusedOutlineColourId, cvn::borderNormal);
    search.setColour (juce::TextEditor::textColourId, cvn::textMain);
    search.setFont (cvn::uiFont (12.5f, cvn::FontWeight::regular));
    CvnLookAndFeel::centreTextField (search);
    search.onTextChange = [this]
    {
        // New rows start with their playing mark off, so the marks are refreshed right after;
        // otherwise the playing row would lose its mark until the next timer tick.
        rebuildRows();
        owner.refreshPlayingMarks();
    };
    addChildComponent (search);
}

void MyTranscriptionsOverlay::Panel::rebuild (State newState, const juce::String& errorText,
                                              const std::vector<qv::ConversionHistoryItem>& newItems)
{
    state = newState;
    error = errorText;
    items = newItems;
    // Cleared before rebuildRows, which copies stored messages into the new rows: messages of the
    // old list must not show up in the new one.
    rowMessages.clear();
    revealedId.clear();

    const auto searchable = state == State::list && !items.empty();
    search.setVisible (searchable);

    // A hidden field must never filter the next list.
    if (!searchable)
        search.setText ({}, false);

    rebuildRows();
}

void MyTranscriptionsOverlay::Panel::rebuildRows()
{
    const auto query = search.getText().trim();
    // Deletes the old rows, and with them their prepared files and any "Preparing" state. A row
    // recreated by a search starts from "Drag out" again and fetches its file anew.
    rows.clear();

    for (const auto& historyItem : items)
    {
        // The match looks at the title alone and ignores case; a query of nothing but spaces was
        // trimmed to empty and keeps every item.
        if (query.isNotEmpty() && !historyItem.title.containsIgnoreCase (query))
            continue;

        auto* row = rows.add (std::make_unique<Row> (owner, historyItem));
        const auto message = rowMessages.find (historyItem.id);

        if (message != rowMessages.end())
            row->message = message->second;

        list.addAndMakeVisible (row);
    }

    viewport.setVisible (state == State::list);
    layout();
    repaint();
}

juce::Rectangle<int> MyTranscriptionsOverlay::Panel::messageArea() const
{
    const auto w = getWidth();
    const auto h = getHeight();
    // The top of 94 is 14 below the search field, which ends at 80. The height leaves 24 free at
    // the bottom (94 + 24 = 118), or ends where the player's bar begins (94 + 114 = 208). As the
    // bar's visibility is read here, showing or hiding it calls for another layout().
    return {24, 94, juce::jmax (0, w - 48), juce::jmax (0, h - (nowPlaying.isVisible() ? 208 : 118))};
}

void MyTranscriptionsOverlay::Panel::layout()
{
    const auto w = getWidth();
    const auto h = getHeight();

    close.setBounds (w - 48, 24, 24, 24);
    search.setBounds (24, 54, juce::jmax (0, w - 48), 26);

    const auto barHeight = juce::jmin (h, 114);
    nowPlaying.setBounds (0, h - barHeight, w, barHeight);

    viewport.setBounds (messageArea());
    const auto listWidth = viewport.getWidth();
    list.setSize (listWidth, juce::jmax (0, rowHeight * rows.size()));

    // The rows take the viewport's whole width, also beside a scroll bar.
    for (int i = 0; i < rows.size(); ++i)
        rows[i]->setBounds (0, rowHeight * i, listWidth, rowHeight);

    // Must come last: it reads the new row positions and view height set above.
    revealRow();
}

void MyTranscriptionsOverlay::Panel::revealRow()
{
    if (revealedId.isEmpty())
        return;

    for (const auto* row : rows)
    {
        if (row->item.id != revealedId)
            continue;

        const auto viewTop = viewport.getViewPositionY();
        const auto viewHeight = viewport.getViewHeight();
        auto y = viewTop;

        // A row below the view is aligned to its bottom edge: with a view of 200 at the top, the
        // row from 256 to 320 scrolls to 120. The jmin after it handles a row above the view, and
        // lets the row's top win when the view is shorter than a row. If the search hides the row,
        // the loop finds nothing and the id stays for later.
        if (row->getBottom() > y + viewHeight)
            y = row->getBottom() - viewHeight;

        y = juce::jmin (y, row->getY());

        if (y != viewTop)
            viewport.setViewPosition (viewport.getViewPositionX(), y);

        return;
    }
}

void MyTranscriptionsOverlay::Panel::resized() { layout(); }

void MyTranscriptionsOverlay::Panel::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto h = getHeight();
    const auto r = getLocalBounds().toFloat().reduced (0.5f);
    const juce::Rectangle<float> frame (r.getX(), r.getY(), juce::jmax (0.0f, r.getWidth()),
                                        juce::jmax (0.0f, r.getHeight()));

    g.setColour (cvn::popupBg);
    g.fillRoundedRectangle (frame, 18.0f);
    g.setColour (cvn::borderStrong);
    g.drawRoundedRectangle (frame, 18.0f, 1.0f);

    g.setColour (cvn::textMain);
    g.setFont (headingFont());
    g.drawText ("My transcriptions",
                juce::Rectangle<int> (24, 24, juce::jmax (0, w - 48), juce::jmin (juce::jmax (0, h - 24), 24)),
                juce::Justification::centredLeft, true);

    if (status.isNotEmpty())
    {
        g.setColour (cvn::textSecondary);
        g.setFont (statusFont());
        g.drawText (status, statusArea(), juce::Justification::centredRight, true);
    }

    const auto message = stateMessage();

    if (message.isNotEmpty())
    {
        g.setColour (state == State::error ? cvn::errorText : cvn::textFaint);
        g.setFont (cvn::uiFont (14.0f, cvn::FontWeight::regular));
        g.drawText (message, messageArea(), juce::Justification::centred, true);
    }
}

juce::Rectangle<int> MyTranscriptionsOverlay::Panel::statusArea() const
{
    const auto left = 24 + (int) std::ceil (cvn::textWidth (headingFont(), "My transcriptions")) + 16;
    // Uses the close button's position, so it is meaningful once layout has run. It does not
    // depend on the status text, which lets showStatus repaint this area alone and still erase a
    // longer old text.
    return {left, 24, juce::jmax (0, close.getX() - 8 - left), 24};
}

juce::String MyTranscriptionsOverlay::Panel::stateMessage() const
{
    switch (state)
    {
        case State::list:
            // Rows can be missing here while items exist only because the search filtered them all
            // out; the viewport is then empty and the panel's message shows through it.
            return rows.isEmpty() && !items.empty() ? juce::String ("No match for your search.") : juce::String();
        case State::loading:
            return utf8 (u8"Loading\u2026");
        case State::error:
            return error.isNotEmpty() ? error : juce::String ("Couldn't load your transcriptions.");
        case State::empty:
            return utf8 (u8"No transcriptions yet \u2014 your finished jobs will show up here.");
    }

    return {};
}

juce::StringArray MyTranscriptionsOverlay::Panel::paintedTexts() const
{
    juce::StringArray texts{"My transcriptions", status, stateMessage()};
    texts.removeEmptyStrings();
    return texts;
}

//==============================================================================
MyTranscriptionsOverlay::MyTranscriptionsOverlay()
    : startFileDrag ([] (const juce::StringArray& files, juce::Component& source)
                     { juce::DragAndDropContainer::performExternalDragDropOfFiles (files, false, &source); })
{
    setWantsKeyboardFocus (true);
    addAndMakeVisible (panel);
}

MyTranscriptionsOverlay::~MyTranscriptionsOverlay() = default;

void MyTranscriptionsOverlay::setError (const juce::String& text)
{
    state = State::error;
    error = text;
    // The panel works on its own copy of state, error and items, so it has to be told as well; the
    // empty list also hides and clears the search field.
    panel.rebuild (State::error, error, {});
}

void MyTranscriptionsOverlay::showStatus (const juce::String& text)
{
    if (panel.status != text)
    {
        panel.status = text;
        panel.repaint (panel.statusArea());
    }
}

// The map is updated first, so a row the search hides now gets its message when it is built again.
// Clearing a message gives up the revealed row only if it was that one, so another row's newer
// message stays in view.
void MyTranscriptionsOverlay::showRowMessage (const juce::String& conversionId, const juce::String& text)
{
    if (text.isEmpty())
        panel.rowMessages.erase (conversionId);
    else
        panel.rowMessages[conversionId] = text;

    if (text.isNotEmpty())
        panel.revealedId = conversionId;
    else if (panel.revealedId == conversionId)
        panel.revealedId.clear();

    for (auto* row : panel.rows)
    {
        if (row->item.id == conversionId && row->message != text)
        {
            row->message = text;
            row->repaint();
        }
    }

    panel.revealRow();
}

void MyTranscriptionsOverlay::refreshPlayingMarks()
{
    const auto id = getPlayingId != nullptr ? getPlayingId() : juce::String();

    for (auto* row : panel.rows)
    {
        // An empty id means nothing is playing and must not match a row whose own id is empty.
        const auto playing = id.isNotEmpty() && id == row->item.id;

        // Only the buttons whose mark changed repaint.
        if (row->play.playing != playing)
        {
            row->play.playing = playing;
            row->play.repaint();
        }
    }
}

void MyTranscriptionsOverlay::timerCallback()
{
    refreshPlayingMarks();

    auto& bar = panel.nowPlaying;

    if (!bar.isVisible() || getPlayerState == nullptr)
        return;

    const auto player = getPlayerState();
    // Negative values are clamped before the comparison, so the bar stores what it compares
    // against and an unchanged negative reading does not repaint it on every tick.
    const auto position = juce::jmax (player.positionSeconds, 0.0);
    const auto length = juce::jmax (player.lengthSeconds, 0.0);

    if (player.playing != bar.playing)
    {
        bar.playing = player.playing;
        bar.playPauseButton.playing = player.playing;
        bar.playPauseButton.repaint();
    }

    // A paused or finished player stays as drawn.
    if (position != bar.positionSeconds || length != bar.lengthSeconds)
    {
        bar.positionSeconds = position;
        bar.lengthSeconds = length;
        bar.repaint();
    }
}

void MyTranscriptionsOverlay::paint (juce::Graphics& g)
{
    g.fillAll (cvn::overlayScrim);

    // The shadow is drawn here because it falls outside the panel's bounds, where the panel cannot
    // paint. The panel, as a child, then covers the middle; the radius of 18 has to match its
    // frame.
    juce::Path card;
    card.addRoundedRectangle (panel.getBounds().toFloat(), 18.0f);
    panelShadow.drawForPath (g, card);
}

void MyTranscriptionsOverlay::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();
    // Leaves 24 on each side up to a panel of 560: a width of 800 gives 560, 400 gives 352, and
    // anything under 48 gives 0 instead of a negative size.
    const auto panelWidth = juce::jmax (juce::jmin (w, 608), 48) - 48;
    const auto panelHeight = juce::jmax (juce::jmin (h, 608), 48) - 48;
    panel.setBounds ((w - panelWidth) / 2, (h - panelHeight) / 2, panelWidth, panelHeight);
}

void MyTranscriptionsOverlay::parentSizeChanged()
{
    if (auto* parent = getParentComponent())
        setBounds (parent->getLocalBounds());
}

void MyTranscriptionsOverlay::mouseDown (const juce::MouseEvent&)
{
    // Presses inside the panel stay with the panel; this one was on the scrim.
    if (auto closeOverlay = onClose)
        closeOverlay();
}

bool MyTranscriptionsOverlay::keyPressed (const juce::KeyPress& key)
{
    // Escape counts when pressed alone; combinations with a modifier are returned as unhandled.
    // Plain Escape is consumed even when no onClose is set.
    if (key.getKeyCode() != juce::KeyPress::escapeKey || key.getModifiers().isAnyModifierKeyDown())
        return false;

    if (auto closeOverlay = onClose)
        closeOverlay();

    return true;
}

void MyTranscriptionsOverlay::visibilityChanged()
{
    // A component can be visible inside a hidden parent, and grabKeyboardFocus requires one that
    // is really on screen, hence both tests. Focus is what lets keyPressed receive Escape, and
    // stopping the timer when hidden ends the polling of the callbacks.
    if (isVisible() && isShowing())
    {
        grabKeyboardFocus();
        startTimer (125);
    }
    else
    {
        stopTimer();
    }
}

/*
 * Takes a link from typing or the clipboard, checks it and passes the video id on through onFetch.
 * The Return key, Fetch and Paste all lead to submit, while edits go through fieldTextChanged,
 * which drops the old status line and tells the owner. submit does not set the fetching flag; that
 * is left to the owner, and endFetch or clear resets it. resized stores contentTop, from which the
 * controls, messageArea and paint all take their vertical positions, so the painted text and the
 * child components stay aligned.
 */
#include "ui/YoutubeInput.h"

#include "service/YoutubeLinks.h"
#include "ui/CardLook.h"
#include "ui/CvnLookAndFeel.h"
#include "ui/Fonts.h"
#include "ui/Icons.h"
#include "ui/Palette.h"

#include <cmath>

namespace
{
const juce::String linkIcon (R"svg(<path d="M10 13a5 5 0 0 0 7.5.5l3-3a5 5 0 0 0-7-7l-1.5 1.5"/>)svg"
                             R"svg(<path d="M14 11a5 5 0 0 0-7.5-.5l-3 3a5 5 0 0 0 7 7L12 19"/>)svg");

juce::String notAVideoLink()
{
    // The curly apostrophe is not ASCII, so the text has to be decoded as UTF-8 explicitly.
    return juce::String::fromUTF8 (u8"That doesn’t look like a YouTube video link.");
}

// The card's content, from the top of its icon tile down to the room kept for the status line
// (two lines) under the field, so that the field and the line stay inside the border whether a
// line shows or not.
constexpr float titleOffset = 60.0f, hintOffset = 86.0f, rowOffset = 128.0f, messageOffset = 174.0f;
// 174 + 28 = 202 px in all. The row ends at 128 + 42 = 170, which leaves 4 px above the status
// line.
constexpr float messageHeight = 28.0f, contentHeight = messageOffset + messageHeight;
constexpr int rowHeight = 42;
} // namespace

YoutubeInputComponent::YoutubeInputComponent()
{
    linkField.setTextToShowWhenEmpty (juce::String::fromUTF8 (u8"https://www.youtube.com/watch?v=…"), cvn::textFaint);
    linkField.setColour (juce::TextEditor::backgroundColourId, cvn::rollBg);
    // The value is ARGB: white with alpha 0x1F, about 12%.
    linkField.setColour (juce::TextEditor::outlineColourId, juce::Colour (0x1FFFFFFFu));
    linkField.setColour (juce::TextEditor::focusedOutlineColourId, cvn::indigo.withAlpha ((juce::uint8) 0x99));
    linkField.setColour (juce::TextEditor::textColourId, cvn::textMain);
    linkField.setFont (cvn::uiFont (14.0f, cvn::FontWeight::regular));
    CvnLookAndFeel::centreTextField (linkField);
    linkField.onTextChange = [this] { fieldTextChanged(); };
    linkField.onReturnKey = [this] { submit(); };
    addAndMakeVisible (linkField);

    pasteButton.onClick = [this] { paste(); };
    addAndMakeVisible (pasteButton);

    fetchButton.setColour (juce::TextButton::buttonColourId, cvn::brandDark);
    fetchButton.setColour (juce::TextButton::textColourOffId, cvn::ctaText);
    fetchButton.onClick = [this] { submit(); };
    addAndMakeVisible (fetchButton);

    // The field is still empty here, so Fetch starts out disabled.
    refreshFetchEnablement();
}

YoutubeInputComponent::~YoutubeInputComponent() = default;

void YoutubeInputComponent::fieldTextChanged()
{
    // messageIsError may keep its old value, because paint reads it only when there is a message.
    message.clear();
    refreshFetchEnablement();
    repaint();

    if (onLinkChanged)
        onLinkChanged();
}

void YoutubeInputComponent::showError (const juce::String& text)
{
    message = text;
    messageIsError = true;
    repaint();
}

void YoutubeInputComponent::submit()
{
    const auto link = linkField.getText().trim();

    if (link.isEmpty())
    {
        showError ("Paste a YouTube link first.");
        return;
    }

    const auto videoId = qv::youtubeVideoId (link);

    if (videoId.isEmpty())
    {
        showError (notAVideoLink());
        return;
    }

    // The line is cleared before the callback runs, so a message that the callback sets is not
    // wiped afterwards.
    message.clear();
    messageIsError = false;
    repaint();

    if (onFetch)
        onFetch (videoId, link);
}

void YoutubeInputComponent::paste()
{
    // An empty clipboard leaves the field alone and still submits, so a link already there is
    // fetched, and an empty field gets the "Paste a YouTube link first." line.
    const auto text = readClipboard ? readClipboard() : juce::SystemClipboard::getTextFromClipboard();

    if (text.isNotEmpty())
    {
        // Joining to one line and trimming come before the length check, so outer whitespace does
        // not count. A line of exactly the maximum length is accepted; a longer one leaves the
        // field's previous text in place.
        const auto line = qv::singleLineText (text).trim();

        // No link is that long; a huge paste would only stall the field's layout.
        if (line.length() > qv::maxSingleLineLength)
        {
            showError (notAVideoLink());
            return;
        }

        // The field reports its changes asynchronously, which would wipe the line submit sets;
        // the change steps run here, in order, instead.
        linkField.setText (line, false);
        // Running this before submit also means that onLinkChanged comes before onFetch for the
        // same link.
        fieldTextChanged();
    }

    submit();
}

void YoutubeInputComponent::clear()
{
    // The text is emptied without a notification, so onLinkChanged is called by hand below, once
    // the whole state is reset. It has to happen before endFetch, which decides from the field's
    // text whether Fetch is enabled.
    linkField.setText ({}, false);
    message.clear();
    messageIsError = false;
    endFetch();
    repaint();

    if (onLinkChanged)
        onLinkChanged();
}

void YoutubeInputComponent::endFetch()
{
    // Must be reset before refreshFetchEnablement reads it, or Fetch would stay disabled. The
    // status line is not touched here, so an error already shown remains.
    fetching = false;

    if (fetchButton.getButtonText() != "Fetch")
    {
        fetchButton.setButtonText ("Fetch");
        fetchButton.repaint();
    }

    pasteButton.setEnabled (true);
    linkField.setEnabled (true);
    refreshFetchEnablement();
}

void YoutubeInputComponent::refreshFetchEnablement()
{
    // Trims as submit does, so a field holding only spaces counts as empty.
    fetchButton.setEnabled (! fetching && linkField.getText().trim().isNotEmpty());
}

void YoutubeInputComponent::resized()
{
    // Centred inside the card; a card too short for it keeps the field and its line, and loses the top.
    const auto inner = (float) juce::jmax (getHeight() - 12, 0);
    // At a height of 300, inner is 288 and the top is 6 + floor(86 / 2) = 49, so the row starts at
    // 177. At 200, inner is 188 and the top is 6 + 188 - 202 = -8: the content ends at the card's
    // lower edge, 194, and runs out above it. floor keeps the value whole, so the int casts lose
    // nothing.
    contentTop =
        inner >= contentHeight ? 6.0f + std::floor ((inner - contentHeight) / 2.0f) : 6.0f + inner - contentHeight;

    const auto a = getWidth() <= 12 ? 0 : getWidth() - 12;
    const auto rowWidth = juce::jmax (0, juce::jmin (a, 500) - 40);
    const auto x0 = 6 + a / 2 - rowWidth / 2;
    const auto y = (int) (contentTop + rowOffset);

    // Space is handed out from the right: Fetch, a gap, Paste, a gap, and the field gets what is
    // left. At a width of 612 the row is 460 px from x = 76, with the field at 76 to 348, Paste at
    // 356 to 434 and Fetch at 442 to 536. Each jmin stops rest from going negative, so in a narrow
    // card the field shrinks to nothing first and Fetch last.
    auto rest = rowWidth;
    const auto fetchWidth = juce::jmin (rest, 94);
    rest -= fetchWidth;
    fetchButton.setBounds (x0 + rest, y, fetchWidth, rowHeight);
    rest -= juce::jmin (rest, 8);
    const auto pasteWidth = juce::jmin (rest, 78);
    rest -= pasteWidth;
    pasteButton.setBounds (x0 + rest, y, pasteWidth, rowHeight);
    rest -= juce::jmin (rest, 8);
    linkField.setBounds (x0, y, rest, rowHeight);
}

juce::Rectangle<int> YoutubeInputComponent::messageArea() const
{
    const auto top = (int) (contentTop + messageOffset);
    const auto bottom = juce::jmin (top + (int) messageHeight, getHeight() - 10);
    return {10, top, juce::jmax (getWidth() - 20, 0), juce::jmax (bottom - top, 0)};
}

void YoutubeInputComponent::paint (juce::Graphics& g)
{
    const auto cw = (float) juce::jmax (getWidth() - 12, 0);
    const auto t = contentTop;
    const auto card = juce::Rectangle<float> (6.0f, 6.0f, cw, (float) juce::jmax (getHeight() - 12, 0));

    g.setColour (cvn::entryCardFill);
    g.fillRoundedRectangle (card, 18.0f);
    qv::drawDashedRoundedRect (g, card, 18.0f, 2.0f, cvn::dashedBorder);

    // What a short card has no room for is left out rather than drawn over its border.
    const auto fits = [&card] (float top) { return top >= card.getY() + 4.0f; };

    // Each part is tested by its own top, so they drop out from the top down. With the top at -8
    // the icon tile is skipped, but the title at 52 is still drawn. The tile needs a top of at
    // least 10, reached at a height of 222.
    if (fits (t))
    {
        const auto tile = juce::Rectangle<float> (cw / 2.0f + 6.0f - 26.0f, t, 52.0f, 52.0f);
        qv::drawIconTile (g, tile);
        qv::drawClippedIcon (g, tile.withSizeKeepingCentre (26.0f, 26.0f), linkIcon,
                             cvn::indigo.withAlpha ((juce::uint8) 0xE6), 1.8f, true);
    }

    if (fits (t + titleOffset))
    {
        g.setColour (cvn::textMain);
        g.setFont (cvn::uiFont (17.0f, cvn::FontWeight::semiBold));
        g.drawText ("Paste a YouTube link", juce::Rectangle<float> (6.0f, t + titleOffset, cw, 22.0f),
                    juce::Justification::centred, true);
    }

    if (fits (t + hintOffset))
    {
        const auto column = juce::jmin (cw, 400.0f);
        g.setColour (cvn::textFaint);
        g.setFont (cvn::uiFont (13.0f, cvn::FontWeight::regular));
        g.drawFittedText (
            juce::String::fromUTF8 (u8"A video of the track you want to transcribe — we grab the audio for you. "
                                    u8"You'll choose the instrument at the next step."),
            juce::Rectangle<float> (6.0f + (cw - column) / 2.0f, t + hintOffset, column, 34.0f).toNearestInt(),
            juce::Justification::centred, 2);
    }

    if (message.isNotEmpty())
    {
        g.setColour (messageIsError ? cvn::errorText : cvn::textMono);
        g.setFont (cvn::uiFont (12.5f, cvn::FontWeight::regular));
        // Drawn without the fits test, in the area whose height messageArea has already limited.
        g.drawFittedText (message, messageArea(), juce::Justification::centredTop, 2);
    }
}

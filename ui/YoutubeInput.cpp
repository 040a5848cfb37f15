#include "ui/YoutubeInput.h"

#include "service/YoutubeLinks.h"
#include "ui/CardLook.h"
#include "ui/Fonts.h"
#include "ui/Icons.h"
#include "ui/Palette.h"

namespace
{
const juce::String linkIcon (R"svg(<path d="M10 13a5 5 0 0 0 7.5.5l3-3a5 5 0 0 0-7-7l-1.5 1.5"/>)svg"
                             R"svg(<path d="M14 11a5 5 0 0 0-7.5-.5l-3 3a5 5 0 0 0 7 7L12 19"/>)svg");

juce::String notAVideoLink()
{
    return juce::String::fromUTF8 (u8"That doesn’t look like a YouTube video link.");
}
} // namespace

YoutubeInputComponent::YoutubeInputComponent()
{
    linkField.setTextToShowWhenEmpty (juce::String::fromUTF8 (u8"https://www.youtube.com/watch?v=…"), cvn::textFaint);
    linkField.setColour (juce::TextEditor::backgroundColourId, cvn::rollBg);
    linkField.setColour (juce::TextEditor::outlineColourId, juce::Colour (0x1FFFFFFFu));
    linkField.setColour (juce::TextEditor::focusedOutlineColourId, cvn::indigo.withAlpha ((juce::uint8) 0x99));
    linkField.setColour (juce::TextEditor::textColourId, cvn::textMain);
    linkField.setFont (cvn::uiFont (14.0f, cvn::FontWeight::regular));
    linkField.setJustification (juce::Justification::centredLeft);
    linkField.onTextChange = [this] { fieldTextChanged(); };
    linkField.onReturnKey = [this] { submit(); };
    addAndMakeVisible (linkField);

    pasteButton.onClick = [this] { paste(); };
    addAndMakeVisible (pasteButton);

    fetchButton.setColour (juce::TextButton::buttonColourId, cvn::brandDark);
    fetchButton.setColour (juce::TextButton::textColourOffId, cvn::ctaText);
    fetchButton.onClick = [this] { submit(); };
    addAndMakeVisible (fetchButton);

    refreshFetchEnablement();
}

YoutubeInputComponent::~YoutubeInputComponent() = default;

void YoutubeInputComponent::fieldTextChanged()
{
    message.clear();
    refreshFetchEnablement();
    repaint();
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

    message.clear();
    messageIsError = false;
    repaint();

    if (onFetch)
        onFetch (videoId, link);
}

void YoutubeInputComponent::paste()
{
    const auto text = readClipboard ? readClipboard() : juce::SystemClipboard::getTextFromClipboard();

    if (text.isNotEmpty())
    {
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
        fieldTextChanged();
    }

    submit();
}

void YoutubeInputComponent::clear()
{
    linkField.setText ({}, false);
    message.clear();
    messageIsError = false;
    fetching = false;

    if (fetchButton.getButtonText() != "Fetch")
    {
        fetchButton.setButtonText ("Fetch");
        fetchButton.repaint();
    }

    pasteButton.setEnabled (true);
    linkField.setEnabled (true);
    refreshFetchEnablement();
    repaint();
}

void YoutubeInputComponent::refreshFetchEnablement()
{
    fetchButton.setEnabled (! fetching && linkField.getText().trim().isNotEmpty());
}

void YoutubeInputComponent::resized()
{
    contentTop = 32.0f;

    const auto a = getWidth() <= 12 ? 0 : getWidth() - 12;
    const auto rowWidth = juce::jmax (0, juce::jmin (a, 500) - 40);
    const auto x0 = 6 + a / 2 - rowWidth / 2;
    constexpr int y = 175, height = 42;

    auto rest = rowWidth;
    const auto fetchWidth = juce::jmin (rest, 94);
    rest -= fetchWidth;
    fetchButton.setBounds (x0 + rest, y, fetchWidth, height);
    rest -= juce::jmin (rest, 8);
    const auto pasteWidth = juce::jmin (rest, 78);
    rest -= pasteWidth;
    pasteButton.setBounds (x0 + rest, y, pasteWidth, height);
    rest -= juce::jmin (rest, 8);
    linkField.setBounds (x0, y, rest, height);
}

void YoutubeInputComponent::paint (juce::Graphics& g)
{
    const auto W = getWidth();
    const auto H = getHeight();
    const auto cw = (float) juce::jmax (W - 12, 0);
    const auto t = contentTop;
    const auto inner = (float) juce::jmax (H - 12, 0);
    const auto card = juce::Rectangle<float> (6.0f, 6.0f, cw, juce::jmax (0.0f, message.isNotEmpty() ? inner - 26.0f : inner));

    g.setColour (cvn::entryCardFill);
    g.fillRoundedRectangle (card, 18.0f);
    qv::drawDashedRoundedRect (g, card, 18.0f, 2.0f, cvn::dashedBorder);

    const auto tile = juce::Rectangle<float> (cw / 2.0f + 6.0f - 26.0f, t, 52.0f, 52.0f);
    qv::drawIconTile (g, tile);
    qv::drawClippedIcon (g, tile.withSizeKeepingCentre (26.0f, 26.0f), linkIcon,
                         cvn::indigo.withAlpha ((juce::uint8) 0xE6), 1.8f, true);

    g.setColour (cvn::textMain);
    g.setFont (cvn::uiFont (17.0f, cvn::FontWeight::semiBold));
    g.drawText ("Paste a YouTube link", juce::Rectangle<float> (6.0f, t + 65.0f, cw, 22.0f), juce::Justification::centred,
                true);

    const auto column = juce::jmin (cw, 400.0f);
    g.setColour (cvn::textFaint);
    g.setFont (cvn::uiFont (13.0f, cvn::FontWeight::regular));
    g.drawFittedText (juce::String::fromUTF8 (u8"A video of the track you want to transcribe — we grab the audio for you. "
                                              u8"You'll choose the instrument at the next step."),
                      juce::Rectangle<float> (6.0f + (cw - column) / 2.0f, t + 96.0f, column, 34.0f).toNearestInt(),
                      juce::Justification::centred, 2);

    if (message.isNotEmpty())
    {
        const auto lineHeight = juce::jmin (H, 24);
        g.setColour (messageIsError ? cvn::errorText : cvn::textMono);
        g.setFont (cvn::uiFont (12.5f, cvn::FontWeight::regular));
        g.drawFittedText (message,
                          { 10, H - lineHeight + 2, juce::jmax (W - 20, 0), juce::jmax (lineHeight - 4, 0) },
                          juce::Justification::centred, 2);
    }
}

/*
 * Lets the user pick an instrument, a transcription mode and, where they apply, a guitar type and
 * an arrangement difficulty, and hands the choices out through getOptions. A click ends in
 * applyRules, which derives visibility and texts from the picker, the mode and the section, then
 * lays out and repaints; after a new instrument rebuildModeBox has to run first, since it may
 * replace the mode. resized records the rectangles that paint fills, and an empty rectangle means
 * the item is not drawn. Section 0 shows both halves, 1 the instrument half and 2 the mode half.
 */
#include "ui/ConfigPanel.h"

#include "ui/CardLook.h"
#include "core/Instruments.h"
#include "ui/Fonts.h"
#include "ui/Icons.h"
#include "ui/Palette.h"
#include "ui/Symbols.h"

namespace
{
const juce::String bandApp ("bandzeph");

// The half-pixel inset puts the centre of a 1-pixel outline in the middle of the edge pixels, so
// it stays crisp and inside the component: 100 by 72 gives 0.5, 0.5, 99, 71.
juce::Rectangle<float> frameOf (const juce::Component& c)
{
    return { 0.5f, 0.5f, juce::jmax (0.0f, (float) c.getWidth() - 1.0f), juce::jmax (0.0f, (float) c.getHeight() - 1.0f) };
}

// The fallback keeps the sentences built from it readable when no label is set: "My audio is
// instrument alone".
juce::String lowerCaseNameOf (const juce::String& label)
{
    return label.isEmpty() ? juce::String ("instrument") : label.toLowerCase();
}

// Card-look icons on the 24-unit grid; "faint" parts at opacity 0.32.
const char* const mixIcon =
    R"svg(<rect x="3" y="3.5" width="11" height="4" rx="0.8" opacity="0.32"/>)svg"
    R"svg(<rect x="3" y="10" width="11" height="4" rx="0.8"/>)svg"
    R"svg(<rect x="3" y="16.5" width="11" height="4" rx="0.8" opacity="0.32"/>)svg";

const char* const extractionIcon =
    R"svg(<rect x="3" y="3.5" width="11" height="4" rx="0.8" opacity="0.32"/>)svg"
    R"svg(<rect x="3" y="16.5" width="11" height="4" rx="0.8" opacity="0.32"/>)svg"
    R"svg(<rect x="3" y="10" width="11" height="4" rx="0.8"/>)svg"
    R"svg(<path d="M15.5 12H21M18.5 9.2L21.3 12L18.5 14.8"/>)svg";

const char* const arrangementIcon =
    R"svg(<rect x="2.5" y="5" width="7" height="3.5" rx="0.8" opacity="0.32"/>)svg"
    R"svg(<rect x="2.5" y="10.25" width="7" height="3.5" rx="0.8" opacity="0.32"/>)svg"
    R"svg(<rect x="2.5" y="15.5" width="7" height="3.5" rx="0.8" opacity="0.32"/>)svg"
    R"svg(<path d="M11.5 12H15" opacity="0.6"/>)svg"
    R"svg(<circle cx="16.5" cy="17" r="2.2"/><path d="M18.7 17V8L22 7"/>)svg";

struct SoloIcon
{
    const char* appName;
    const char* body;
};

// Looked up by app name in iconBodyFor for the solo mode; an app without a row here gets mixIcon.
// The adjacent string pieces of a row join into one body, so a missing comma between rows would
// break the table.
const SoloIcon soloIcons[] = {
    { "pianozeph",
      R"svg(<rect x="1.6" y="5" width="20.8" height="14" rx="1.9"/>)svg"
      R"svg(<path d="M5.8 13.6V19M10 13.6V19M14.2 13.6V19M18.4 13.6V19"/>)svg"
      R"svg(<g fill="currentColor" stroke="none"><rect x="4.5" y="5" width="2.6" height="8.6"/>)svg"
      R"svg(<rect x="8.7" y="5" width="2.6" height="8.6"/><rect x="12.9" y="5" width="2.6" height="8.6"/>)svg"
      R"svg(<rect x="17.1" y="5" width="2.6" height="8.6"/></g>)svg" },
    { "guitarzeph",
      R"svg(<g transform="rotate(45 12 12)">)svg"
      R"svg(<path d="M12 10.3C9.3 10.3 8.4 11.6 8.7 13.1C8.9 14.1 8.2 14.6 7.7 15.6C6.8 17.6 8.3 21.3 12 21.3C15.7 21.3 17.2 17.6 16.3 15.6C15.8 14.6 15.1 14.1 15.3 13.1C15.6 11.6 14.7 10.3 12 10.3Z"/>)svg"
      R"svg(<circle cx="12" cy="15.3" r="1.65"/><path d="M10.4 19.7H13.6" opacity="0.55"/>)svg"
      R"svg(<rect x="10.85" y="3.5" width="2.3" height="6.8"/><rect x="10.2" y="0.8" width="3.6" height="2.7" rx="0.6"/>)svg"
      R"svg(<g fill="currentColor" stroke="none"><circle cx="9.4" cy="2.1" r="0.75"/><circle cx="14.6" cy="2.1" r="0.75"/></g>)svg"
      R"svg(</g>)svg" },
    { "basszeph",
      R"svg(<g transform="rotate(45 12 12)">)svg"
      R"svg(<path d="M12 11.2C9.8 11.2 9.4 12.6 9.1 13.8C8.8 14.9 7.4 15.4 7.4 17.6C7.4 20 9.4 21.4 12 21.4C14.6 21.4 16.6 20 16.6 17.6C16.6 15.4 15.2 14.9 14.9 13.8C14.6 12.6 14.2 11.2 12 11.2Z"/>)svg"
      R"svg(<rect x="10.85" y="3.6" width="2.3" height="7.6"/>)svg"
      R"svg(<path d="M10.85 5.6H13.15M10.85 7.6H13.15M10.85 9.6H13.15" opacity="0.5"/>)svg"
      R"svg(<rect x="10.2" y="0.9" width="3.6" height="2.7" rx="0.6"/>)svg"
      R"svg(<g fill="currentColor" stroke="none"><circle cx="9.4" cy="1.5" r="0.7"/><circle cx="9.4" cy="3.1" r="0.7"/>)svg"
      R"svg(<circle cx="14.6" cy="1.5" r="0.7"/><circle cx="14.6" cy="3.1" r="0.7"/></g>)svg"
      R"svg(</g>)svg" },
    { "drumzeph",
      R"svg(<ellipse cx="12" cy="13.4" rx="8" ry="3.1"/>)svg"
      R"svg(<path d="M4 13.4V18.4C4 20.1 7.6 21.5 12 21.5C16.4 21.5 20 20.1 20 18.4V13.4"/>)svg"
      R"svg(<path d="M7.5 16.2V20.8M12 16.5V21.5M16.5 16.2V20.8" opacity="0.55"/>)svg"
      R"svg(<path d="M4.5 2.5L12.5 10.6M19.5 2.5L11.5 10.6"/>)svg" },
    { "violinzeph",
      R"svg(<g transform="rotate(45 12 12)">)svg"
      R"svg(<path d="M12 9.4C10.1 9.4 9.2 10.3 9.4 11.6C9.5 12.5 10.2 13 10.2 13.8C10.2 14.6 8.4 15 8.4 17.6C8.4 20 10 21.5 12 21.5C14 21.5 15.6 20 15.6 17.6C15.6 15 13.8 14.6 13.8 13.8C13.8 13 14.5 12.5 14.6 11.6C14.8 10.3 13.9 9.4 12 9.4Z"/>)svg"
      R"svg(<path d="M10.5 15.2C10.9 16.1 10.9 17.3 10.5 18.2M13.5 15.2C13.1 16.1 13.1 17.3 13.5 18.2" opacity="0.6"/>)svg"
      R"svg(<rect x="11.1" y="2.2" width="1.8" height="7.2"/>)svg"
      R"svg(<path d="M12 2.2C10.6 2.2 10.6 0.6 12 0.6C13.1 0.6 13.1 1.7 12.3 1.7"/>)svg"
      R"svg(<path d="M4 7.4H20" opacity="0.5"/>)svg"
      R"svg(</g>)svg" },
    { "saxzeph",
      R"svg(<path d="M6.2 2.6L9.4 3.6"/>)svg"
      R"svg(<path d="M9.4 3.6C11 4.2 11.2 5.2 11.2 6.8V15.6C11.2 18.6 13 20.4 15.4 20.4C17.8 20.4 19.4 18.6 19.4 16.2V13.4"/>)svg"
      R"svg(<path d="M17.2 13.4H21.6"/>)svg"
      R"svg(<g fill="currentColor" stroke="none"><circle cx="13.4" cy="8.6" r="0.95"/>)svg"
      R"svg(<circle cx="13.4" cy="11.6" r="0.95"/><circle cx="13.4" cy="14.6" r="0.95"/></g>)svg" },
    { "singzeph",
      R"svg(<g transform="rotate(45 12 12)">)svg"
      R"svg(<circle cx="12" cy="6" r="3.9"/>)svg"
      R"svg(<path d="M10.2 9.5L10.9 21.2C10.95 21.8 13.05 21.8 13.1 21.2L13.8 9.5"/>)svg"
      R"svg(<path d="M10.5 13.2H13.5" opacity="0.5"/>)svg"
      R"svg(</g>)svg" },
    { "flutezeph",
      R"svg(<g transform="rotate(-45 12 12)">)svg"
      R"svg(<rect x="3.2" y="9.6" width="15.6" height="4.2" rx="2.1"/>)svg"
      R"svg(<g fill="currentColor" stroke="none"><circle cx="7" cy="11.7" r="0.85"/><circle cx="10" cy="11.7" r="0.85"/>)svg"
      R"svg(<circle cx="13" cy="11.7" r="0.85"/><circle cx="16" cy="11.7" r="0.85"/></g>)svg"
      R"svg(<path d="M8.5 9.6V8M11.5 9.6V8M14.5 9.6V8" opacity="0.6"/>)svg"
      R"svg(</g>)svg" },
    { "trumpetzeph",
      R"svg(<g transform="rotate(-45 12 12)">)svg"
      R"svg(<path d="M16.5 10.4L21.4 7.6V16.4L16.5 13.6"/>)svg"
      R"svg(<path d="M16.5 10.4H6.4C4.8 10.4 4.8 15.8 6.4 15.8H15.2C16.6 15.8 16.6 13.6 15.2 13.6H8.2"/>)svg"
      R"svg(<path d="M9.4 10.4V7.6M11.8 10.4V7.6M14.2 10.4V7.6"/>)svg"
      R"svg(<g fill="currentColor" stroke="none"><circle cx="9.4" cy="7" r="0.8"/><circle cx="11.8" cy="7" r="0.8"/>)svg"
      R"svg(<circle cx="14.2" cy="7" r="0.8"/></g>)svg"
      R"svg(<path d="M6.4 10.4H3.6"/><path d="M2.6 9.4V11.4" opacity="0.6"/>)svg"
      R"svg(</g>)svg" },
    { "organzeph",
      R"svg(<g fill="currentColor" stroke="none"><rect x="2.2" y="5.6" width="1.7" height="6.4"/>)svg"
      R"svg(<rect x="5" y="7.4" width="1.7" height="4.6"/><rect x="7.8" y="4.2" width="1.7" height="7.8"/>)svg"
      R"svg(<rect x="10.6" y="3" width="1.7" height="9"/><rect x="13.4" y="4.2" width="1.7" height="7.8"/>)svg"
      R"svg(<rect x="16.2" y="7.4" width="1.7" height="4.6"/><rect x="19" y="5.6" width="1.7" height="6.4"/></g>)svg"
      R"svg(<rect x="1.8" y="13" width="20.4" height="8" rx="1.4"/>)svg"
      R"svg(<path d="M1.8 17.6H22.2" opacity="0.5"/><path d="M6 17.6V21M10 17.6V21M14 17.6V21M18 17.6V21"/>)svg" },
};
} // namespace

//==============================================================================
ConfigPanelComponent::ModeSegmentComponent::Cell::Cell (ModeSegmentComponent& ownerSegment, qv::Mode cellMode,
                                                        const juce::String& title)
    : juce::Button (title), owner (ownerSegment), mode (cellMode)
{
    // Reads owner.onChange at click time, so the handler can be assigned after the cells are
    // built. Clicking the current mode neither repaints nor notifies.
    onClick = [this] { qv::chooseValue (owner.mode, (int) mode, owner, owner.onChange); };
}

void ConfigPanelComponent::ModeSegmentComponent::Cell::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted,
                                                                    bool)
{
    // The selection lives in the segment's mode, not in a toggle state of the buttons, so the
    // cells cannot disagree about which one is chosen.
    const auto active = (int) mode == owner.mode;

    if (owner.cardLayout)
        paintCard (g, active, shouldDrawButtonAsHighlighted);
    else
        paintCompact (g, active, shouldDrawButtonAsHighlighted);
}

void ConfigPanelComponent::ModeSegmentComponent::Cell::paintCompact (juce::Graphics& g, bool active, bool highlighted)
{
    const auto frame = frameOf (*this);

    if (active)
        qv::fillAndOutline (g, frame, 9.0f, cvn::segmentActiveFill, cvn::segmentActiveBorder);
    else if (highlighted)
    {
        g.setColour (cvn::fillGlass03);
        g.fillRoundedRectangle (frame, 9.0f);
    }

    const auto w = juce::jmax (0, getWidth() - 14);
    const auto h = juce::jmax (0, getHeight() - 10);
    const auto phrase = phraseFor (mode, owner.instrumentLabel);
    const auto phraseFont = cvn::uiFont (12.5f, cvn::FontWeight::semiBold);
    // 30 is a 12-pixel caption, a 3-pixel gap and one 15-pixel line; a phrase wider than the cell
    // gets a second line and 45. In a cell 56 high, h is 46, so one line starts at y 13 and two
    // lines at y 5.
    const auto block = juce::jmin (h, cvn::textWidth (phraseFont, phrase) > (float) w ? 45 : 30);
    const auto y = 5 + (h - block) / 2;
    const auto captionHeight = juce::jmin (12, block);

    g.setColour (active ? cvn::ctaText.withAlpha ((juce::uint8) 0xBF) : cvn::textFaint);
    g.setFont (cvn::uiFont (10.5f, cvn::FontWeight::semiBold));
    g.drawText (getButtonText().toUpperCase(), juce::Rectangle<int> (7, y, w, captionHeight),
                juce::Justification::centredTop, true);

    const auto gap = juce::jmin (3, block - captionHeight);
    g.setColour (active ? cvn::ctaText : cvn::textMono);
    g.setFont (phraseFont);
    g.drawFittedText (phrase, juce::Rectangle<int> (7, y + captionHeight + gap, w, block - captionHeight - gap),
                      juce::Justification::centredTop, 2);
}

void ConfigPanelComponent::ModeSegmentComponent::Cell::paintCard (juce::Graphics& g, bool active, bool highlighted)
{
    const auto frame = frameOf (*this);

    qv::fillAndOutline (g, frame, 13.0f, active ? cvn::segmentActiveFill : highlighted ? cvn::fillGlass03 : cvn::surface,
                        active ? cvn::segmentActiveBorder : cvn::borderSubtle);

    // Padding is 14 at the sides and 11 above and below. From here on each part takes its size
    // from what is left, capped with jmin, so a card that is too small shrinks its later parts to
    // zero and does not give them negative sizes.
    const auto w = juce::jmax (0, getWidth() - 28);
    const auto h = juce::jmax (0, getHeight() - 22);

    const auto tileWidth = juce::jmin (40, w);
    // The tile stays 40 wide even if its column is narrower, and is then centred on the column:
    // with tileWidth 20 it starts at x 4, and its centre is 24, that of the column from 14 to 34.
    const auto tile = juce::Rectangle<int> (14 - (40 - tileWidth) / 2, 11 + (h - 40) / 2, 40, 40).toFloat();
    g.setColour ((active ? cvn::ctaText : cvn::accent).withAlpha ((juce::uint8) 0x24));
    g.fillRoundedRectangle (tile, 12.0f);
    qv::drawGlyph (g, { tile.getX() + 9.0f, tile.getY() + 9.0f, 22.0f, 22.0f }, iconBodyFor (mode, owner.appName),
                   active ? cvn::ctaText : cvn::iconMuted, 1.8f);

    // Shares the width in order: gap, radio column, gap, and the text gets the rest. For a card
    // 300 wide, w is 272; after the tile 232 remain, then 219, 197 and 187 for the text. That runs
    // from x 67 to 254, and the radio column starts 10 later at 264.
    auto rest = w - tileWidth;
    const auto g1 = juce::jmin (13, rest);
    rest -= g1;
    const auto radioWidth = juce::jmin (22, rest);
    const auto radioX = 14 + w - radioWidth;
    rest -= radioWidth;
    const auto g2 = juce::jmin (10, rest);
    const auto textWidth = rest - g2;
    const auto textX = 14 + tileWidth + g1;

    const auto radio = juce::Rectangle<int> (radioX + (radioWidth - 20) / 2, 11 + (h - 20) / 2, 20, 20).toFloat();
    g.setColour (active ? cvn::ctaText : cvn::borderNormal);
    g.drawEllipse (radio.getX() + 0.5f, radio.getY() + 0.5f, 19.0f, 19.0f, 1.4f);

    if (active)
    {
        g.setColour (cvn::ctaText.withAlpha ((juce::uint8) 0x38));
        g.fillEllipse (radio);
        qv::drawSymbol (g, radio.withSizeKeepingCentre (11.0f, 11.0f), qv::Symbol::check, cvn::ctaText);
    }

    const auto captionHeight = juce::jmin (12, h);
    g.setColour (active ? cvn::ctaText.withAlpha ((juce::uint8) 0x99) : cvn::textFaint);
    g.setFont (cvn::uiFont (10.0f, cvn::FontWeight::bold));
    g.drawText (getButtonText().toUpperCase(), juce::Rectangle<int> (textX, 11, textWidth, captionHeight),
                juce::Justification::centredLeft, false);

    // Shares the height in the same way: in a card 72 high, h is 50, and caption 12, gap 2, phrase
    // 18 and gap 2 leave 16 for the description.
    auto left = h - captionHeight;
    const auto g3 = juce::jmin (2, left);
    left -= g3;
    const auto phraseHeight = juce::jmin (18, left);
    const auto phraseY = 11 + captionHeight + g3;
    g.setColour (active ? cvn::ctaText : cvn::textMain);
    g.setFont (cvn::uiFont (15.0f, cvn::FontWeight::semiBold));
    g.drawText (phraseFor (mode, owner.instrumentLabel), juce::Rectangle<int> (textX, phraseY, textWidth, phraseHeight),
                juce::Justification::centredLeft, true);
    left -= phraseHeight;

    const auto g4 = juce::jmin (2, left);
    g.setColour (active ? cvn::ctaText.withAlpha ((juce::uint8) 0xB8) : cvn::textMono);
    g.setFont (cvn::uiFont (12.5f, cvn::FontWeight::regular));
    g.drawFittedText (cardDescriptionFor (mode, owner.instrumentLabel),
                      juce::Rectangle<int> (textX, phraseY + phraseHeight + g4, textWidth, left - g4),
                      juce::Justification::centredLeft, 2);
}

ConfigPanelComponent::ModeSegmentComponent::ModeSegmentComponent()
{
    addAndMakeVisible (soloCell);
    addAndMakeVisible (extractionCell);
    addAndMakeVisible (arrangementCell);
}

juce::String ConfigPanelComponent::ModeSegmentComponent::phraseFor (qv::Mode mode, const juce::String& label)
{
    const auto name = lowerCaseNameOf (label);

    // The mode is stored as an int and cast, so default joins solo to give a value outside the
    // three modes a usable phrase.
    switch (mode)
    {
        case qv::Mode::arrangement: return "My audio has no " + name;
        case qv::Mode::extraction: return "My audio is a mix with " + name;
        case qv::Mode::solo:
        default: return "My audio is " + name + " alone";
    }
}

juce::String ConfigPanelComponent::ModeSegmentComponent::cardDescriptionFor (qv::Mode mode, const juce::String& label)
{
    const auto name = lowerCaseNameOf (label);

    switch (mode)
    {
        case qv::Mode::arrangement: return "We take the song's main melody and adapt it for " + name + ".";
        case qv::Mode::extraction:
            return juce::String::fromUTF8 (u8"Several instruments — we isolate the ") + name + ".";
        case qv::Mode::solo:
        default: return "A solo " + name + " recording, nothing else playing.";
    }
}

juce::String ConfigPanelComponent::ModeSegmentComponent::iconBodyFor (qv::Mode mode, const juce::String& appName)
{
    // Extraction and arrangement have one icon for all apps; the app name matters just for solo.
    if (mode == qv::Mode::extraction)
        return extractionIcon;

    if (mode == qv::Mode::arrangement)
        return arrangementIcon;

    for (const auto& icon : soloIcons)
        if (appName == icon.appName)
            return icon.body;

    return mixIcon;
}

void ConfigPanelComponent::ModeSegmentComponent::paint (juce::Graphics& g)
{
    if (cardLayout)
        return;

    qv::fillAndOutline (g, frameOf (*this), 13.0f, cvn::headerBottom, cvn::borderSubtle);
}

void ConfigPanelComponent::ModeSegmentComponent::resized()
{
    // Hidden cells take no room. Changing a cell's visibility does not lay the segment out again
    // by itself, so whoever changes it must call resized, as rebuildModeBox does.
    juce::Array<Cell*> visibleCells;

    for (auto* cell : { &soloCell, &extractionCell, &arrangementCell })
        if (cell->isVisible())
            visibleCells.add (cell);

    if (cardLayout)
    {
        // Stacks cards 72 high with gaps of 8; three of them need 232, the height the panel
        // reserves in section 2. With less room the last cards are cut down to whatever remains,
        // possibly zero.
        int y = 0;

        for (auto* cell : visibleCells)
        {
            auto r = getHeight() - y;
            const auto height = juce::jmin (r, 72);
            cell->setBounds (0, y, getWidth(), height);
            y += height;
            r = getHeight() - y;
            y += juce::jmin (r, 8);
        }

        return;
    }

    const auto n = visibleCells.size();

    // Guards the division by n below.
    if (n == 0)
        return;

    const auto inner = getLocalBounds().reduced (5);
    const auto innerWidth = juce::jmax (0, getWidth() - 10);
    const auto innerHeight = juce::jmax (0, getHeight() - 10);
    // Rounds down, and the last cell takes the remainder so that the row ends flush. At width 400
    // with three cells, 390 less two gaps of 7 is 376, which gives 125, 125 and 126.
    const auto cellWidth = (innerWidth - 7 * (n - 1)) / n;
    auto x = inner.getX();
    auto remaining = innerWidth;

    for (int i = 0; i < n; ++i)
    {
        const auto width = i == n - 1 ? remaining : juce::jmin (remaining, cellWidth);
        visibleCells[i]->setBounds (x, 5, juce::jmax (0, width), innerHeight);
        x += width;
        remaining -= width;

        const auto gap = juce::jmin (remaining, 7);
        x += gap;
        remaining -= gap;
    }
}

//==============================================================================
ConfigPanelComponent::ConfigPanelComponent()
{
    // Bundles what differs between the labels so that one loop can set them all up. The lock note
    // starts without text because applyRules writes it when the note is shown.
    struct LabelLook
    {
        juce::Label& label;
        juce::String text;
        juce::Colour colour;
        juce::Font font;
    };

    const LabelLook looks[] = {
        { instrumentTitle, juce::String ("Instrument to transcribe").toUpperCase(), cvn::textSecondary,
          cvn::uiFont (12.0f, cvn::FontWeight::semiBold) },
        { instrumentHint, juce::String::fromUTF8 (u8"— the sound your MIDI will play, and the AI model we use"),
          cvn::textFaint, cvn::uiFont (12.0f, cvn::FontWeight::regular) },
        { modeTitle, juce::String ("Transcription mode").toUpperCase(), cvn::textSecondary,
          cvn::uiFont (12.0f, cvn::FontWeight::semiBold) },
        { modeHint, juce::String::fromUTF8 (u8"— what does your audio file contain?"), cvn::textFaint,
          cvn::uiFont (12.0f, cvn::FontWeight::regular) },
        { guitarTypeLabel, "Guitar type", cvn::iconMuted, cvn::uiFont (12.5f, cvn::FontWeight::regular) },
        { arrangementLabel, "Arrangement", cvn::iconMuted, cvn::uiFont (12.5f, cvn::FontWeight::regular) },
        { lockNote, {}, cvn::lockNoteText, cvn::uiFont (12.5f, cvn::FontWeight::regular) },
    };

    for (const auto& look : looks)
    {
        look.label.setText (look.text, juce::dontSendNotification);
        look.label.setColour (juce::Label::textColourId, look.colour);
        look.label.setFont (look.font);
        // The layout's x positions are where the text starts.
        look.label.setBorderSize ({});
    }

    addChildComponent (guitarTypeLabel);
    addChildComponent (arrangementLabel);
    addAndMakeVisible (instrumentTitle);
    addAndMakeVisible (instrumentHint);
    addAndMakeVisible (modeTitle);
    addAndMakeVisible (modeHint);
    addChildComponent (lockNote);
    addAndMakeVisible (picker);

    picker.onChange = [this]
    {
        // Must come before applyRules: a new instrument may not offer the current mode, and
        // applyRules derives the arrangement row and the description from whatever mode it finds.
        rebuildModeBox();
        applyRules();

        if (onChange)
            onChange();
    };

    addAndMakeVisible (modeSegment);
    modeSegment.onChange = [this]
    {
        applyRules();

        if (onChange)
            onChange();
    };

    const std::pair<juce::TextButton*, int> toggles[] = {
        { &acousticButton, 1003 }, { &electricButton, 1003 }, { &fullButton, 1002 }, { &simplifiedButton, 1002 },
    };

    for (const auto& [button, group] : toggles)
    {
        button->setClickingTogglesState (true);
        // Buttons with the same group number under the same parent exclude each other, so 1003
        // ties the two guitar types together and 1002 the two arrangement choices. The numbers
        // must not be used for other buttons placed directly in this panel.
        button->setRadioGroupId (group, juce::dontSendNotification);
        button->getProperties().set ("cvnSubChoice", true);
        button->onClick = [this] { toggleClicked(); };
        addAndMakeVisible (*button);
    }

    // One button of each pair has to start lit, since a radio group does not choose one itself;
    // getOptions then gives "acoustic" and "complete".
    acousticButton.setToggleState (true, juce::dontSendNotification);
    fullButton.setToggleState (true, juce::dontSendNotification);

    // Hides the parts the starting instrument does not use, as the loop above made all four
    // toggles visible.
    rebuildModeBox();
    applyRules();
}

ConfigPanelComponent::~ConfigPanelComponent() = default;

juce::String ConfigPanelComponent::appName() const
{
    return picker.selectedAppName();
}

void ConfigPanelComponent::toggleClicked()
{
    // Compares with the states applyRules recorded last, so clicking the lit button of a pair, or
    // a second call for the same change, does not reach onChange.
    if (electricButton.getToggleState() == shownElectric && simplifiedButton.getToggleState() == shownSimplified)
        return;

    applyRules();

    if (onChange)
        onChange();
}

juce::String ConfigPanelComponent::descriptionFor (const juce::String& app, int mode)
{
    // Tested before the mode, because this app's text is the same whatever the mode.
    if (app == bandApp)
        return juce::String::fromUTF8 (u8"The whole mix gets transcribed — one MIDI track per detected instrument");

    if (mode == (int) qv::Mode::extraction)
        return juce::String::fromUTF8 (
            u8"This instrument is inside a mix — we isolate then transcribe it. E.g. guitar from a full band.");

    if (mode == (int) qv::Mode::arrangement)
        return juce::String::fromUTF8 (
            u8"The instrument isn’t in the audio — we adapt the melody to it. E.g. a vocal turned into violin.");

    return juce::String::fromUTF8 (
        u8"Audio is only this instrument — most accurate, note-for-note. E.g. a solo piano take.");
}

juce::String ConfigPanelComponent::lockNoteFor (const juce::String& app, const juce::StringArray& uncovered)
{
    juce::StringArray covered;

    for (const auto& row : qv::kInstruments)
        if (! uncovered.contains (row.appName))
            covered.add (row.label);

    juce::String text;

    // Left out when the plan covers nothing, so the note then starts with the sentence about
    // previews. With Piano and Bass covered it would read "Your plan covers Piano, Bass. ".
    if (! covered.isEmpty())
        text << "Your plan covers " << covered.joinIntoString (", ") << ". ";

    // "a full " before a label that already starts with "full" would say it twice.
    auto instrument = qv::instrumentLabel (app).toLowerCase();

    if (!instrument.startsWith ("full "))
        instrument = "full " + instrument;

    return text + juce::String::fromUTF8 (u8"Previews stay free on every instrument — a ") + instrument +
           " transcription needs an upgrade.";
}

// Brings the whole panel in line with the current instrument, mode, section and list of uncovered
// apps. It works from those values alone and calls no onChange, so it can be repeated without harm
// and used from setters as well as from clicks. Layout and preferred height read the visibility
// flags set here, so it has to run before them.
void ConfigPanelComponent::applyRules()
{
    const auto app = appName();
    const auto band = app == bandApp;
    const auto guitar = app == "guitarzeph";
    const auto S = section;
    const auto M = modeSegment.mode;

    for (auto* c : std::initializer_list<juce::Component*> { &picker, &instrumentTitle, &instrumentHint })
        c->setVisible (S != 2);

    for (auto* c : std::initializer_list<juce::Component*> { &modeSegment, &modeTitle, &modeHint })
        c->setVisible (! band && S != 1);

    for (auto* c : std::initializer_list<juce::Component*> { &acousticButton, &electricButton, &guitarTypeLabel })
        c->setVisible (guitar && S != 2);

    for (auto* c : std::initializer_list<juce::Component*> { &fullButton, &simplifiedButton, &arrangementLabel })
        c->setVisible (! band && S != 1 && M == (int) qv::Mode::arrangement);

    // The same test on uncoveredApps decides in resized and getPreferredHeight whether the card
    // behind the note gets its room.
    lockNote.setVisible (S != 2 && uncoveredApps.contains (app));

    const auto label = qv::instrumentLabel (app);

    // The cells read both strings while painting, so a repaint is due just when one of them
    // differs.
    if (modeSegment.instrumentLabel != label || modeSegment.appName != app)
    {
        modeSegment.instrumentLabel = label;
        modeSegment.appName = app;
        modeSegment.repaint();
    }

    modeDescription = descriptionFor (app, M);

    if (lockNote.isVisible())
        lockNote.setText (lockNoteFor (app, uncoveredApps), juce::dontSendNotification);

    // Recorded for toggleClicked, which uses them to tell a real change from a repeated click.
    shownElectric = electricButton.getToggleState();
    shownSimplified = simplifiedButton.getToggleState();

    // Showing or hiding children does not trigger a layout, so it is called directly. At width 0
    // the panel has no size yet, and the layout follows when it gets one.
    if (getWidth() > 0)
        resized();

    repaint();
}

// Fits the offered modes to the instrument: the band app has no choice, drums have solo and
// extraction, the others all three. Call applyRules afterwards, since this changes the mode but
// not the labels, rows or description that depend on it.
void ConfigPanelComponent::rebuildModeBox()
{
    const auto app = appName();
    const auto band = app == bandApp;
    const auto drums = app == "drumzeph";

    modeSegment.extractionCell.setVisible (! band);
    modeSegment.arrangementCell.setVisible (! band && ! drums);
    // The remaining cells share the full width, and the segment's own size has not changed, so no
    // layout would follow by itself. At width 400 two cells become 191 and 192.
    modeSegment.resized();

    auto M = modeSegment.mode;

    // Falls back to solo if the current mode's cell was just hidden. Switching from violin in
    // arrangement mode to drums gives solo, while extraction is kept for drums. The mode is
    // written directly, so the segment's onChange stays silent and the picker's handler notifies
    // once.
    if (M == (int) qv::Mode::extraction && band)
        M = (int) qv::Mode::solo;
    else if (M != (int) qv::Mode::solo && M != (int) qv::Mode::extraction && (drums || band))
        M = (int) qv::Mode::solo;

    modeSegment.mode = M;
    modeSegment.repaint();
}

qv::ConversionOptions ConfigPanelComponent::getOptions() const
{
    qv::ConversionOptions options;
    options.appName = appName();
    options.mode = (qv::Mode) modeSegment.mode;
    // Both toggle values are filled in whether or not their row is showing, so a piano in solo
    // mode still carries a difficulty and a guitar type; read them together with appName and mode.
    options.arrangedDifficulty = simplifiedButton.getToggleState() ? "simplified" : "complete";
    options.guitarType = electricButton.getToggleState() ? "electric" : "acoustic";
    return options;
}

void ConfigPanelComponent::setUncoveredApps (const juce::StringArray& apps, bool known)
{
    // While the plan is not known the list is kept empty, so no instrument is marked as locked.
    // The picker gets its copy before its open list is repainted, or the rows would show the old
    // state.
    uncoveredApps = known ? apps : juce::StringArray();
    picker.uncoveredApps = uncoveredApps;

    if (picker.overlay != nullptr)
        picker.overlay->repaintRows();

    applyRules();
}

// Adds up the same pieces as resized, plus 8 spare pixels, so a change to a height there needs the
// same change here. In section 0, a covered piano in solo mode gives 92 + 66 + 22 = 180, and
// resized uses 172. Outside section 0 each header has its hint on a line of its own, which adds
// the gap of 30.
int ConfigPanelComponent::getPreferredHeight() const
{
    const auto app = appName();
    const auto band = app == bandApp;
    const auto S = section;
    const auto gap = S != 0 ? 30 : 0;
    auto h = 8;

    if (S != 2)
    {
        // 92 is header 16, gap 6, picker 52, gap 10 and the 8 spare pixels, so it replaces the
        // starting value instead of adding to it. The lock card and its gap add 46, giving 138; a
        // choice row adds 6 + 26 = 32.
        h = (uncoveredApps.contains (app) ? 138 : 92) + gap + (acousticButton.isVisible() ? 32 : 0);

        if (S == 1)
            return h;
    }

    if (band)
        h += 44;
    else
        h += gap + (S == 2 ? 232 : 66) + 22;

    return h + (fullButton.isVisible() ? 32 : 0);
}

//==============================================================================
void ConfigPanelComponent::layoutHeader (juce::Rectangle<int>& stepBadge, juce::Label& title, juce::Label& hint,
                                         int titleWidth, int& y)
{
    const auto W = getWidth();
    const auto rowHeight = juce::jmin (getHeight() - y, 16);

    // The badge is 18 high on a 16-pixel row and is centred on it: a row at y 84 puts it from 83
    // to 101.
    stepBadge = { 0, y + (rowHeight - 18) / 2, 18, 18 };

    if (section == 0)
    {
        // Title and hint share one row: at width 400 with a titleWidth of 170 the title spans 27
        // to 197 and the hint takes the rest. In a narrow panel the hint gives way first.
        const auto width = juce::jmax (0, juce::jmin (W - 27, titleWidth));
        title.setBounds (27, y, width, rowHeight);
        hint.setBounds (27 + width, y, juce::jmax (0, W - 27 - width), rowHeight);
        y += rowHeight;
        return;
    }

    // A single-section panel gives the title the whole row and puts the hint below it, 30 high
    // across the full width.
    title.setBounds (27, y, juce::jmax (0, W - 27), rowHeight);
    y += rowHeight;
    const auto hintHeight = juce::jmin (getHeight() - y, 30);
    hint.setBounds (0, y, W, hintHeight);
    y += hintHeight;
}

void ConfigPanelComponent::layoutChoiceRow (juce::Label& label, juce::Button& first, juce::Button& second, int& y)
{
    const auto W = getWidth();
    y += juce::jmin (getHeight() - y, 6);
    const auto rowHeight = juce::jmin (getHeight() - y, 26);

    auto rest = W;
    // Hands out width from left to right until none is left. At 300 the label, both buttons and
    // the gap take 86, 92, 92 and 6; at 200 the second button gets just the 16 that remain.
    const auto take = [&rest] (int n)
    {
        const auto width = juce::jmin (rest, n);
        rest -= width;
        return width;
    };

    const auto labelWidth = take (86);
    label.setBounds (0, y, labelWidth, rowHeight);
    auto x = labelWidth;
    const auto firstWidth = take (92);
    first.setBounds (x, y, firstWidth, rowHeight);
    x += firstWidth + take (6);
    second.setBounds (x, y, take (92), rowHeight);
    y += rowHeight;
}

void ConfigPanelComponent::resized()
{
    const auto W = getWidth();
    const auto app = appName();
    int y = 0;
    // Cuts the next n pixels off the panel and returns their top and height. The height is capped
    // by what is left, so y does not pass the bottom and later parts get height 0 when the panel
    // is too short.
    const auto slice = [this, &y] (int n)
    {
        const auto height = juce::jmin (getHeight() - y, n);
        const auto top = y;
        y += height;
        return std::pair<int, int> { top, height };
    };

    // Cleared first because paint draws each area that is not empty, and the branches below fill
    // in just the ones in use. Without this the band card would stay behind after switching to
    // another instrument.
    bandDotArea = descriptionArea = stepBadge1 = stepBadge2 = bandCard = lockCard = lockIconArea = {};

    if (section != 2)
    {
        layoutHeader (stepBadge1, instrumentTitle, instrumentHint, 170, y);
        slice (6);
        const auto [pickerTop, pickerHeight] = slice (52);
        picker.setBounds (0, pickerTop, W, pickerHeight);

        if (uncoveredApps.contains (app))
        {
            slice (6);
            const auto [cardTop, cardHeight] = slice (40);
            lockCard = { 0, cardTop, W, cardHeight };
            // The card has 12 pixels of padding at each side. At width 300 the icon column spans
            // 12 to 32 and the note 32 to 286, two pixels short of the padding.
            const auto iconWidth = juce::jmin (W - 24, 20);
            lockIconArea = { 12, cardTop, juce::jmax (0, iconWidth), cardHeight };
            const auto noteWidth = W - 24 - iconWidth - 2;
            lockNote.setBounds (12 + iconWidth, cardTop, noteWidth < 1 ? 0 : noteWidth, cardHeight);
        }

        slice (10);
    }

    if (section != 1)
    {
        if (app != bandApp)
        {
            layoutHeader (stepBadge2, modeTitle, modeHint, 140, y);
            slice (6);
            // 232 holds three cards of 72 with two gaps of 8; 66 leaves the compact cells 56
            // inside the segment's 5-pixel margin.
            const auto [segmentTop, segmentHeight] = slice (section == 2 ? 232 : 66);
            modeSegment.setBounds (0, segmentTop, W, segmentHeight);
        }
        else
        {
            const auto [cardTop, cardHeight] = slice (44);
            bandCard = { 0, cardTop, W, cardHeight };
            bandDotArea = { 18, cardTop + 9, 6, 6 };
            // Reserves 15 pixels after the 13-pixel padding for the dot, which spans x 18 to 24.
            // At width 300 the text runs from 28 to 287, 13 short of the right edge.
            const auto textX = 13 + juce::jmin (W - 26, 15);
            descriptionArea = { textX, cardTop + 6, juce::jmax (0, W - 26 - juce::jmin (W - 26, 15)),
                                juce::jmax (0, cardHeight - 12) };
        }
    }

    // Relies on the visibility that applyRules has set. In section 0 this row comes below the mode
    // segment, though it belongs to the instrument.
    if (acousticButton.isVisible())
        layoutChoiceRow (guitarTypeLabel, acousticButton, electricButton, y);

    if (fullButton.isVisible())
        layoutChoiceRow (arrangementLabel, simplifiedButton, fullButton, y);
}

void ConfigPanelComponent::paint (juce::Graphics& g)
{
    // Filled on the card, outlined on its half-pixel inset.
    const auto paintCard = [&g] (juce::Rectangle<int> card, float radius, juce::Colour fill, juce::Colour outline)
    {
        g.setColour (fill);
        g.fillRoundedRectangle (card.toFloat(), radius);
        g.setColour (outline);
        g.drawRoundedRectangle (card.toFloat().reduced (0.5f), radius, 1.0f);
    };

    if (! lockCard.isEmpty())
    {
        paintCard (lockCard, 10.0f, cvn::lockNoteFill, cvn::lockNoteBorder);
        qv::drawSymbol (g, lockIconArea.toFloat().withSizeKeepingCentre (13.0f, 13.0f), qv::Symbol::lock,
                        cvn::warnAmber);
    }

    if (! bandCard.isEmpty())
        paintCard (bandCard, 11.0f, cvn::infoCardFill, cvn::infoCardBorder);

    if (! bandDotArea.isEmpty())
    {
        g.setColour (cvn::mint);
        g.fillEllipse (bandDotArea.toFloat());
    }

    if (! descriptionArea.isEmpty() && modeDescription.isNotEmpty())
    {
        g.setColour (appName() == bandApp ? cvn::textSecondary : cvn::mintText);
        g.setFont (cvn::uiFont (13.0f, cvn::FontWeight::regular));
        g.drawFittedText (modeDescription, descriptionArea, juce::Justification::topLeft, 2);
    }

    for (const auto& [badge, digit] : { std::pair { stepBadge1, "1" }, std::pair { stepBadge2, "2" } })
    {
        // Skips the badge of a half that is not laid out, such as the second one for the band app,
        // whose card has no header.
        if (badge.getWidth() < 1 || badge.getHeight() < 1)
            continue;

        g.setColour (cvn::stepBadgeFill);
        g.fillRoundedRectangle (badge.toFloat(), 6.0f);
        g.setColour (cvn::stepBadgeText);
        g.setFont (cvn::uiFont (11.0f, cvn::FontWeight::bold));
        g.drawText (digit, badge, juce::Justification::centred, false);
    }
}

void ConfigPanelComponent::visibilityChanged()
{
    // Runs on showing as well as hiding; hiding closes the picker's list so that it does not stay
    // open for a panel that is out of view.
    if (! isVisible())
        picker.closeList();
}

/*
 * Lays out and paints a player bar and turns clicks on it into callbacks. BarGeometry computes the
 * boxes from the current size, and both resized() and paint() build one, so the buttons and the
 * drawn text can't drift apart. paint() also stores the progress bar's rectangle, which seekTo()
 * later uses to turn a mouse position into a fraction of the length. Seeking goes out through
 * onSeek and leaves the displayed position as it is.
 */
#include "ui/NowPlayingBar.h"

#include "ui/Fonts.h"
#include "ui/Icons.h"
#include "ui/InstrumentBadge.h"
#include "ui/Palette.h"

namespace
{
/** The bar's boxes, shared by the layout and the painting; every subtraction floors at 0. */
struct BarGeometry
{
    BarGeometry (float width, float height)
    {
        // The card has 14 px margins at the sides, and the second 28 is its inner padding. At a
        // width of 400 the card is 372 wide and innerWidth is 344.
        const auto cardWidth = juce::jmax (0.0f, width - 28.0f);
        const auto cardHeight = juce::jmax (0.0f, height - 24.0f);
        innerWidth = juce::jmax (0.0f, cardWidth - 28.0f);
        innerHeight = juce::jmax (0.0f, cardHeight - 24.0f);

        rowHeight = juce::jmin (innerHeight, 44.0f);
        const auto gap = juce::jmin (innerHeight - rowHeight, 8.0f);
        timeY = top + rowHeight + gap;
        timeHeight = juce::jmin (innerHeight - rowHeight - gap, 14.0f);

        // The badge keeps its room longest, then the close button, then the controls.
        auto rest = innerWidth;
        // Grants up to the requested size and then zero once the width is used up, so the order of
        // the calls below is the order of priority. At a width of 156, innerWidth is 100: badge,
        // close button and their gaps use it all and the controls get 0.
        const auto take = [&rest] (float size)
        {
            const auto taken = juce::jmin (rest, size);
            rest -= taken;
            return taken;
        };

        badgeSlot = take (44.0f);
        const auto leftGap = take (14.0f);
        closeSlot = take (28.0f);
        const auto closeGap = take (14.0f);
        controlsSlot = take (122.0f);

        closeX = left + innerWidth - closeSlot;
        // Placed from the right edge inwards. At a width of 400 the close button starts at 344 and
        // the controls at 208.
        controlsX = closeX - closeGap - controlsSlot;
        textX = left + badgeSlot + leftGap;
        // The text gets the remainder less a 14 px gap before the controls: at 400 wide, 122 - 14
        // = 108, so it runs from 86 to 194.
        textWidth = rest - juce::jmin (rest, 14.0f);
    }

    static constexpr float left = 28.0f, top = 22.0f;
    float innerWidth = 0, innerHeight = 0, rowHeight = 0, timeY = 0, timeHeight = 0;
    float badgeSlot = 0, closeSlot = 0, controlsSlot = 0, closeX = 0, controlsX = 0, textX = 0, textWidth = 0;
};

// The two glyphs are mirror images about x = 12, so a change to one needs the matching change in
// the other.
const char* const forwardGlyph = "<path d=\"M12.5 5.5l3.7 2.7-2.7 3\"/>\n                 <path d=\"M15.8 8.2h-4.6a6.2 6.2 0 1 0 6.2 6.2\"/>";
const char* const backGlyph = "<path d=\"M11.5 5.5 7.8 8.2l2.7 3\"/>\n                 <path d=\"M8.2 8.2h4.6a6.2 6.2 0 1 1-6.2 6.2\"/>";
} // namespace

//==============================================================================
NowPlayingBarComponent::NudgeButton::NudgeButton (const juce::String& text, bool isForward)
    : juce::Button (text), forward (isForward)
{
}

void NowPlayingBarComponent::NudgeButton::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    const auto colour = highlighted ? cvn::textMain : cvn::textMono;
    const auto box = juce::Rectangle<float> (18.0f, 18.0f).withCentre (getLocalBounds().toFloat().getCentre());
    qv::drawGlyph (g, box, forward ? forwardGlyph : backGlyph, colour, 1.9f);

    // The centre of the "10" within the 18 px box, 0.225 px left of the middle for forward and as
    // much to the right for back, following the mirrored arrows.
    const auto c = forward ? 8.775f : 9.225f;
    g.setColour (colour);
    g.setFont (cvn::uiFont (7.4925f, cvn::FontWeight::bold));
    g.drawText ("10", juce::Rectangle<float> (box.getX() + c - 6.0f, box.getY() + 8.25f, 12.0f, 6.0f),
                juce::Justification::centred, false);
}

NowPlayingBarComponent::PlayPauseButton::PlayPauseButton() : juce::Button ("Play/Pause") {}

void NowPlayingBarComponent::PlayPauseButton::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    const auto bounds = getLocalBounds().toFloat();
    g.setColour (highlighted ? juce::Colours::white : cvn::textMain);
    g.fillEllipse (bounds);

    const auto cx = bounds.getCentreX();
    const auto cy = bounds.getCentreY();
    g.setColour (cvn::headerBottom);

    // The flag is read at paint time, so a change to it shows after the next repaint.
    if (playing)
    {
        g.fillRoundedRectangle (cx - 5.0f, cy - 7.5f, 4.0f, 15.0f, 1.2f);
        g.fillRoundedRectangle (cx + 1.0f, cy - 7.5f, 4.0f, 15.0f, 1.2f);
        return;
    }

    juce::Path triangle;
    // Reaches 4.5 px left but 6.5 px right of the centre, because a triangle's weight lies near
    // its base and it would look off to the left if its box were centred.
    triangle.addTriangle (cx - 4.5f, cy - 7.5f, cx - 4.5f, cy + 7.5f, cx + 6.5f, cy);
    g.fillPath (triangle);
}

NowPlayingBarComponent::CloseButton::CloseButton() : juce::Button ("Close player") {}

void NowPlayingBarComponent::CloseButton::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    // The 9 px margins leave a 10 px cross in a 28 px button. Below 18 px the size is held at 0 so
    // that the lines don't flip over.
    const auto w = juce::jmax ((float) getWidth() - 18.0f, 0.0f);
    const auto h = juce::jmax ((float) getHeight() - 18.0f, 0.0f);
    g.setColour (highlighted ? cvn::textMain : cvn::textFaint);
    g.drawLine (9.0f, 9.0f, 9.0f + w, 9.0f + h, 1.6f);
    g.drawLine (9.0f + w, 9.0f, 9.0f, 9.0f + h, 1.6f);
}

//==============================================================================
NowPlayingBarComponent::NowPlayingBarComponent()
{
    // Pairs each button with a pointer to the callback member, not with its value, so the
    // callbacks may be assigned or replaced after construction.
    const std::pair<juce::Button*, std::function<void()> NowPlayingBarComponent::*> buttons[] = {
        { &backButton, &NowPlayingBarComponent::onBack },
        { &playPauseButton, &NowPlayingBarComponent::onTogglePlay },
        { &forwardButton, &NowPlayingBarComponent::onForward },
        { &closeButton, &NowPlayingBarComponent::onClose },
    };

    for (const auto& [button, callback] : buttons)
    {
        addAndMakeVisible (button);
        button->setMouseCursor (juce::MouseCursor::PointingHandCursor);
        // The callback is renamed into the capture because C++17 lambdas can't capture a
        // structured binding directly.
        button->onClick = [this, callback = callback]
        {
            // Works on a copy, so the function stays alive even if it reassigns its own member
            // while running. An empty callback does nothing.
            if (auto action = this->*callback)
                action();
        };
    }
}

juce::String NowPlayingBarComponent::formatTime (double seconds)
{
    // Clamped first: a NaN or a huge length must not reach the integer conversion.
    const auto whole = (juce::int64) std::floor (juce::jlimit (0.0, 1.0e12, std::isfinite (seconds) ? seconds : 0.0));
    // Minutes aren't split into hours: 65.9 gives "1:05" and 3600 gives "60:00". Negative and
    // non-finite values come out as "0:00".
    return juce::String (whole / 60) + ":" + juce::String (whole % 60).paddedLeft ('0', 2);
}

void NowPlayingBarComponent::resized()
{
    const BarGeometry geo ((float) getWidth(), (float) getHeight());
    const auto rowCentreY = BarGeometry::top + geo.rowHeight / 2.0f;

    auto controlsRest = geo.controlsSlot;
    auto x = geo.controlsX;
    // Hands out the controls' width from left to right and moves x along, returning a start and
    // the width granted. Once the width runs out, later slots are empty and share the same start.
    const auto slot = [&] (float size)
    {
        const auto taken = juce::jmin (controlsRest, size);
        controlsRest -= taken;
        const auto start = x;
        x += taken;
        return std::pair<float, float> { start, taken };
    };

    const auto place = [rowCentreY] (juce::Button& button, float centreX, float width, float height)
    {
        button.setBounds (juce::Rectangle<float> (centreX - width / 2.0f, rowCentreY - height / 2.0f, width, height)
                              .toNearestInt());
    };

    // The order here is the order on screen, and the two unnamed slots are the gaps. The sizes add
    // up to the 122 px reserved in BarGeometry. At a width of 400, back starts at 208, play at 250
    // and forward at 300.
    const auto [backX, backW] = slot (30.0f);
    slot (12.0f);
    const auto [playX, playW] = slot (38.0f);
    slot (12.0f);
    const auto [forwardX, forwardW] = slot (30.0f);

    place (backButton, backX + backW / 2.0f, 30.0f, 30.0f);
    place (playPauseButton, playX + playW / 2.0f, playW, 38.0f);
    place (forwardButton, forwardX + forwardW / 2.0f, 30.0f, 30.0f);
    place (closeButton, geo.closeX + geo.closeSlot / 2.0f, 28.0f, 28.0f);
}

void NowPlayingBarComponent::paint (juce::Graphics& g)
{
    const auto width = (float) getWidth();
    const BarGeometry geo (width, (float) getHeight());

    g.setColour (cvn::textMain.withAlpha ((juce::uint8) 0x12));
    g.fillRect (0.0f, 0.0f, width, 1.0f);

    const juce::Rectangle<float> card (14.0f, 10.0f, juce::jmax (0.0f, width - 28.0f), juce::jmax (0.0f, (float) getHeight() - 24.0f));
    g.setColour (cvn::surface.withAlpha ((juce::uint8) 0xF7));
    g.fillRoundedRectangle (card, 16.0f);
    g.setColour (cvn::indigo.withAlpha ((juce::uint8) 0x4C));
    g.drawRoundedRectangle (card, 16.0f, 1.0f);

    // The badge keeps its 44 px size and is centred on the room available, so on a tiny bar it
    // overhangs evenly instead of shrinking.
    qv::paintInstrumentBadge (g,
                              { BarGeometry::left + (juce::jmin (geo.innerWidth, 44.0f) - 44.0f) / 2.0f,
                                BarGeometry::top + (juce::jmin (geo.innerHeight, 44.0f) - 44.0f) / 2.0f, 44.0f, 44.0f },
                              appName, 12.0f, 16.0f);

    // Title and, under it, the label with the tag at its right end.
    const auto titleHeight = juce::jmin (geo.rowHeight, 18.0f);
    g.setColour (cvn::textMain);
    g.setFont (cvn::uiFont (14.0f, cvn::FontWeight::semiBold));
    g.drawText (title, juce::Rectangle<float> (geo.textX, BarGeometry::top, geo.textWidth, titleHeight),
                juce::Justification::centredLeft, true);

    // With the full row the title takes 18 px and the gap 3, so this line starts at y = 43. The 23
    // px left in the row are capped at 16.
    const auto lineY = BarGeometry::top + titleHeight + juce::jmin (geo.rowHeight - titleHeight, 3.0f);
    const auto lineHeight = juce::jmin (juce::jmax (0.0f, BarGeometry::top + geo.rowHeight - lineY), 16.0f);
    const auto tagText = isFullSong ? juce::String ("Full song") : juce::String ("Preview");
    const auto tagFont = cvn::uiFont (10.0f, cvn::FontWeight::semiBold);
    // The extra 14 px pad the tag by 7 on each side. The tag is measured before the subtitle,
    // which gets what remains after a gap of up to 7 px, so a long subtitle is shortened and the
    // tag stays whole while it fits.
    const auto tagWidth = juce::jmin (geo.textWidth, cvn::textWidth (tagFont, tagText) + 14.0f);
    const auto subtitleWidth = geo.textWidth - tagWidth - juce::jmin (geo.textWidth - tagWidth, 7.0f);

    g.setColour (cvn::textFaint);
    g.setFont (cvn::uiFont (12.0f, cvn::FontWeight::regular));
    g.drawText (subtitle, juce::Rectangle<float> (geo.textX, lineY, subtitleWidth, lineHeight),
                juce::Justification::centredLeft, true);

    const juce::Rectangle<float> tag (geo.textX + geo.textWidth - tagWidth, lineY + (lineHeight - 15.0f) / 2.0f, tagWidth, 15.0f);
    g.setColour (isFullSong ? cvn::previewBadgeFill : cvn::textMain.withAlpha ((juce::uint8) 0x1A));
    g.fillRoundedRectangle (tag, 7.5f);
    g.setColour (isFullSong ? cvn::textMain : cvn::textFaint);
    g.setFont (tagFont);
    g.drawText (tagText, tag, juce::Justification::centred, true);

    // Times either side of the progress bar.
    const auto positionWidth = juce::jmin (geo.innerWidth, 34.0f);
    const auto lengthWidth = juce::jmin (geo.innerWidth - positionWidth, 34.0f);
    g.setColour (cvn::textFaint);
    g.setFont (cvn::monoFont (11.0f, cvn::FontWeight::regular));
    g.drawText (formatTime (positionSeconds), juce::Rectangle<float> (BarGeometry::left, geo.timeY, positionWidth, geo.timeHeight),
                juce::Justification::centredLeft, true);
    g.drawText (formatTime (lengthSeconds),
                juce::Rectangle<float> (BarGeometry::left + geo.innerWidth - lengthWidth, geo.timeY, lengthWidth, geo.timeHeight),
                juce::Justification::centredRight, true);

    // Kept for seekTo(), which therefore tests against the bar as last painted. At a width of 400
    // it starts at 72 and is 256 wide, 10 px clear of the time on each side.
    progressBounds = { BarGeometry::left + positionWidth + 10.0f, geo.timeY,
                       juce::jmax (geo.innerWidth - positionWidth - lengthWidth - 20.0f, 0.0f), geo.timeHeight };

    // A length of zero or NaN fails the comparison, which avoids the division and shows the bar as
    // unplayed.
    const auto proportion = lengthSeconds > 0.0 ? juce::jlimit (0.0, 1.0, positionSeconds / lengthSeconds) : 0.0;
    const auto playedWidth = (float) (progressBounds.getWidth() * proportion);
    const juce::Rectangle<float> track (progressBounds.getX(), progressBounds.getY() + (progressBounds.getHeight() - 4.0f) / 2.0f,
                                        progressBounds.getWidth(), 4.0f);
    g.setColour (cvn::textMain.withAlpha ((juce::uint8) 0x1F));
    g.fillRoundedRectangle (track, 2.0f);
    g.setColour (cvn::textMain);
    g.fillRoundedRectangle (track.withWidth (juce::jmax (playedWidth, 0.0f)), 2.0f);
    g.setColour (juce::Colours::white);
    // The knob is centred on the end of the played part, so at either end of the track half of it,
    // 5 px, sticks out.
    g.fillEllipse (juce::Rectangle<float> (10.0f, 10.0f).withCentre ({ track.getX() + playedWidth, track.getY() + 2.0f }));
}

void NowPlayingBarComponent::seekTo (juce::Point<float> position)
{
    const auto& bar = progressBounds;
    // The band accepts 7 px above and below the bar, making a 14 px strip 28 px tall for the
    // mouse. Horizontally it is exact.
    const auto insideBand = position.x >= bar.getX() && position.x < bar.getRight()
                            && position.y >= bar.getY() - 7.0f && position.y < bar.getBottom() + 7.0f;

    if (insideBand && onSeek != nullptr && bar.getWidth() > 0.0f)
        onSeek (juce::jlimit (0.0, 1.0, (double) ((position.x - bar.getX()) / bar.getWidth())));
}

void NowPlayingBarComponent::mouseDown (const juce::MouseEvent& e) { seekTo (e.position); }

// Each drag event is tested afresh, so a drag that leaves the band reports nothing until it comes
// back.
void NowPlayingBarComponent::mouseDrag (const juce::MouseEvent& e) { seekTo (e.position); }

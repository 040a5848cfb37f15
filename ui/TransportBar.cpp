/*
 * Shows the playback state of an engine and lets the user control it by buttons and a scrub strip.
 * The engine is polled: a timer, which runs only while the bar is showing, calls refreshNow, and
 * that updates the icon, the time text and the progress and repaints what has changed. Pressing or
 * dragging on the strip goes through scrubTo, which seeks the engine and reports the new place.
 * While scrubbing is set, the strip follows the mouse and not the engine.
 */
#include "ui/TransportBar.h"

#include "ui/ApproxEqual.h"
#include "ui/Fonts.h"
#include "ui/Palette.h"
#include "ui/Symbols.h"

#include <cmath>

namespace
{
// Shared by the code that measures the label and the code that paints it, so the choice of one or
// two lines holds for what is drawn.
juce::Font labelFont() { return cvn::monoFont (12.5f, cvn::FontWeight::regular); }
} // namespace

TransportBarComponent::TransportBarComponent (qv::PlaybackEngine& engineToWatch) : engine (engineToWatch)
{
    playPauseButton.filled = true;
    playPauseButton.icon = RoundIconButton::play;
    playPauseButton.onClick = [this]
    {
        if (onPlayPause != nullptr)
            onPlayPause();

        // Reads the engine at once, so the icon follows the click without waiting for the next
        // timer tick.
        refreshNow();
    };

    stopButton.filled = false;
    stopButton.icon = RoundIconButton::stop;
    stopButton.onClick = [this]
    {
        if (onStop != nullptr)
            onStop();

        refreshNow();
    };

    addAndMakeVisible (playPauseButton);
    addAndMakeVisible (stopButton);
    // Fills the time texts before the first paint. It doesn't start the timer; visibilityChanged
    // does that.
    refreshNow();
}

TransportBarComponent::~TransportBarComponent()
{
    // No refresh may run while the buttons and callbacks are taken apart.
    stopTimer();
}

//==============================================================================
juce::String TransportBarComponent::formatSeconds (double seconds)
{
    // Clamped before the conversion, so a broken length can't overflow it.
    const auto s = std::isfinite (seconds) ? (juce::int64) juce::jlimit (-1.0e15, 1.0e15, seconds) : juce::int64{0};
    // The fraction is dropped and minutes aren't turned into hours: 125.9 gives "2:05" and 3725
    // gives "62:05". A value that isn't finite reads "0:00".
    const auto minutes = s / 60;
    return juce::String (minutes) + ":" + juce::String (s - 60 * minutes).paddedLeft ('0', 2);
}

void TransportBarComponent::refreshNow()
{
    const auto playing = engine.isPlaying();
    const auto wanted = playing ? playingIntervalMs : idleIntervalMs;

    // Changes only the rate of a timer that already runs, so a refresh of a hidden bar doesn't
    // start polling. An equal interval is left alone, since starting again would restart the
    // countdown.
    if (isTimerRunning() && getTimerInterval() != wanted)
        startTimer (wanted);

    if (playing != wasPlaying)
    {
        wasPlaying = playing;
        playPauseButton.icon = playing ? RoundIconButton::pause : RoundIconButton::play;
        playPauseButton.repaint();
    }

    const auto length = engine.lengthSeconds();
    const auto position = engine.positionSeconds();
    auto shown = position;
    // Stays at -1 when there is no length; paint then draws neither the filled part nor the knob.
    auto proportion = -1.0f;

    if (length > 0.0)
    {
        // A position past the end is shown as the end: 65 s of 60 s reads "1:00 / 1:00" with a
        // proportion of 1.
        shown = std::min (position, length);
        proportion = (float) juce::jlimit (0.0, 1.0, shown / length);
    }

    const auto newPosition = formatSeconds (shown);
    const auto newLength = formatSeconds (length);

    // Compares the formatted texts, not the seconds, so the whole bar is repainted only when a
    // digit changes, however often the timer fires.
    if (newPosition != positionText || newLength != lengthText)
    {
        positionText = newPosition;
        lengthText = newLength;
        repaint();
    }

    // During a drag scrubTo sets the shown proportion, and taking the engine's here could pull the
    // knob away from the mouse.
    if (!scrubbing && !qv::approximatelyEqual (proportion, shownProportion))
    {
        shownProportion = proportion;
        repaintScrubStrip();
    }

    // Called on every refresh, also with an unchanged value, and with -1 when there is no length,
    // so the receiver has to accept both.
    if (onProgress != nullptr)
        onProgress (proportion);
}

void TransportBarComponent::scrubTo (const juce::MouseEvent& event)
{
    const auto length = engine.lengthSeconds();

    // Avoids a division by a zero width. Written as a negated comparison, the length test also
    // turns away a length that is not a number.
    if (scrubBounds.getWidth() <= 0 || !(length > 0.0))
        return;

    // In a bar 400 wide the strip starts at 18 and is 364 wide, so a mouse at x = 200 gives 182 /
    // 364 = 0.5. A drag beyond either end stays at 0 or 1.
    const auto p =
        juce::jlimit (0.0f, 1.0f, (event.position.x - (float) scrubBounds.getX()) / (float) scrubBounds.getWidth());
    engine.seek (length * p);
    // Set here because refreshNow leaves this value alone while scrubbing.
    shownProportion = p;

    if (onProgress != nullptr)
        onProgress (p);

    repaintScrubStrip();
    refreshNow();
}

void TransportBarComponent::repaintScrubStrip()
{
    repaint (scrubBounds.getIntersection (getLocalBounds()));
}

//==============================================================================
juce::StringArray TransportBarComponent::soundLabelLines() const
{
    const auto font = labelFont();
    const auto width = (float) labelBounds.getWidth();
    const auto separator = juce::String::fromUTF8 (u8" \u00b7 ");

    // Too long for one line, the label goes on two, the sound over the note count, rather than
    // losing the count to a cut.
    if (qv::symbolTextWidth (font, soundLabel) <= width || !soundLabel.contains (separator) ||
        (float) labelBounds.getHeight() < 2.0f * font.getHeight())
        return {soundLabel};

    // Splits at the first separator and drops it: "Piano · 120 notes" becomes "Piano" over "120
    // notes". Any later separator stays in the second line.
    return {soundLabel.upToFirstOccurrenceOf (separator, false, false),
            soundLabel.fromFirstOccurrenceOf (separator, false, false)};
}

// Measures the same lines, font and width that paint hands to drawSymbolText, so it is true when a
// painted line gets an ellipsis.
bool TransportBarComponent::soundLabelIsCut() const
{
    const auto font = labelFont();

    for (const auto& line : soundLabelLines())
        if (qv::symbolTextWidth (font, line) > (float) labelBounds.getWidth())
            return true;

    return false;
}

// An empty string means no tooltip, so the full label is offered only over the label itself and
// only when it is cut.
juce::String TransportBarComponent::getTooltip()
{
    return soundLabelIsCut() && labelBounds.contains (getMouseXYRelative()) ? soundLabel : juce::String();
}

//==============================================================================
void TransportBarComponent::mouseMove (const juce::MouseEvent& e)
{
    const auto over = scrubBounds.contains (e.getPosition());

    // Moves within the same zone change nothing, so the cursor and the strip are updated only on
    // crossing the edge.
    if (over == hovering)
        return;

    hovering = over;
    setMouseCursor (hovering ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    repaintScrubStrip();
}

void TransportBarComponent::mouseExit (const juce::MouseEvent&)
{
    // Left for a child button or through the top edge: the hand must not stay over the plain
    // parts, where a move with hovering already false would not reset it.
    setMouseCursor (juce::MouseCursor::NormalCursor);

    if (!hovering)
        return;

    hovering = false;
    repaintScrubStrip();
}

void TransportBarComponent::mouseDown (const juce::MouseEvent& e)
{
    // Decided once, at the press: a drag that began on the strip goes on outside it, and one that
    // began elsewhere doesn't scrub when it enters.
    scrubbing = scrubBounds.contains (e.getPosition());

    if (scrubbing)
        scrubTo (e);
}

void TransportBarComponent::mouseDrag (const juce::MouseEvent& e)
{
    if (scrubbing)
        scrubTo (e);
}

void TransportBarComponent::mouseUp (const juce::MouseEvent&)
{
    // The next refresh brings the strip back to the engine's own position.
    scrubbing = false;
}

void TransportBarComponent::visibilityChanged()
{
    // isShowing also depends on the parents, so a visible bar in a hidden parent doesn't poll
    // either.
    if (!isShowing())
    {
        stopTimer();
        return;
    }

    refreshNow();
    // The interval is chosen here because refreshNow doesn't touch a stopped timer.
    startTimer (engine.isPlaying() ? playingIntervalMs : idleIntervalMs);
}

// Being added to a window or taken out of one can change isShowing without changing the bar's own
// visible flag, so the timer is checked here too.
void TransportBarComponent::parentHierarchyChanged()
{
    visibilityChanged();
}

void TransportBarComponent::timerCallback()
{
    refreshNow();
}

//==============================================================================
void TransportBarComponent::resized()
{
    const auto W = getWidth();
    const auto H = getHeight();
    const auto top = std::min (H, 20);
    scrubBounds = {18, 0, std::max (W - 36, 0), top};

    juce::Rectangle<int> row{15, top, std::max (W - 30, 0), std::max (H - top, 0)};

    // Takes a slot from the left of the row and centres the button in it. A slot cut short by a
    // narrow bar doesn't shrink the button.
    const auto place = [&row] (juce::Component& button, int size)
    {
        const auto slot = row.removeFromLeft (size);
        button.setBounds (slot.getX() + (slot.getWidth() - size) / 2, slot.getY() + (slot.getHeight() - size) / 2,
                          size, size);
    };

    place (playPauseButton, 38);
    row.removeFromLeft (14);
    place (stopButton, 34);
    row.removeFromLeft (14);
    timeBounds = row.removeFromLeft (130);
    // The label gets what is left over: in a bar 400 wide the row is 370, and 140 remain after the
    // buttons, gaps and time.
    labelBounds = row;
}

void TransportBarComponent::paint (juce::Graphics& g)
{
    const auto W = (float) getWidth();
    const auto H = (float) getHeight();

    juce::Path body;
    // Only the bottom corners are rounded; the top edge is straight.
    body.addRoundedRectangle (0.0f, 0.0f, W, H, 16.0f, 16.0f, false, false, true, true);
    g.setColour (cvn::headerBottom);
    g.fillPath (body);

    juce::Path frame;
    // Moved in by half a pixel, so the 1 px line falls on whole pixels inside the bar.
    frame.addRoundedRectangle (0.5f, 0.5f, W - 1.0f, H - 1.0f, 16.0f, 16.0f, false, false, true, true);
    g.setColour (cvn::rollCardBorder);
    g.strokePath (frame, juce::PathStrokeType (1.0f));

    g.setColour (cvn::borderSubtle);
    g.fillRect (0.0f, 0.0f, W, 1.0f);

    const auto timeFont = cvn::monoFont (14.0f, cvn::FontWeight::regular);
    // The length is drawn in another colour right after the position, so it has to start where the
    // position's measured width ends.
    const auto posW = cvn::textWidth (timeFont, positionText);
    const auto tb = timeBounds.toFloat();
    g.setFont (timeFont);
    g.setColour (cvn::textSecondary);
    g.drawText (positionText, juce::Rectangle<float> (tb.getX(), tb.getY(), posW + 2.0f, tb.getHeight()),
                juce::Justification::centredLeft, true);
    g.setColour (cvn::footerHint);
    g.drawText (" / " + lengthText, juce::Rectangle<float> (tb.getX() + posW, tb.getY(), tb.getWidth() - posW, tb.getHeight()),
                juce::Justification::centredLeft, true);

    if (soundLabel.isNotEmpty())
    {
        const auto lines = soundLabelLines();
        const auto font = labelFont();
        const auto lb = labelBounds.toFloat();
        const auto lineHeight = font.getHeight();
        // Centres the block of lines: two lines of 15 px start 15 px above the middle.
        auto y = lb.getCentreY() - lineHeight * (float) lines.size() / 2.0f;

        for (const auto& line : lines)
        {
            qv::drawSymbolText (g, line, font, cvn::textFaint, {lb.getX(), y, lb.getWidth(), lineHeight},
                                juce::Justification::centredRight);
            y += lineHeight;
        }
    }

    const auto sb = scrubBounds.toFloat();
    const juce::Rectangle<float> track{sb.getX(), sb.getY() + (sb.getHeight() - 4.0f) / 2.0f, sb.getWidth(), 4.0f};
    g.setColour (cvn::rollBg);
    g.fillRoundedRectangle (track, 2.0f);

    if (shownProportion >= 0.0f)
    {
        // The gradient spans the whole track, not the filled part, so the colour at a given place
        // stays the same as progress grows.
        g.setGradientFill (juce::ColourGradient::horizontal (cvn::indigo, track.getX(), cvn::mint, track.getRight()));
        g.fillRoundedRectangle (track.withWidth (std::max (shownProportion * track.getWidth(), 0.0f)), 2.0f);

        const auto radius = hovering ? 6.5f : 4.5f;
        const juce::Point<float> knob{track.getX() + shownProportion * track.getWidth(), track.getY() + 2.0f};
        g.setColour (cvn::textMain.withAlpha ((juce::uint8) (hovering ? 0xFF : 0xD9)));
        g.fillEllipse (juce::Rectangle<float> (radius * 2.0f, radius * 2.0f).withCentre (knob));
    }
}

//==============================================================================
void TransportBarComponent::RoundIconButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto bounds = getLocalBounds().toFloat().reduced (1.0f);
    // The largest circle that leaves a pixel around it: 36 in a button of 38, and never below
    // zero.
    const auto d = std::max (std::min ((float) getWidth() - 2.0f, (float) getHeight() - 2.0f), 0.0f);
    const auto circle = bounds.withSizeKeepingCentre (d, d);

    juce::Path disc;
    disc.addEllipse (circle);

    if (filled)
    {
        // Drawn before the disc, which then covers the inner part of the shadow.
        juce::DropShadow (cvn::brandShadowColour, 10, {0, 4}).drawForPath (g, disc);
        const auto lift = down ? 0.15f : (highlighted ? 0.08f : 0.0f);
        g.setGradientFill (juce::ColourGradient::vertical (cvn::brandLight.brighter (lift), circle.getY(),
                                                           cvn::brandDark.brighter (lift), circle.getBottom()));
        g.fillPath (disc);
    }
    else
    {
        g.setColour (highlighted || down ? cvn::ctaText.withAlpha ((juce::uint8) 0x4C) : cvn::borderStrong);
        g.strokePath (disc, juce::PathStrokeType (1.0f));
    }

    g.setColour (filled ? cvn::ctaText : (highlighted || down ? cvn::textMain : cvn::textMono));

    // The icons are laid out in an 11 px square centred in the disc; in a 38 px button its left
    // edge is at 13.5. The size is fixed and doesn't grow with the button.
    const auto left = circle.getX() + (d - 11.0f) / 2.0f;
    const auto top = circle.getY() + (d - 11.0f) / 2.0f;

    if (icon == pause)
    {
        g.fillRoundedRectangle (left + 0.5f, top, 3.4f, 11.0f, 1.0f);
        g.fillRoundedRectangle (left + 7.1f, top, 3.4f, 11.0f, 1.0f);
    }
    else if (icon == stop)
    {
        g.fillRect (juce::Rectangle<float> ({left + 1.0f, top + 1.0f}, {left + 10.0f, top + 10.0f}));
    }
    else
    {
        juce::Path triangle;
        // Reaches from 1.5 to 12, past the square's right edge, because a triangle's weight lies
        // towards its flat side: its centroid is at 5, near the square's middle of 5.5.
        triangle.addTriangle (left + 1.5f, top, left + 1.5f, top + 11.0f, left + 12.0f, top + 5.5f);
        g.fillPath (triangle);
    }
}

/*
 * Polls the capture engine every 250 ms and paints a card for the state it finds. Each poll runs
 * updateFromEngine, which shows or hides the arm button, starts or stops the blink and level
 * timers, rebuilds the status text and then asks for the smallest repaint that covers the change.
 * Painting reads the component's own copies (shownState, status, levels, blinkOn) and not the
 * engine, so a picture matches the last poll. The layout numbers recur in paint, resized and the
 * two area functions and have to be changed together.
 */
#include "ui/CaptureCard.h"

#include "ui/CardLook.h"
#include "ui/Fonts.h"
#include "ui/Icons.h"
#include "ui/Palette.h"

#include <cmath>

namespace
{
const char* const recordIcon =
    R"svg(<circle cx="12" cy="12" r="8.6"/><circle cx="12" cy="12" r="3.4" fill="currentColor" stroke="none"/>)svg";

juce::String armedLine()
{
    return juce::String::fromUTF8 (u8"Press play in your DAW — capture starts automatically");
}
} // namespace

CaptureCardComponent::CaptureCardComponent (qv::CaptureEngine& captureEngine) : engine (captureEngine)
{
    armButton.setColour (juce::TextButton::buttonColourId, cvn::brandDark);
    armButton.setColour (juce::TextButton::textColourOffId, cvn::ctaText);
    armButton.onClick = [this]
    {
        // Cleared before onArm runs, so that a message the callback writes is still there when the
        // update below compares and paints it.
        message.clear();

        if (onArm)
            onArm();

        updateFromEngine();
    };
    addChildComponent (armButton);

    blinkTimer.callback = [this]
    {
        blinkOn = ! blinkOn;
        repaint();
    };

    levelTimer.callback = [this] { sampleLevel(); };

    startTimer (250);
    updateFromEngine();
}

CaptureCardComponent::~CaptureCardComponent()
{
    // Members are destroyed in reverse order, so armButton and levels go before the two timer
    // members, and the Timer base goes last. Stopping all three first keeps a callback from
    // reaching a member that is already gone.
    stopTimer();
    blinkTimer.stopTimer();
    levelTimer.stopTimer();
}

void CaptureCardComponent::timerCallback()
{
    updateFromEngine();
}

void CaptureCardComponent::sampleLevel()
{
    // A non-finite peak from the host's audio would otherwise become a palette index.
    const auto level = engine.level.load();
    levels[levelWriteIndex] = std::isfinite (level) ? level : 0.0f;
    // Wraps at 96, so the index names the next slot to write, which is also the oldest sample;
    // paintCapturing relies on that.
    levelWriteIndex = (levelWriteIndex + 1) % meterSlots;
    repaint (meterArea());
}

// Mirrors the geometry of paintCapturing: bars are centred on cy + 3 and reach 46 pixels at full
// level, hence the 23 above. For a 640 by 200 card cy is 100 and the meter is 520 wide, so the
// bars span x 60 to 580 and y 80 to 126; one pixel is added around that for soft edges.
juce::Rectangle<int> CaptureCardComponent::meterArea() const
{
    const auto innerWidth = juce::jmax ((float) getWidth() - 40.0f, 0.0f);
    const auto cy = 16.0f + juce::jmax ((float) getHeight() - 32.0f, 0.0f) / 2.0f;
    const auto meterWidth = juce::jmin (innerWidth, 520.0f);
    return juce::Rectangle<float> (20.0f + (innerWidth - meterWidth) / 2.0f, cy + 3.0f - 23.0f, meterWidth, 46.0f)
        .getSmallestIntegerContainer()
        .expanded (1);
}

juce::String CaptureCardComponent::statusFor (int state, juce::int64 capturedSamples, double sampleRate)
{
    if (state == (int) qv::CaptureState::armed)
        return armedLine();

    if (state == (int) qv::CaptureState::capturing || state == (int) qv::CaptureState::stopRequested)
    {
        // Converting a NaN or infinite double to an integer is undefined, and a rate below 1
        // truncates to 0, so both end as 0 seconds instead of a division by zero. At 44100,
        // 8000000 samples give 181 seconds, shown as 3:01.
        const auto rate = std::isfinite (sampleRate) ? (juce::int64) sampleRate : 0;
        const auto seconds = rate > 0 ? capturedSamples / rate : 0;
        return juce::String::fromUTF8 (u8"Capturing… ") + qv::formatMinutesSeconds (seconds);
    }

    return {};
}

void CaptureCardComponent::updateFromEngine()
{
    const auto state = engine.state.load();

    armButton.setVisible (state == (int) qv::CaptureState::idle);

    if (state == (int) qv::CaptureState::armed)
    {
        // startTimer resets a running timer's countdown. Called on each 250 ms poll it would keep
        // the 600 ms blink from ever firing, so it is started just once per armed period.
        if (! blinkTimer.isTimerRunning())
        {
            blinkOn = true;
            blinkTimer.startTimer (600);
        }
    }
    else
    {
        blinkTimer.stopTimer();
    }

    // Sampling stops while the card is hidden, and a restart begins with an empty meter instead of
    // joining old samples to new ones. Once a stop is requested the timer ends too, but the levels
    // stay and the last bars remain painted.
    if (state == (int) qv::CaptureState::capturing && isShowing())
    {
        if (! levelTimer.isTimerRunning())
        {
            levelWriteIndex = 0;
            levels.fill (0.0f);
            levelTimer.startTimer (33);
        }
    }
    else
    {
        levelTimer.stopTimer();
    }

    const auto newStatus = statusFor (state, engine.capturedSamples.load(), engine.sampleRate.load());

    // The poll runs four times a second for the card's whole life; it repaints only what it
    // changed, so an idle card costs nothing to draw.
    const auto lookChanged = state != shownState || message != paintedMessage;
    const auto statusChanged = newStatus != status;
    status = newStatus;
    paintedMessage = message;

    if (state != shownState)
    {
        // Stored before the callback, so an onStateChanged handler that calls updateFromEngine
        // again finds no state change and does not recurse for the same one.
        shownState = state;

        if (onStateChanged)
            onStateChanged();
    }

    if (lookChanged)
        repaint();
    else if (statusChanged)
        repaint (statusArea());
}

juce::Rectangle<int> CaptureCardComponent::statusArea() const
{
    // The elapsed-time line with its dot, as wide as the card: its text changes width as it grows.
    const auto cy = 16.0f + juce::jmax ((float) getHeight() - 32.0f, 0.0f) / 2.0f;
    return juce::Rectangle<float> (0.0f, cy - 53.0f, (float) getWidth(), 28.0f).getSmallestIntegerContainer();
}

// Centres the idle content, 180 high with the icon tile or 115 without, but keeps it at least 16
// from the top. A height of 240 gives 30, 150 gives 17.5, and 120 would give 2.5 and is raised to
// 16.
float CaptureCardComponent::idleBlockTop() const
{
    const auto h = (float) getHeight();
    const auto block = h >= 200.0f ? 180.0f : 115.0f;
    return juce::jmax ((h - block) / 2.0f, 16.0f);
}

void CaptureCardComponent::resized()
{
    // Follows paintIdle: the text ends 64 below the block's top and the button starts 77 below it,
    // both 65 lower when the tile is drawn. At height 240 the button spans 172 to 210, the block's
    // bottom edge. The 200 threshold must match in all three places.
    const auto centre = (int) std::floor (idleBlockTop() + 96.0f + (getHeight() >= 200 ? 65.0f : 0.0f));
    armButton.setBounds (getWidth() / 2 - 65, centre - 19, 130, 38);
}

void CaptureCardComponent::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const auto innerWidth = juce::jmax (w - 40.0f, 0.0f);
    const auto cy = 16.0f + juce::jmax (h - 32.0f, 0.0f) / 2.0f;
    const auto card = juce::Rectangle<float> (1.0f, 1.0f, juce::jmax (w - 2.0f, 0.0f), juce::jmax (h - 2.0f, 0.0f));
    const auto state = shownState;

    if (state == (int) qv::CaptureState::capturing || state == (int) qv::CaptureState::stopRequested)
    {
        // The cast selects the 0 to 255 overload of withAlpha; a plain int would be ambiguous
        // between that and the float one.
        g.setColour (cvn::recRed.withAlpha ((juce::uint8) 0x0D));
        g.fillRoundedRectangle (card, 18.0f);
        g.setColour (cvn::recRed.withAlpha ((juce::uint8) 0x59));
        g.drawRoundedRectangle (card, 18.0f, 2.0f);
        paintCapturing (g, innerWidth, cy);
    }
    else if (state == (int) qv::CaptureState::armed)
    {
        g.setColour (cvn::warnAmber.withAlpha ((juce::uint8) 0x0D));
        g.fillRoundedRectangle (card, 18.0f);
        qv::drawDashedRoundedRect (g, card, 18.0f, 2.0f, cvn::warnAmber.withAlpha ((juce::uint8) (blinkOn ? 0x73 : 0x40)));
        paintArmed (g, innerWidth, cy);
    }
    else
    {
        g.setColour (cvn::entryCardFill);
        g.fillRoundedRectangle (card, 18.0f);
        qv::drawDashedRoundedRect (g, card, 18.0f, 2.0f, cvn::dashedBorder);
        paintIdle (g, innerWidth);
    }

    if (message.isNotEmpty())
    {
        g.setColour (cvn::textSecondary);
        g.setFont (cvn::uiFont (12.0f, cvn::FontWeight::regular));
        g.drawText (message, juce::Rectangle<float> (20.0f, 10.0f, innerWidth, juce::jmax (h - 20.0f, 0.0f)),
                    juce::Justification::centredBottom, true);
    }
}

void CaptureCardComponent::paintIdle (juce::Graphics& g, float innerWidth)
{
    const auto w = (float) getWidth();
    auto top = idleBlockTop();

    if (getHeight() >= 200)
    {
        const auto tile = juce::Rectangle<float> (w / 2.0f - 26.0f, top, 52.0f, 52.0f);
        qv::drawIconTile (g, tile);
        qv::drawClippedIcon (g, tile.withSizeKeepingCentre (26.0f, 26.0f), recordIcon,
                             cvn::indigo.withAlpha ((juce::uint8) 0xD9), 1.8f, false);
        top += 65.0f;
    }

    g.setColour (cvn::textMain);
    g.setFont (cvn::uiFont (17.0f, cvn::FontWeight::semiBold));
    g.drawText ("Capture straight from your track", juce::Rectangle<float> (20.0f, top, innerWidth, 22.0f),
                juce::Justification::centred, true);

    const auto column = juce::jmin (innerWidth, 400.0f);
    g.setColour (cvn::textFaint);
    g.setFont (cvn::uiFont (13.0f, cvn::FontWeight::regular));
    g.drawFittedText (juce::String::fromUTF8 (u8"Arm the capture, then press play in your DAW — recording starts on the "
                                              u8"first sound and stops when the transport stops."),
                      juce::Rectangle<float> ((w - column) / 2.0f, top + 30.0f, column, 34.0f).toNearestInt(),
                      juce::Justification::centred, 2);
}

void CaptureCardComponent::paintArmed (juce::Graphics& g, float innerWidth, float cy)
{
    const auto w = (float) getWidth();
    const auto wordFont = cvn::uiFont (12.0f, cvn::FontWeight::semiBold);
    const auto wordWidth = cvn::textWidth (wordFont, "ARMED");
    // Centres dot and word as one group: the dot is 11 wide and the word starts 20 after the dot's
    // left edge, hence wordWidth + 20.
    const auto x0 = w / 2.0f - (wordWidth + 20.0f) / 2.0f;

    g.setColour (cvn::recRed.withAlpha (blinkOn ? 1.0f : 0.25f));
    g.fillEllipse (x0, cy - 44.0f, 11.0f, 11.0f);
    g.setColour (cvn::warnAmber);
    g.setFont (wordFont);
    g.drawText ("ARMED", juce::Rectangle<float> (x0 + 20.0f, cy - 47.0f, wordWidth + 9.0f, 16.0f),
                juce::Justification::centredLeft, true);

    g.setColour (cvn::textMain);
    g.setFont (cvn::uiFont (19.0f, cvn::FontWeight::semiBold));
    g.drawFittedText (armedLine(), juce::Rectangle<float> (20.0f, cy - 20.0f, innerWidth, 48.0f).toNearestInt(),
                      juce::Justification::centred, 2);

    g.setColour (cvn::iconMuted);
    g.setFont (cvn::uiFont (13.0f, cvn::FontWeight::regular));
    g.drawText ("The lead-in silence is ignored. Capture stops when the transport stops.",
                juce::Rectangle<float> (20.0f, cy + 32.0f, innerWidth, 18.0f), juce::Justification::centred, true);
}

void CaptureCardComponent::paintCapturing (juce::Graphics& g, float innerWidth, float cy)
{
    const auto statusFont = cvn::monoFont (21.0f, cvn::FontWeight::semiBold);
    const auto statusWidth = cvn::textWidth (statusFont, status);
    const auto x0 = 20.0f + innerWidth / 2.0f - (statusWidth + 20.0f) / 2.0f;

    g.setColour (cvn::recRed);
    g.fillEllipse (x0, cy - 45.0f, 11.0f, 11.0f);
    g.setColour (cvn::textMain);
    g.setFont (statusFont);
    g.drawText (status, juce::Rectangle<float> (x0 + 20.0f, cy - 52.0f, statusWidth + 4.0f, 26.0f),
                juce::Justification::centredLeft, true);

    const auto meterWidth = juce::jmin (innerWidth, 520.0f);
    const auto meterX = 20.0f + (innerWidth - meterWidth) / 2.0f;
    const auto pitch = meterWidth / (float) meterSlots;
    const auto barWidth = juce::jmax (pitch - 1.0f, 1.0f);

    for (size_t i = 0; i < (size_t) meterSlots; ++i)
    {
        // Starting at the write index puts the oldest sample at the left and the newest at the
        // right. With 96 slots at 33 ms the meter shows about the last 3.2 seconds.
        const auto v = juce::jlimit (0.0f, 1.0f, levels[(levelWriteIndex + i) % meterSlots]);
        const auto barHeight = juce::jmax ((0.08f + 0.92f * v) * 46.0f, 2.0f);
        // Splits the level into seven equal bands: 0.5 gives 3, while exactly 1.0 gives 7 and is
        // held to 6, the last index used.
        const auto paletteIndex = juce::jlimit (0, 6, (int) (7.0f * v));
        g.setColour (cvn::notePalette[(size_t) paletteIndex].withAlpha (0.35f + 0.65f * v));
        g.fillRoundedRectangle (meterX + (float) i * pitch, cy + 3.0f - barHeight / 2.0f, barWidth, barHeight, 1.0f);
    }

    g.setColour (cvn::iconMuted);
    g.setFont (cvn::uiFont (13.0f, cvn::FontWeight::regular));
    g.drawText (juce::String::fromUTF8 (u8"Recording your DAW output — stop the transport, or stop manually below."),
                juce::Rectangle<float> (20.0f, cy + 34.0f, innerWidth, 18.0f), juce::Justification::centred, true);
}

// Layout: every child's bounds from the window size and the children's visibility.
#include "editor/QuavrelEditor.h"

#include "plugin/PluginProcessor.h"
#include "ui/Fonts.h"

namespace
{
constexpr int sideMargin = 22;
constexpr int headerHeight = 44;
constexpr int bannerHeight = 24;
constexpr int stepperHeight = 26, stepperGap = 14;
constexpr int compactCardHeight = 58, compactCardGap = 14;
constexpr int inputModeRowHeight = 56;
constexpr int youtubeInputHeight = 249;
constexpr int youtubeRoomHeight = 313; // what the window keeps for the link card and its margins
constexpr int dropZoneRoomHeight = 188;
constexpr int stepperRoomHeight = 34; // what the minimum counts for the stepper
constexpr int footerBaseHeight = 42, footerButtonsHeight = 32;
constexpr int statusHeight = 18;
constexpr int transportHeight = 80;
constexpr int transportMinHeight = 64; // the scrub strip and a row that still holds the play button
constexpr int titleRowHeight = 22, titleRowGap = 13;
constexpr int dragOutHeight = 74, dragOutBandBase = 100, dragOutPerTrack = 29, dragOutGap = 12;
constexpr int rollMinHeight = 80; // below this the notes turn to hairlines
constexpr int minWindowHeight = 420, maxWindowHeight = 1200;
constexpr int minWindowWidth = 460, maxWindowWidth = 1600;

int textWidth (const juce::Font& font, const juce::String& text)
{
    return (int) std::ceil (cvn::textWidth (font, text));
}

/** Takes up to n from the top of the room left, returning the slice. */
juce::Rectangle<int> takeTop (juce::Rectangle<int>& room, int n)
{
    return room.removeFromTop (juce::jlimit (0, room.getHeight(), n));
}

juce::Rectangle<int> takeBottom (juce::Rectangle<int>& room, int n)
{
    return room.removeFromBottom (juce::jlimit (0, room.getHeight(), n));
}

juce::Rectangle<int> takeLeft (juce::Rectangle<int>& room, int n)
{
    return room.removeFromLeft (juce::jlimit (0, room.getWidth(), n));
}

juce::Rectangle<int> takeRight (juce::Rectangle<int>& room, int n)
{
    return room.removeFromRight (juce::jlimit (0, room.getWidth(), n));
}

/** A w x h box centred horizontally in a slice and at y inside the header. */
juce::Rectangle<int> boxIn (juce::Rectangle<int> slice, int w, int h, int y)
{
    return { slice.getX() + (slice.getWidth() - w) / 2, y, w, h };
}
} // namespace

void QuavrelEditor::resized()
{
    const auto W = getWidth();
    const auto H = getHeight();
    const auto full = getLocalBounds();

    if (H != laidOutHeight)
    {
        laidOutHeight = H;

        if (H != ownHeight)
            userHeight = H;
    }

    // Whole-window children.
    const auto loginTop = updateBanner.isVisible() ? juce::jmin (H, 54) : 0;
    login.setBounds (0, loginTop, W, H - loginTop);

    for (auto* c : std::initializer_list<juce::Component*> { &launchSplash, &updateGate, &termsGate, &onboarding,
                                                             &historyOverlay, &popupLayer, &formatMenu })
        c->setBounds (full);

    accountMenu.setBounds (0, 0, popupLayer.getWidth(), popupLayer.getHeight());

    // Header.
    const auto hh = juce::jmin (H, headerHeight);
    {
        juce::Rectangle<int> strip (0, 0, W, hh);
        takeLeft (strip, sideMargin);
        takeRight (strip, sideMargin);
        avatarButton.setBounds (boxIn (takeRight (strip, 56), 56, 34, (hh - 34) / 2));
        takeRight (strip, 8);

        auto logoWidth = 24;
        if (headerLogo.logo != nullptr)
        {
            const auto db = headerLogo.logo->getDrawableBounds();
            if (db.getHeight() > 0.0f)
                logoWidth = juce::roundToInt (24.0f * db.getWidth() / db.getHeight());
        }

        auto pillWidth = juce::jmax ((int) std::ceil (creditsPill.contentWidth()), 88) + 24;
        const auto linkWidth =
            upgradeLink.isVisible()
                ? textWidth (cvn::uiFont (13.0f, cvn::FontWeight::medium), upgradeLink.getButtonText()) + 8
                : 0;
        const auto linkRoom = upgradeLink.isVisible() ? linkWidth + 9 : 0;

        // A narrow window keeps the logo clear of the pill: first the pill gives up its scope
        // badge (its tooltip keeps it), then the logo gets smaller, keeping its proportions.
        const auto logoGap = 12;
        const auto roomFor = [&] { return strip.getWidth() - linkRoom - pillWidth - logoGap; };

        if (roomFor() < logoWidth)
            pillWidth = creditsPill.widthWithin (strip.getWidth() - linkRoom - logoGap - logoWidth);

        auto logoHeight = 24;

        if (roomFor() < logoWidth && logoWidth > 0)
        {
            logoHeight = juce::jlimit (16, 24, 24 * roomFor() / logoWidth);
            logoWidth = logoWidth * logoHeight / 24;
            pillWidth = juce::jmin (pillWidth, juce::jmax (0, strip.getWidth() - linkRoom - logoGap - logoWidth));
        }

        const auto logoSlice = takeLeft (strip, logoWidth);
        headerLogo.setBounds (boxIn (logoSlice, logoWidth, logoHeight, (hh - logoHeight) / 2));

        creditsPill.setBounds (boxIn (takeRight (strip, pillWidth), pillWidth, 30, (hh - 30) / 2));

        if (upgradeLink.isVisible())
        {
            takeRight (strip, 9);
            upgradeLink.setBounds (boxIn (takeRight (strip, linkWidth), linkWidth, 30, (hh - 30) / 2));
        }
    }

    const auto footerHeight = footerBaseHeight + (footer.footerMode != 0 ? footerButtonsHeight : 0);

    // Status line, just above the footer.
    {
        const auto h = footer.isVisible() ? H - footerHeight : H;
        const auto s = juce::jmin (h, statusHeight);
        transientStatus.setBounds (sideMargin, h - s, juce::jmax (W - 2 * sideMargin, 0), s);
    }

    // Body.
    const auto cw = juce::jmax (W - 2 * sideMargin, 0);
    const auto x = sideMargin;
    juce::Rectangle<int> room (0, hh, W, H - hh);

    if (footer.isVisible())
    {
        const auto slice = takeBottom (room, footerHeight);
        footer.setBounds (0, slice.getY(), W, slice.getHeight());
    }

    // While a status shows, the cards end above it rather than under its text. On a result the
    // spacing around the player gives it that strip: a notice never takes the roll's height.
    const auto resultShown = pianoRoll.isVisible();
    auto statusDebt = 0;

    if (transientStatus.isVisible())
    {
        takeBottom (room, statusHeight);
        statusDebt = resultShown ? statusHeight : 0;
    }

    auto placeTop = [&] (juce::Component& c, int height, int gapBelow)
    {
        const auto slice = takeTop (room, height);
        c.setBounds (x, slice.getY(), cw, slice.getHeight());
        takeTop (room, gapBelow);
    };

    if (updateBanner.isVisible())
        placeTop (updateBanner, bannerHeight, 0);

    if (stepper.isVisible())
        placeTop (stepper, stepperHeight, stepperGap);

    if (loadedCard.isVisible() && loadedCard.compact)
        placeTop (loadedCard, compactCardHeight, compactCardGap);

    if (configPanel.isVisible())
    {
        placeTop (configPanel, configPanel.getPreferredHeight(), 0);
        selectorsVeil.setBounds (configPanel.getBounds().expanded (4));
    }

    if (inputModeRow.isVisible())
        placeTop (inputModeRow, inputModeRowHeight, 0);

    if (resultShown)
    {
        layOutResult (room, statusDebt);
    }
    else if (dragOutCard.isVisible())
    {
        const auto slice = takeBottom (room, dragOutCardHeight() + dragOutGap);
        dragOutCard.setBounds (x, slice.getY(), cw, juce::jmax (slice.getHeight() - dragOutGap, 0));
    }

    // Stage items.
    auto inset = [&] { return juce::Rectangle<int> (x, room.getY() + 8, cw, juce::jmax (room.getHeight() - 16, 0)); };

    if (upsellScreen.isVisible())
        upsellScreen.setBounds (inset());
    if (postPaymentScreen.isVisible())
        postPaymentScreen.setBounds (inset());
    if (errorScreen.isVisible())
        errorScreen.setBounds (inset());

    if (youtubeInput.isVisible())
    {
        const auto slice = takeTop (room, youtubeInputHeight);
        youtubeInput.setBounds (x, slice.getY() + 4, cw, juce::jmax (slice.getHeight() - 8, 0));
    }

    if (captureCard.isVisible() && ! dropZone.isVisible())
        captureCard.setBounds (inset());
    if (loadedCard.isVisible() && ! loadedCard.compact)
        loadedCard.setBounds (inset());
    if (progressScreen.isVisible())
        progressScreen.setBounds (x, room.getY(), cw, room.getHeight());

    dropZone.setBounds (x, room.getY(), cw, room.getHeight());
}

int QuavrelEditor::dragOutCardHeight() const
{
    // A band result lists its tracks under the card's top row.
    if (dragOutCard.appName == "bandzeph" && !dragOutCard.tracks.empty())
        return dragOutBandBase + dragOutPerTrack * (int) dragOutCard.tracks.size();

    return dragOutHeight;
}

void QuavrelEditor::layOutResult (juce::Rectangle<int>& room, int statusDebt)
{
    const auto x = sideMargin;
    const auto cw = juce::jmax (getWidth() - 2 * sideMargin, 0);
    const auto titled = resultTitleRow.isVisible();
    const auto player = transportBar.isVisible();
    const auto card = dragOutCard.isVisible();

    // Spacing from the top: above the title row, under it, under the player, under the card.
    auto topPad = 4, titleGap = titleRowGap, playerGap = 12, cardGap = dragOutGap;
    auto transportH = transportHeight;

    // The roll keeps rows tall enough for its notes and their names.
    const auto rollNeeds = juce::jmax (rollMinHeight, pianoRoll.heightForPitchLabels());

    auto cardHeight = card ? dragOutCardHeight() : 0;

    const auto rollHeight = [&]
    {
        return room.getHeight() - topPad - (titled ? titleRowHeight + titleGap : 0) - (player ? transportH : 0) -
               playerGap - (card ? cardHeight + cardGap : 0);
    };

    // Takes up to `amount` from a space, down to its floor; returns what it took.
    const auto give = [] (int& space, int floor, int amount)
    {
        const auto taken = juce::jlimit (0, juce::jmax (space - floor, 0), amount);
        space -= taken;
        return taken;
    };

    // The status line's strip, already off the room, is paid back by the spacing below the
    // player, then above it; what is still owed comes off the roll, in windows too small for
    // anything else.
    if (card)
        statusDebt -= give (cardGap, 0, statusDebt);

    statusDebt -= give (playerGap, card ? 6 : 0, statusDebt);

    if (titled)
        statusDebt -= give (titleGap, 4, statusDebt);

    give (topPad, 0, statusDebt);

    // The band's track list gives way first, the card's own line still naming how many
    // instruments it holds.
    if (cardHeight > dragOutHeight && rollHeight() < rollNeeds)
        cardHeight = dragOutHeight;

    // Short of that, the spacing under the title, then the player's own padding give way.
    if (const auto missing = rollNeeds - rollHeight(); missing > 0 && titled)
        give (titleGap, 4, missing);

    if (const auto missing = rollNeeds - rollHeight(); missing > 0 && player)
        give (transportH, transportMinHeight, missing);

    if (card)
    {
        takeBottom (room, cardGap);
        const auto slice = takeBottom (room, cardHeight);
        dragOutCard.setBounds (x, slice.getY(), cw, slice.getHeight());
    }

    auto area = room;
    takeBottom (area, playerGap);
    takeTop (area, topPad);
    area = area.withX (x).withWidth (cw);

    if (titled)
    {
        auto row = takeTop (area, titleRowHeight);

        if (midiVariantToggle.isVisible())
        {
            const auto font = cvn::uiFont (12.0f, cvn::FontWeight::semiBold);
            const auto tw = textWidth (font, "Raw") + textWidth (font, "Quantized") + 50;
            midiVariantToggle.setBounds (x + cw - tw, row.getY(), tw, row.getHeight());
            takeRight (row, tw);
            takeRight (row, 10);
        }

        resultTitleRow.setBounds (x, row.getY(), row.getWidth(), row.getHeight());
        takeTop (area, titleGap);
    }

    if (player)
    {
        const auto slice = takeBottom (area, transportH);
        transportBar.setBounds (x, slice.getY(), cw, slice.getHeight());
    }

    pianoRoll.setBounds (area);
}

void QuavrelEditor::fitWindowToContent()
{
    const auto state = sessionState();
    const auto idleOrFailed = state == qv::TranscriptionSession::idle || state == qv::TranscriptionSession::failed;
    const auto pending = hasPendingInput();
    const auto wizard = mainShown && ((pending && idleOrFailed) ||
                                      (!pending && state == qv::TranscriptionSession::idle && captureState() == 0));

    auto target = userHeight;

    if (wizard)
    {
        auto h = updateBanner.isVisible() ? headerHeight + bannerHeight : headerHeight;

        if (loadedCard.isVisible())
            h += loadedCard.compact ? compactCardHeight + compactCardGap : compactCardGap;

        if (stepper.isVisible())
            h += stepperRoomHeight;

        // A hidden panel takes no room, so it gets none kept for it either.
        if (configPanel.isVisible())
            h += configPanel.getPreferredHeight();

        h += youtubeInput.isVisible() ? youtubeRoomHeight : inputModeRowHeight;

        if (footer.footerMode != 0)
            h += footerButtonsHeight;

        if (dropZone.isVisible())
            h += dropZoneRoomHeight;

        h += footerBaseHeight;
        h = juce::jlimit (minWindowHeight, maxWindowHeight, h);

        // Unchanged content leaves the window as the user may since have dragged it.
        if (h == fittedHeight)
            return;

        fittedHeight = h;
        target = juce::jmax (userHeight, h);
    }
    else
    {
        fittedHeight = -1;
        keepMinimumHeight (minWindowHeight);

        // A run, a result or an outcome keeps the window as it is; the sign-in screen needs no more
        // than the user's height.
        if (mainShown)
            return;
    }

    target = juce::jlimit (minWindowHeight, maxWindowHeight, target);

    if (getHeight() != target)
    {
        ownHeight = target;
        setSize (getWidth(), target);
    }

    // Set once the window has its height, so that the limits themselves never resize it as if
    // the user had.
    if (wizard)
        keepMinimumHeight (fittedHeight);
}

void QuavrelEditor::keepMinimumHeight (int height)
{
    // Below what a wizard step needs its options would get clipped or no height at all.
    if (const auto* limits = getConstrainer(); limits != nullptr && limits->getMinimumHeight() == height)
        return;

    setResizeLimits (minWindowWidth, height, maxWindowWidth, juce::jmax (height, maxWindowHeight));
}

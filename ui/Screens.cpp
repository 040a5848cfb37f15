/*
 * Paints four screens: an upsell card with a bottom bar and a button, an error card, a payment
 * confirmation and a launch splash. The three card screens share one path: cardFrame gives the
 * outline, stackContent splits the height into icon, title and body, and drawTitle and
 * drawTwoLineBody fill the last two. Texts that can vary sit in public fields read at paint time,
 * and nothing here calls repaint, so code that changes a field of a visible screen has to repaint
 * it. Only the upsell screen has a child to place, and its resized and paint must agree on where
 * the bar lies.
 */
#include "ui/Screens.h"

#include "ui/Fonts.h"
#include "ui/Palette.h"
#include "ui/Symbols.h"

namespace
{
/** A centred block of icon row, title row and body, stacked top-down; each row takes what is
    left of the block (never more), so a short card squeezes the lower rows first. */
struct StackedContent
{
    juce::Rectangle<float> iconRow, titleRow, body;
};

// Heights in pixels. The body has no entry of its own: it gets what the block has left, so { 126,
// 46, 10, 24, 6 } leaves it 126 - 86 = 40, room for two lines of 14 px text.
struct StackSizes
{
    float block, iconRow, gapAfterIcon, titleRow, gapAfterTitle;
};

// With height 240 and a block of 126, the block starts at 57: icon row 57 to 103, title 113 to
// 137, body 143 to 183. With height 80 the block shrinks to 80 and starts at 0; icon, gap and
// title use all of it, and the body comes out with no height.
StackedContent stackContent (float width, float height, StackSizes sizes)
{
    const auto blockHeight = juce::jmin (height, sizes.block);
    juce::Rectangle<float> block (0.0f, (height - blockHeight) / 2.0f, width, blockHeight);

    StackedContent content;
    // removeFromTop cuts the strip off the block itself, so these calls must run in top-down
    // order.
    content.iconRow = block.removeFromTop (sizes.iconRow);
    block.removeFromTop (sizes.gapAfterIcon);
    content.titleRow = block.removeFromTop (sizes.titleRow);
    block.removeFromTop (sizes.gapAfterTitle);
    content.body = block;
    return content;
}

// The square keeps its size even when the row has been squeezed lower than that, and then reaches
// evenly past the row's top and bottom.
juce::Rectangle<float> centredSquare (juce::Rectangle<float> row, float size)
{
    return juce::Rectangle<float> (size, size).withCentre (row.getCentre());
}

/** The body's box: at most maxWidth wide and 16 px clear of each side, on whole pixels. */
juce::Rectangle<int> bodyBox (juce::Rectangle<float> body, float maxWidth)
{
    // A 300 px card gives 268, a 500 px card stops at maxWidth, and a card narrower than 32 px
    // gives 0 instead of a negative width.
    const auto width = juce::jlimit (0.0f, maxWidth, body.getWidth() - 32.0f);
    return body.withSizeKeepingCentre (width, body.getHeight()).toNearestInt();
}

void drawTwoLineBody (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> box, juce::Colour colour)
{
    g.setColour (colour);
    g.setFont (cvn::uiFont (14.0f, cvn::FontWeight::regular));
    g.drawFittedText (text, box, juce::Justification::centredTop, 2);
}

// The height here is the font's, not the row's. A title too wide for its row ends in an ellipsis,
// while the body text wraps to a second line.
void drawTitle (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> row, float height)
{
    g.setColour (cvn::textMain);
    g.setFont (cvn::uiFont (height, cvn::FontWeight::semiBold));
    g.drawText (text, row, juce::Justification::centred, true);
}

// The half-pixel inset puts the centre of a 1 px outline in the middle of a pixel, so the stroke
// fills whole pixels and stays inside the component: 300 px wide gives 0.5 to 299.5. The jmax
// calls keep a component of size zero from yielding a negative size.
juce::Rectangle<float> cardFrame (int width, int height)
{
    return { 0.5f, 0.5f, (float) juce::jmax (width - 1, 0), (float) juce::jmax (height - 1, 0) };
}

// Used by paint, to keep the note clear of the button, and by resized, to place the button.
constexpr int upsellButtonWidth = 104;
constexpr int upsellButtonHeight = 30;

// Both paint and resized take the bar height from here, so the button stays on the painted bar
// when the component is lower than 46 px.
int upsellBarHeight (int height) { return juce::jmin (height, 46); }
} // namespace

//==============================================================================
UpsellScreenComponent::UpsellScreenComponent()
{
    newPreviewButton.setButtonText ("New preview");
    newPreviewButton.onClick = [this]
    {
        // Calling an empty std::function throws, so the button does nothing until onBack is set.
        if (onBack)
            onBack();
    };
    addAndMakeVisible (newPreviewButton);
}

UpsellScreenComponent::~UpsellScreenComponent() = default;

UpsellScreenComponent::Reason UpsellScreenComponent::reason() const
{
    // The label goes into both texts exactly as given. The titles go through fromUTF8 because they
    // hold a typographic apostrophe, which the plain char constructor of juce::String does not
    // take.
    if (instrumentLabel.isNotEmpty())
        return { qv::Symbol::lock, juce::String::fromUTF8 (u8"Your plan doesn’t cover ") + instrumentLabel,
                 "Upgrade to transcribe " + instrumentLabel + " in full. Previews stay free on every instrument." };

    return { qv::Symbol::card, juce::String::fromUTF8 (u8"You’re out of credits"),
             "Get monthly credits and unlock every instrument with a plan." };
}

void UpsellScreenComponent::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto h = getHeight();
    const auto barHeight = upsellBarHeight (h);
    const auto barTop = h - barHeight;

    // Bottom bar with the reminder that previews stay free
    const juce::Rectangle<float> bar (0.5f, (float) barTop + 0.5f, (float) juce::jmax (w - 1, 0),
                                      (float) juce::jmax (barHeight - 1, 0));
    g.setColour (cvn::headerBottom);
    g.fillRoundedRectangle (bar, 12.0f);
    g.setColour (cvn::borderSubtle);
    g.drawRoundedRectangle (bar, 12.0f, 1.0f);

    // At a width of 500 the note area is 14 to 486, and 374 once the button's share is off. The
    // dot takes 14 to 20 and the text starts at 29, while resized puts the button at 388 to 492.
    auto note = juce::Rectangle<int> (14, barTop, juce::jmax (w - 28, 0), barHeight);
    note.removeFromRight (juce::jmin (note.getWidth(), upsellButtonWidth + 8));
    const auto dot = note.removeFromLeft (6);
    g.setColour (cvn::mint);
    g.fillEllipse ((float) dot.getX(), (float) barTop + (float) barHeight / 2.0f - 3.0f, (float) dot.getWidth(), 6.0f);
    note.removeFromLeft (9);
    g.setColour (cvn::mintText);
    g.setFont (cvn::uiFont (13.0f, cvn::FontWeight::regular));
    g.drawText (juce::String::fromUTF8 (u8"Previews stay free on every instrument — drop another file anytime."), note,
                juce::Justification::centredLeft, true);

    // Main card
    const auto cardHeight = barTop - juce::jmin (barTop, 14);
    // The card ends 14 px above the bar: a height of 300 gives barTop 254 and a card of 240. When
    // less than 14 px is left above the bar, the card height becomes 0.
    const auto card = cardFrame (w, cardHeight);
    g.setGradientFill (juce::ColourGradient::vertical (cvn::brandDark.withAlpha ((juce::uint8) 0x47), 0.0f,
                                                       cvn::brandDark.withAlpha ((juce::uint8) 0x1F), (float) cardHeight));
    g.fillRoundedRectangle (card, 16.0f);
    g.setColour (cvn::indigo.withAlpha ((juce::uint8) 0x59));
    g.drawRoundedRectangle (card, 16.0f, 1.0f);

    const auto shown = reason();
    const auto content = stackContent ((float) w, (float) cardHeight, { 126.0f, 46.0f, 10.0f, 24.0f, 6.0f });
    const auto iconBox = centredSquare (content.iconRow, 46.0f);
    g.setColour (cvn::borderSubtle);
    g.fillRoundedRectangle (iconBox, 12.0f);
    qv::drawSymbolText (g, qv::symbolCharacter (shown.icon), cvn::uiFont (22.0f, cvn::FontWeight::regular), cvn::textMain,
                        iconBox, juce::Justification::centred);

    drawTitle (g, shown.title, content.titleRow, 19.0f);
    drawTwoLineBody (g, shown.body, bodyBox (content.body, 420.0f), cvn::textMono);
}

void UpsellScreenComponent::resized()
{
    const auto barHeight = upsellBarHeight (getHeight());
    auto slot = juce::Rectangle<int> (0, getHeight() - barHeight, getWidth(), barHeight).reduced (8, 0);
    slot = slot.removeFromRight (juce::jmin (slot.getWidth(), upsellButtonWidth));
    // In a full bar of 46 px the button sits (46 - 30) / 2 = 8 px below the bar's top.
    newPreviewButton.setBounds (slot.getX(), getHeight() - barHeight + (barHeight - upsellButtonHeight) / 2,
                                slot.getWidth(), upsellButtonHeight);
}

//==============================================================================
ErrorScreenComponent::ErrorScreenComponent() = default;

ErrorScreenComponent::~ErrorScreenComponent() = default;

void ErrorScreenComponent::paint (juce::Graphics& g)
{
    const auto card = cardFrame (getWidth(), getHeight());
    g.setColour (cvn::recRed.withAlpha ((juce::uint8) 0x0F));
    g.fillRoundedRectangle (card, 16.0f);
    g.setColour (cvn::recRed.withAlpha ((juce::uint8) 0x40));
    g.drawRoundedRectangle (card, 16.0f, 1.0f);

    // The gap above the body is 1 px smaller than on the upsell card and so is the block, which
    // again leaves the body 40 px.
    const auto content = stackContent ((float) getWidth(), (float) getHeight(), { 125.0f, 46.0f, 10.0f, 24.0f, 5.0f });
    const auto tile = centredSquare (content.iconRow, 46.0f);
    g.setColour (cvn::recRed.withAlpha ((juce::uint8) 0x24));
    g.fillRoundedRectangle (tile, 12.0f);
    qv::drawSymbolText (g, qv::symbolCharacter (qv::Symbol::warning), cvn::uiFont (22.0f, cvn::FontWeight::regular),
                        cvn::warnAmber, tile, juce::Justification::centred);

    drawTitle (g, title, content.titleRow, 18.0f);
    drawTwoLineBody (g, message, bodyBox (content.body, 400.0f), cvn::textMono);
}

//==============================================================================
PostPaymentScreenComponent::PostPaymentScreenComponent() = default;

PostPaymentScreenComponent::~PostPaymentScreenComponent() = default;

void PostPaymentScreenComponent::paint (juce::Graphics& g)
{
    const auto h = (float) getHeight();
    const auto card = cardFrame (getWidth(), getHeight());
    g.setGradientFill (juce::ColourGradient::vertical (cvn::mint.withAlpha ((juce::uint8) 0x1F), 0.0f,
                                                       cvn::brandDark.withAlpha ((juce::uint8) 0x1A), h));
    g.fillRoundedRectangle (card, 16.0f);
    g.setColour (cvn::mint.withAlpha ((juce::uint8) 0x4C));
    g.drawRoundedRectangle (card, 16.0f, 1.0f);

    // The larger disc, gap and title row add up to 96 with the last gap, so the block is 136 to
    // keep the body at 40 px.
    const auto content = stackContent ((float) getWidth(), h, { 136.0f, 50.0f, 14.0f, 26.0f, 6.0f });
    const auto disc = centredSquare (content.iconRow, 50.0f);
    g.setColour (cvn::mint);
    g.fillEllipse (disc);
    qv::drawSymbolText (g, qv::symbolCharacter (qv::Symbol::check), cvn::uiFont (24.0f, cvn::FontWeight::bold),
                        cvn::mintInk, disc, juce::Justification::centred);

    drawTitle (g, juce::String::fromUTF8 (u8"Credits added — you’re ready"), content.titleRow, 20.0f);
    drawTwoLineBody (g,
                     juce::String::fromUTF8 (u8"Your plan is active. Pick up right where you left off — no re-upload, "
                                             u8"no double charge."),
                     bodyBox (content.body, 400.0f), cvn::textMono);
}

//==============================================================================
LaunchSplashComponent::LaunchSplashComponent() : status (juce::String::fromUTF8 (u8"Starting…")) {}

LaunchSplashComponent::~LaunchSplashComponent() = default;

void LaunchSplashComponent::paint (juce::Graphics& g)
{
    g.fillAll (cvn::windowBg);

    auto lower = getLocalBounds();
    // removeFromTop also shrinks lower to the bottom half. At a height of 400 the name takes 170
    // to 200 and the status 200 to 248, so the two meet at the middle of the window.
    auto upper = lower.removeFromTop (getHeight() / 2);

    g.setColour (cvn::textMain);
    g.setFont (cvn::uiFont (19.0f, cvn::FontWeight::semiBold));
    g.drawText ("Corvane", upper.removeFromBottom (30), juce::Justification::centred, true);

    g.setColour (cvn::textSoft);
    g.setFont (cvn::uiFont (13.5f, cvn::FontWeight::regular));
    g.drawFittedText (status, lower.removeFromTop (48).reduced (24, 0), juce::Justification::centredTop, 2);
}

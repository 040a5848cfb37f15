/*
 * Draws and lays out two notices about a newer version: a strip with a link and a close cross, and
 * a screen with one card and a download button. Neither opens an address itself: a click runs
 * whatever function the owner has put in onDownload or onDismiss, and openDownloadAction builds
 * one to use for onDownload. The screen's paint and resized each work out the same centred card on
 * their own, so their numbers must change together.
 */
#include "ui/UpdateNotices.h"

#include "service/UrlLauncher.h"
#include "ui/Fonts.h"
#include "ui/Palette.h"

namespace qv
{
std::function<void()> openDownloadAction (std::function<juce::String()> downloadUrl, UrlLauncher& launcher)
{
    // The launcher is held by reference, so it must outlive every copy of the returned function;
    // the address getter is moved in and belongs to it.
    return [downloadUrl = std::move (downloadUrl), &launcher]
    {
        // Without a getter the launcher is handed an empty string, since calling an empty
        // std::function would throw.
        launcher.open (downloadUrl != nullptr ? downloadUrl() : juce::String());
    };
}
} // namespace qv

//==============================================================================
void UpdateBannerComponent::LinkButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    g.setColour (highlighted || down ? cvn::accent.brighter (0.3f) : cvn::accent);
    g.setFont (cvn::uiFont (12.0f, cvn::FontWeight::regular));
    // Below 12 px of width the box becomes empty instead of negative; text too long for it ends in
    // an ellipsis.
    g.drawText (getButtonText(), juce::Rectangle<int> (12, 0, juce::jmax (getWidth() - 12, 0), getHeight()),
                juce::Justification::centredLeft, true);
}

void UpdateBannerComponent::CloseButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    // Centres an 8 px cross: in a 28 by 28 button it runs from 10 to 18 both ways.
    const auto x0 = ((float) getWidth() - 8.0f) / 2.0f;
    const auto y0 = ((float) getHeight() - 8.0f) / 2.0f;
    g.setColour (highlighted || down ? cvn::textMain : cvn::iconMuted);
    g.drawLine (x0, y0, x0 + 8.0f, y0 + 8.0f, 1.4f);
    g.drawLine (x0, y0 + 8.0f, x0 + 8.0f, y0, 1.4f);
}

UpdateBannerComponent::UpdateBannerComponent()
    : linkButton (juce::String::fromUTF8 (u8"Update available — download")), closeButton ("Dismiss")
{
    linkButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    closeButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);

    linkButton.onClick = [this]
    {
        // The callback is looked up on each click, so the owner may set it after construction or
        // leave it empty.
        if (onDownload)
            onDownload();
    };
    closeButton.onClick = [this]
    {
        if (onDismiss)
            onDismiss();
    };

    addAndMakeVisible (linkButton);
    addAndMakeVisible (closeButton);
}

UpdateBannerComponent::~UpdateBannerComponent() = default;

void UpdateBannerComponent::paint (juce::Graphics& g)
{
    g.fillAll (cvn::surface);
    g.setColour (cvn::borderSubtle);
    g.fillRect (0, getHeight() - 1, getWidth(), 1);
}

void UpdateBannerComponent::resized()
{
    auto bounds = getLocalBounds();
    // The cross takes its 28 px first and the link gets the rest, so a narrow strip shortens the
    // link and can still be dismissed.
    closeButton.setBounds (bounds.removeFromRight (juce::jmin (getWidth(), 28)));
    linkButton.setBounds (bounds);
}

//==============================================================================
UpdateGateComponent::UpdateGateComponent()
{
    // Opaque tells JUCE not to paint what lies behind, so paint has to go on filling the whole
    // area.
    setOpaque (true);

    titleLabel.setText ("Update required", juce::dontSendNotification);
    titleLabel.setColour (juce::Label::textColourId, cvn::textMain);
    titleLabel.setFont (cvn::uiFont (20.0f, cvn::FontWeight::semiBold));
    titleLabel.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (titleLabel);

    bodyLabel.setText ("This version of the plugin is no longer supported.", juce::dontSendNotification);
    bodyLabel.setColour (juce::Label::textColourId, cvn::textSecondary);
    bodyLabel.setFont (cvn::uiFont (14.0f, cvn::FontWeight::regular));
    bodyLabel.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (bodyLabel);

    downloadButton.setButtonText ("Download the latest version");
    downloadButton.setColour (juce::TextButton::buttonColourId, cvn::brandDark);
    downloadButton.setColour (juce::TextButton::textColourOffId, cvn::ctaText);
    downloadButton.onClick = [this]
    {
        if (onDownload)
            onDownload();
    };
    addAndMakeVisible (downloadButton);
}

UpdateGateComponent::~UpdateGateComponent() = default;

void UpdateGateComponent::paint (juce::Graphics& g)
{
    g.fillAll (cvn::windowBg);

    // The card is at most 400 px wide with 12 px left free on each side: a width of 800 gives 400
    // at x = 200, a width of 300 gives 276 at x = 12.
    const auto cardWidth = juce::jmax (juce::jmin (getWidth(), 424) - 24, 0);
    const auto x = (getWidth() - cardWidth) / 2;
    const auto y = (getHeight() - 180) / 2;

    g.setColour (cvn::surface);
    g.fillRoundedRectangle ((float) x, (float) y, (float) cardWidth, 180.0f, 16.0f);
    g.setColour (cvn::borderNormal);
    // A 1 px line is centred on its path, so the half-pixel inset keeps the border on the card's
    // outermost pixels.
    g.drawRoundedRectangle ((float) x + 0.5f, (float) y + 0.5f, (float) juce::jmax (cardWidth - 1, 0), 179.0f, 16.0f, 1.0f);
}

void UpdateGateComponent::resized()
{
    const auto boxWidth = juce::jmin (getWidth(), 424);
    // This is the card's left edge from paint plus 24 px of padding: at a width of 800, (800 - 424
    // + 24) / 2 + 24 = 224, with 400 - 48 = 352 px inside.
    const auto left = (getWidth() - boxWidth + 24) / 2 + 24;
    const auto top = (getHeight() - 180) / 2;
    const auto innerWidth = juce::jmax (boxWidth - 72, 0);
    const auto buttonWidth = juce::jmin (innerWidth, 250);

    titleLabel.setBounds (left, top + 20, innerWidth, 28);
    bodyLabel.setBounds (left, top + 54, innerWidth, 36);
    downloadButton.setBounds (left + (innerWidth - buttonWidth) / 2, top + 126, buttonWidth, 34);
}

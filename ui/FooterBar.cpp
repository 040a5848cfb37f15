/*
 * Turns a few public fields into the bar's buttons, wording and layout. The constructor wires each
 * button once to a public callback, and a click whose callback is unset does nothing. applyMode()
 * picks the visible buttons from footerMode, resized() divides the row by the same mode, and
 * paint() draws the hint when the mode is 0. Widths come from the button texts, so the texts must
 * be set before the layout runs, and a mode change needs a fresh layout even at an unchanged size.
 */
#include "ui/FooterBar.h"

#include "ui/Fonts.h"
#include "ui/Palette.h"

namespace
{
const juce::String& creditLabel()
{
    static const auto text = juce::String::fromUTF8 (u8"Transcribe the full track — 1 credit");
    return text;
}

// Invoking an empty std::function throws, so callbacks the editor left unset are skipped here.
void call (const std::function<void()>& callback)
{
    if (callback)
        callback();
}
} // namespace

FooterBarComponent::FooterBarComponent()
{
    cancelButton.setButtonText ("Cancel");
    stopCaptureButton.setButtonText ("Stop capture");
    previewFirstButton.setButtonText ("Free preview (30s) first");
    transcribeFullButton.setButtonText (creditLabel());
    runPreviewButton.setButtonText ("Run free preview (30 seconds)");
    newTranscriptionButton.setButtonText ("New transcription");
    downloadButton.setButtonText (juce::String::fromUTF8 (u8"Download…"));
    unlockFullButton.setButtonText (creditLabel());
    seePlanButton.setButtonText ("See plan");
    continueNowButton.setButtonText (juce::String::fromUTF8 (u8"Continue — transcribe now"));
    tryAgainButton.setButtonText ("Try again");
    continueButton.setButtonText ("Continue");
    backButton.setButtonText ("Back");

    // The order here is also the children's z-order.
    addFooterButton (cancelButton, false);
    addFooterButton (stopCaptureButton, true);
    addFooterButton (previewFirstButton, false);
    addFooterButton (transcribeFullButton, true);
    addFooterButton (runPreviewButton, true);
    addFooterButton (newTranscriptionButton, false);
    addFooterButton (continueButton, true);
    addFooterButton (backButton, false);
    addFooterButton (downloadButton, true);
    addFooterButton (unlockFullButton, true);
    addFooterButton (seePlanButton, true);
    addFooterButton (continueNowButton, true);
    addFooterButton (tryAgainButton, true);

    // Handlers read the mode and the callbacks when clicked, not when wired.
    cancelButton.onClick = [this] { call (footerMode == 1 ? onCancelCapture : onCancel); };
    stopCaptureButton.onClick = [this] { call (onStopCapture); };
    previewFirstButton.onClick = [this] { call (onPreview); };
    transcribeFullButton.onClick = [this] { call (onTranscribeFull); };
    // Shares onPreview with previewFirstButton: mode 3 offers the preview beside the full run,
    // mode 4 offers it alone.
    runPreviewButton.onClick = [this] { call (onPreview); };
    newTranscriptionButton.onClick = [this] { call (onNewTranscription); };
    downloadButton.onClick = [this] { call (onDownload); };
    unlockFullButton.onClick = [this] { call (onUnlockFull); };
    seePlanButton.onClick = [this] { call (onSeePlan); };
    continueNowButton.onClick = [this] { call (onContinueAfterPayment); };
    tryAgainButton.onClick = [this] { call (onTryAgain); };
    continueButton.onClick = [this] { call (onContinue); };
    backButton.onClick = [this] { call (onBack); };

    // With the default mode 0 and showBack false this leaves every button hidden until the editor
    // sets a mode.
    applyMode();
}

FooterBarComponent::~FooterBarComponent() = default;

void FooterBarComponent::addFooterButton (juce::TextButton& button, bool primary)
{
    button.getProperties().set ("cvnFooter", true);

    if (primary)
    {
        button.setColour (juce::TextButton::buttonColourId, cvn::brandDark);
        button.setColour (juce::TextButton::textColourOffId, cvn::ctaText);
    }

    // Adds the button without making it visible, because visibility belongs to applyMode().
    addChildComponent (button);
}

void FooterBarComponent::applyMode()
{
    const auto mode = footerMode;

    cancelButton.setVisible (mode == 1 || mode == 5);
    stopCaptureButton.setVisible (mode == 2);
    previewFirstButton.setVisible (mode == 3);
    transcribeFullButton.setVisible (mode == 3);
    runPreviewButton.setVisible (mode == 4);

    // Set whatever the mode is, so a run button that is hidden now already has the right state
    // when its mode comes.
    for (auto* run : {&previewFirstButton, &transcribeFullButton, &runPreviewButton})
        run->setEnabled (!inputBeingRead);

    newTranscriptionButton.setVisible (mode == 6 || mode == 7);
    downloadButton.setVisible (mode == 6);
    unlockFullButton.setVisible (mode == 7);
    seePlanButton.setVisible (mode == 8);
    continueNowButton.setVisible (mode == 9);
    tryAgainButton.setVisible (mode == 10);
    continueButton.setVisible (mode == 11);
    backButton.setVisible (showBack);
}

juce::String FooterBarComponent::fullLabel() const
{
    // A locked instrument outranks the credit count. If it has no label there is nothing to name,
    // so the text falls through to the credit wording.
    if (! instrumentCovered && instrumentLabel.isNotEmpty())
        return "Unlock " + instrumentLabel + " to transcribe in full";

    // With credits = 3 the count " (3 left)" follows the label; with 0 or the initial -1 the plain
    // label is returned.
    if (credits >= 1)
        return creditLabel() + " (" + juce::String (credits) + " left)";

    return creditLabel();
}

juce::String FooterBarComponent::hintText() const
{
    if (linkTab)
        return linkEntered ? "Press Fetch to load the video" : "Paste a YouTube link to begin";

    return "Drop a file or capture your track to begin";
}

// Measures the button's current text in 14 px semiBold: a text 120.3 px wide gives 121 + 40 = 161.
int FooterBarComponent::fittedWidth (const juce::Button& button)
{
    const auto width = cvn::textWidth (cvn::uiFont (14.0f, cvn::FontWeight::semiBold), button.getButtonText());
    return (int) std::ceil (width) + 40;
}

void FooterBarComponent::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto h = getHeight();

    g.setGradientFill (juce::ColourGradient::vertical (cvn::windowBg, 0.0f, cvn::headerBottom, (float) h));
    g.fillAll();

    g.setColour (cvn::borderSubtle);
    // The jmin keeps the top border line from being drawn when the bar has no height.
    g.fillRect (0, 0, w, juce::jmin (h, 1));

    if (footerMode == 0)
    {
        g.setColour (cvn::footerHint);
        g.setFont (cvn::uiFont (13.0f, cvn::FontWeight::regular));
        g.drawText (hintText(), getLocalBounds(), juce::Justification::centred, true);
    }
}

void FooterBarComponent::resized()
{
    constexpr int gapMax = 10;
    const auto y = 12;
    // 12 px above and 16 px below the row: a 64 px bar gives 36 px buttons, and a bar of 28 px or
    // less gives height 0 instead of a negative one.
    const auto rowHeight = juce::jmax (getHeight(), 28) - 28;

    auto x = 22;
    // 22 px of margin on each side, never below 0, which the limits in place() rely on.
    auto remaining = juce::jmax (getWidth() - 44, 0);

    // Takes `width` (within what is left) for a button, then the gap after it.
    auto place = [&] (juce::Component& button, int width)
    {
        width = juce::jlimit (0, remaining, width);
        button.setBounds (x, y, width, rowHeight);
        // The gap shrinks when space runs out, so remaining cannot go negative. With 300 left, a
        // 120 px button takes 120 + 10 and leaves 170; with 125 left the gap is 5 and nothing
        // remains.
        const auto gap = juce::jmin (remaining - width, gapMax);
        x += width + gap;
        remaining -= width + gap;
    };

    auto placeRest = [&] (juce::Component& button) { button.setBounds (x, y, remaining, rowHeight); };

    // Placed first so that the mode's own buttons share what is left; capped at half so they keep
    // some room.
    if (showBack)
        place (backButton, juce::jmin (remaining / 2, fittedWidth (backButton)));

    switch (footerMode)
    {
        case 3:
            place (previewFirstButton, juce::jmin (remaining / 2, fittedWidth (previewFirstButton)));
            placeRest (transcribeFullButton);
            break;

        case 6:
            // Two equal halves around the gap: 300 px gives 145 + 10 + 145. Below 10 px the half
            // turns negative or zero, and place() limits it to 0.
            place (newTranscriptionButton, juce::jmin ((remaining - 10) / 2, remaining));
            placeRest (downloadButton);
            break;

        case 7:
            place (newTranscriptionButton, juce::jmin (remaining / 2, fittedWidth (newTranscriptionButton)));
            placeRest (unlockFullButton);
            break;

        default:
            // All seven get the same bounds, which works because each remaining mode shows at most
            // one of them.
            for (auto* button : { &cancelButton, &stopCaptureButton, &runPreviewButton, &seePlanButton,
                                  &continueNowButton, &tryAgainButton, &continueButton })
                placeRest (*button);
            break;
    }
}

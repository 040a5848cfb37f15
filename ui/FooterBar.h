#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The action bar along the bottom of the main screen. It owns every call-to-action button of the
    transcription flow, shows those of one footer mode at a time (plus "Back" in the wizard's mode
    step) and lays the visible ones out in one row; with nothing to act on it shows a hint.
    The editor writes the mode and the label data, then calls applyMode(), sets the full-run text
    from fullLabel() and lays the bar out. */
class FooterBarComponent : public juce::Component
{
public:
    FooterBarComponent();
    ~FooterBarComponent() override;

    std::function<void()> onCancelCapture;
    std::function<void()> onStopCapture;
    std::function<void()> onPreview;
    std::function<void()> onTranscribeFull;
    std::function<void()> onCancel;
    std::function<void()> onNewTranscription;
    std::function<void()> onContinue;
    std::function<void()> onBack;
    std::function<void()> onDownload;
    std::function<void()> onUnlockFull;
    std::function<void()> onSeePlan;
    std::function<void()> onContinueAfterPayment;
    std::function<void()> onTryAgain;

    /** Shows "Back", laid out first. */
    bool showBack = false;

    /** 0 nothing to act on (the hint), 1 capture armed, 2 capturing, 3 input ready with credits,
        4 input ready without a spendable credit, 5 run under way, 6 full result, 7 preview result,
        8 out of credits, 9 credits arrived since, 10 failed, 11 wizard instrument step. */
    int footerMode = 0;

    /** The input is still being read: the run buttons show, disabled. */
    bool inputBeingRead = false;

    /** The YouTube tab is chosen: the hint asks for a link rather than a file or a capture. */
    bool linkTab = false;

    /** The link field holds text: the hint says what to do with it. */
    bool linkEntered = false;

    /** The hint of footer mode 0 for the chosen tab. */
    juce::String hintText() const;

    /** Spendable credits; below 1 shows no count. */
    int credits = -1;
    bool instrumentCovered = true;
    juce::String instrumentLabel;

    juce::TextButton cancelButton;
    juce::TextButton stopCaptureButton;
    juce::TextButton previewFirstButton;
    juce::TextButton transcribeFullButton;
    juce::TextButton runPreviewButton;
    juce::TextButton newTranscriptionButton;
    juce::TextButton downloadButton;
    juce::TextButton unlockFullButton;
    juce::TextButton seePlanButton;
    juce::TextButton continueNowButton;
    juce::TextButton tryAgainButton;
    juce::TextButton continueButton;
    juce::TextButton backButton;

    /** Shows exactly the buttons of footerMode, and "Back" when showBack, the run buttons enabled
        unless inputBeingRead; no layout, no repaint. */
    void applyMode();

    /** The text of the full-transcription button for the current credits and coverage. */
    juce::String fullLabel() const;

    /** The width a button wants in the row: its text's width, rounded up, plus 40. */
    static int fittedWidth (const juce::Button& button);

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    void addFooterButton (juce::TextButton& button, bool primary);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FooterBarComponent)
};

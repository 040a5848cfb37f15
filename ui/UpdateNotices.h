#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace qv
{
class UrlLauncher;

/** The click action of the update banner and gate: opens the download address that the version
    check gave (read at click time) through the launcher, which opens only https (or http on a
    loopback hub) and logs a refused address. Nothing else happens on a refusal: the gate stays. */
std::function<void()> openDownloadAction (std::function<juce::String()> downloadUrl, UrlLauncher& launcher);
} // namespace qv

/** A thin strip at the top of the editor saying that a newer version exists, with a link to
    download it and a close cross. The editor opens the address and remembers a dismissal. */
class UpdateBannerComponent : public juce::Component
{
public:
    class LinkButton : public juce::TextButton
    {
    public:
        using juce::TextButton::TextButton;
        void paintButton (juce::Graphics& g, bool highlighted, bool down) override;
    };

    /** Draws only a cross; its text is its accessible name. */
    class CloseButton : public juce::TextButton
    {
    public:
        using juce::TextButton::TextButton;
        void paintButton (juce::Graphics& g, bool highlighted, bool down) override;
    };

    UpdateBannerComponent();
    ~UpdateBannerComponent() override;

    std::function<void()> onDownload;
    std::function<void()> onDismiss;

    LinkButton linkButton;
    CloseButton closeButton;

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UpdateBannerComponent)
};

/** The blocking screen for a version the service no longer supports: one card with a button to
    download the latest version. The editor disables everything else while it shows. */
class UpdateGateComponent : public juce::Component
{
public:
    UpdateGateComponent();
    ~UpdateGateComponent() override;

    std::function<void()> onDownload;

    juce::Label titleLabel;
    juce::Label bodyLabel;
    juce::TextButton downloadButton;

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UpdateGateComponent)
};

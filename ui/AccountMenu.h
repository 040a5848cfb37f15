#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The account pop-over under the header's avatar: who is signed in, the plan, and six items.
    It covers its parent as a transparent layer; a click outside the panel or Escape closes it,
    and an item hides it before its action runs. */
class AccountMenuComponent : public juce::Component
{
public:
    /** The panel card; presses between the items close nothing. */
    class Panel : public juce::Component
    {
    public:
        Panel() = default;
        void paint (juce::Graphics&) override;
        void mouseDown (const juce::MouseEvent&) override {}

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Panel)
    };

    /** One row: an icon, the text and an optional count badge. */
    class ItemButton : public juce::Button
    {
    public:
        enum Icon
        {
            none = 0,
            sparkle,
            note,
            compass,
            exportIcon,
            exit
        };

        explicit ItemButton (const juce::String& text);

        int icon = none;
        /** Shown as a badge when 0 or more. */
        int badgeCount = -1;

        void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ItemButton)
    };

    AccountMenuComponent();

    std::function<void()> onSeePlan;
    std::function<void()> onMyTranscriptions;
    std::function<void()> onQuickTour;
    std::function<void()> onExportLogs;
    std::function<void()> onLogOut;

    /** The component under which the panel opens; not owned. */
    juce::Component* anchor = nullptr;

    juce::String email;
    juce::String planLabel;
    juce::String renewalText;
    int headerHeight = 0;

    Panel panel;
    ItemButton seePlanItem { "See plan" };
    ItemButton myTranscriptionsItem { "My transcriptions" };
    ItemButton quickTourItem { "Quick tour" };
    ItemButton exportLogsItem { juce::String::fromUTF8 (u8"Export logs\u2026") };
    ItemButton versionItem { "Version" };
    ItemButton logOutItem { "Log out" };

    /** Sizes the header from the texts and places the panel under the anchor and the items in it. */
    void layoutPanel();

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;
    void parentSizeChanged() override;

private:
    void bindItem (ItemButton& item, std::function<void()> AccountMenuComponent::*callback, int icon);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AccountMenuComponent)
};

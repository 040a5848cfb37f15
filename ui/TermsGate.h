#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The modal confirmation that the user holds the rights to the music, before the first
    transcription: a ticked box enables "Agree". The gate decides nothing itself; the editor
    shows it, resets the box each time, and acts on the three callbacks. */
class TermsGateComponent : public juce::Component
{
public:
    /** The rights confirmation box; a left-button release inside it flips it. */
    class CheckBox : public juce::Component
    {
    public:
        CheckBox();
        ~CheckBox() override;

        std::function<void (bool ticked)> onChange;
        bool checked = false;

        void mouseUp (const juce::MouseEvent& e) override;
        void paint (juce::Graphics& g) override;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CheckBox)
    };

    /** "Read the Terms & Conditions", underlined as wide as its text. */
    class TermsLink : public juce::Component
    {
    public:
        TermsLink();
        ~TermsLink() override;

        std::function<void()> onClick;

        void mouseUp (const juce::MouseEvent& e) override;
        void paint (juce::Graphics& g) override;

        static juce::String text();

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TermsLink)
    };

    TermsGateComponent();
    ~TermsGateComponent() override;

    std::function<void()> onAgree;
    std::function<void()> onDisagree;
    std::function<void()> onOpenTerms;

    CheckBox checkBox;
    TermsLink termsLink;
    juce::TextButton disagreeButton;
    juce::TextButton agreeButton;

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    juce::Rectangle<int> cardBounds() const;
    juce::Rectangle<int> contentBounds() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TermsGateComponent)
};

#pragma once

#include "ui/Symbols.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** Shown in place of a result when the service refused a full transcription: the plan does not
    cover the instrument (instrumentLabel names it), or the credits ran out (instrumentLabel empty).
    "New preview" takes the user back to the start. */
class UpsellScreenComponent : public juce::Component
{
public:
    UpsellScreenComponent();
    ~UpsellScreenComponent() override;

    /** Called by "New preview". */
    std::function<void()> onBack;

    /** The instrument the plan does not cover; empty when the credits ran out. */
    juce::String instrumentLabel;

    /** Kept for the editor, which only clears it; nothing on the screen depends on it. */
    bool monthlyVolumeReached = false;

    juce::TextButton newPreviewButton;

    /** What the screen says, chosen from instrumentLabel. */
    struct Reason
    {
        qv::Symbol icon;
        juce::String title;
        juce::String body;
    };

    Reason reason() const;

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UpsellScreenComponent)
};

/** A card with a warning sign, a title and the session's message, shown after a failed run. */
class ErrorScreenComponent : public juce::Component
{
public:
    ErrorScreenComponent();
    ~ErrorScreenComponent() override;

    juce::String title { "Transcription failed" };
    juce::String message;

    void paint (juce::Graphics& g) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ErrorScreenComponent)
};

/** A fixed confirmation card shown when credits arrived while the session was out of credits. */
class PostPaymentScreenComponent : public juce::Component
{
public:
    PostPaymentScreenComponent();
    ~PostPaymentScreenComponent() override;

    void paint (juce::Graphics& g) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PostPaymentScreenComponent)
};

/** A full-window card with the maker's name and a status line. */
class LaunchSplashComponent : public juce::Component
{
public:
    LaunchSplashComponent();
    ~LaunchSplashComponent() override;

    juce::String status;

    void paint (juce::Graphics& g) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LaunchSplashComponent)
};

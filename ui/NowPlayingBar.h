#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The player strip at the bottom of the history panel: badge, title, label, a "Full song" or
    "Preview" tag, four round buttons and a progress bar that seeks. It holds no player: the
    overlay's timer pushes the position and the playing flag, and everything else calls back. */
class NowPlayingBarComponent : public juce::Component
{
public:
    class NudgeButton : public juce::Button
    {
    public:
        NudgeButton (const juce::String& text, bool isForward);
        const bool forward;
        void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    };

    class PlayPauseButton : public juce::Button
    {
    public:
        PlayPauseButton();
        bool playing = false;
        void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    };

    class CloseButton : public juce::Button
    {
    public:
        CloseButton();
        void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    };

    NowPlayingBarComponent();

    std::function<void()> onTogglePlay;
    std::function<void()> onBack;
    std::function<void()> onForward;
    std::function<void()> onClose;
    /** A click or drag on the progress bar, as a proportion 0..1 of the length. */
    std::function<void (double proportion)> onSeek;

    juce::String appName;
    juce::String title;
    juce::String subtitle;
    bool isFullSong = false;
    bool playing = false;
    double positionSeconds = 0.0;
    double lengthSeconds = 0.0;
    /** The progress bar's box as last painted. */
    juce::Rectangle<float> progressBounds;

    NudgeButton backButton { "Back 10s", false };
    NudgeButton forwardButton { "Forward 10s", true };
    PlayPauseButton playPauseButton;
    CloseButton closeButton;

    /** m:ss of whole seconds, minutes not capped; negative times read 0:00. */
    static juce::String formatTime (double seconds);

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;

private:
    void seekTo (juce::Point<float> position);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NowPlayingBarComponent)
};

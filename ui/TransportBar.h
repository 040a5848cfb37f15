#pragma once

#include "core/PlaybackEngine.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The strip under the piano roll that plays the result preview: play/pause and stop buttons,
    position and length, the sound label, and a scrub bar along the top that seeks the engine.
    Play, pause and stop are the editor's (the buttons only call back); the bar reads the engine
    and seeks it itself. Refreshes every 17 ms while playing and 100 ms otherwise, only while
    showing, and repaints only what changed. */
class TransportBarComponent : public juce::Component, public juce::Timer, public juce::TooltipClient
{
public:
    /** A round button that draws an icon; its text names it but is not drawn. */
    class RoundIconButton : public juce::Button
    {
    public:
        enum Icon
        {
            play = 0,
            pause = 1,
            stop = 2
        };

        explicit RoundIconButton (const juce::String& name) : juce::Button (name) {}

        int icon = play;
        bool filled = false;

        void paintButton (juce::Graphics& g, bool highlighted, bool down) override;
    };

    explicit TransportBarComponent (qv::PlaybackEngine& engineToWatch);
    ~TransportBarComponent() override;

    std::function<void()> onPlayPause;
    std::function<void()> onStop;

    /** The playback proportion (0..1, or -1 without a length) on every refresh and scrub. */
    std::function<void (float)> onProgress;

    qv::PlaybackEngine& engine;
    bool wasPlaying = false;
    juce::String positionText{"0:00"};
    juce::String lengthText{"0:00"};

    /** The sound and the note count, written by the editor; the next repaint shows it. */
    juce::String soundLabel;

    /** The sound label as drawn: one line when it fits, else the sound over the note count. */
    juce::StringArray soundLabelLines() const;

    /** Whether the label is drawn cut even in two lines. */
    bool soundLabelIsCut() const;

    /** Over a cut sound label, the whole of it; else nothing. */
    juce::String getTooltip() override;

    juce::Rectangle<int> timeBounds, labelBounds, scrubBounds;
    float shownProportion = -1.0f;
    bool hovering = false;
    bool scrubbing = false;

    RoundIconButton playPauseButton{"Play"};
    RoundIconButton stopButton{"Stop"};

    /** Re-reads the engine: playing state, texts, proportion; calls onProgress. */
    void refreshNow();

    static juce::String formatSeconds (double seconds);

    void scrubTo (const juce::MouseEvent& event);

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void visibilityChanged() override;
    void parentHierarchyChanged() override;

    static constexpr int playingIntervalMs = 17;
    static constexpr int idleIntervalMs = 100;

private:
    void timerCallback() override;
    void repaintScrubStrip();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TransportBarComponent)
};

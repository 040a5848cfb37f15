#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

namespace qv
{
/** Which of the four rail steps (0 Upload, 1 Analyze, 2 Transcribe, 3 Download) is active, and how
    far its segment is filled (0..1). */
struct ProgressStep
{
    int step = 0;
    float fill = 0.0f;
};

/** Expected processing time in seconds: longer for a full run and for a YouTube source. */
double expectedProcessingSeconds (bool fromYoutube, bool fullRun);

/** The active step and its fill for a session state (0 to 8) entered `secondsInState` ago. A step
    in progress eases towards its expected time and stops at 0.95 until the session moves on. */
ProgressStep progressStepFor (int state, double secondsInState, bool fromYoutube, bool fullRun);
} // namespace qv

/** Fills the main area while a transcription is in flight: a spinning ring, the current step's
    heading and detail, and a four-segment rail. The editor writes the members directly (writing
    stateSinceMs only when the state changes) and repaints; the spinner turns while showing. */
class ProgressScreenComponent : public juce::Component, public juce::Timer
{
public:
    struct Step
    {
        const char* label;
        const char* heading;
        const char* detail;
    };

    static const std::array<Step, 4> kSteps;

    ProgressScreenComponent();
    ~ProgressScreenComponent() override;

    /** The session state shown, numbered as qv::TranscriptionSession::State. */
    int state = 0;
    bool fromYoutube = false;
    bool fullRun = false;

    /** Said in place of the step's detail while it is not empty: something the user should know
        is happening, such as the service being asked again. */
    juce::String notice;

    /** juce::Time::getMillisecondCounterHiRes() when `state` last changed. */
    double stateSinceMs = 0.0;

    /** Rotation of the spinner's arcs in radians, 0 to 2 pi. */
    float spinnerAngle = 0.0f;

    /** The clock stateSinceMs is read against; JUCE's high-resolution counter unless a test
        replaces it. */
    std::function<double()> clock;

    /** The step and fill the clock gives now. */
    qv::ProgressStep currentStep() const;

    /** The step and fill the heading and the rail show. One decision serves both: it is taken
        by the tick (and after the editor changed the run), never by a paint of part of the
        screen, so the rail can never run ahead of a heading that was not repainted. */
    qv::ProgressStep shownStep();

    /** What a tick may repaint while the step stays the same: the ring, and the active segment
        of the rail while its fill still moves. */
    juce::RectangleList<int> animatedArea() const;

    void visibilityChanged() override;
    void parentHierarchyChanged() override;
    void paint (juce::Graphics& g) override;
    void timerCallback() override;

private:
    float contentTop() const;
    juce::Rectangle<int> spinnerArea() const;
    juce::Rectangle<int> segmentArea (int step) const;
    void updateTimer();

    struct RunFacts
    {
        int state = -1;
        double sinceMs = 0.0;
        bool fromYoutube = false;
        bool fullRun = false;

        bool operator== (const RunFacts& other) const
        {
            return state == other.state && sinceMs == other.sinceMs && fromYoutube == other.fromYoutube &&
                   fullRun == other.fullRun;
        }
    };

    RunFacts currentFacts() const { return {state, stateSinceMs, fromYoutube, fullRun}; }

    /** The facts the shown step was decided from; the editor writes the members directly. */
    RunFacts shownFacts;
    qv::ProgressStep shown;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProgressScreenComponent)
};

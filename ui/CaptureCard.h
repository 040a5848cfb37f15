#pragma once

#include "core/CaptureEngine.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

/** The card of the track-capture source. Shows what the capture engine does (idle with an
    "Arm capture" button, armed and blinking, capturing with elapsed time and a level meter) by
    polling it; arming goes through onArm to the editor, stopping through the footer. */
class CaptureCardComponent : public juce::Component, private juce::Timer
{
public:
    /** A timer that calls its function. */
    class CallbackTimer : public juce::Timer
    {
    public:
        std::function<void()> callback;

        void timerCallback() override
        {
            if (callback)
                callback();
        }
    };

    static constexpr int meterSlots = 96;

    explicit CaptureCardComponent (qv::CaptureEngine& engine);
    ~CaptureCardComponent() override;

    /** Reads the engine and updates the arm button, the timers, the status and the look. */
    void updateFromEngine();

    /** Where the level meter's bars can reach; a new level sample repaints only this. */
    juce::Rectangle<int> meterArea() const;

    /** The capturing state's elapsed-time line; a new second repaints only this. */
    juce::Rectangle<int> statusArea() const;

    /** The state line for an engine state, captured sample count and capture rate. */
    static juce::String statusFor (int state, juce::int64 capturedSamples, double sampleRate);

    void paint (juce::Graphics& g) override;
    void resized() override;

    std::function<void()> onArm;
    std::function<void()> onStateChanged;
    qv::CaptureEngine& engine;

    /** A notice or error line written by the editor; the arm button clears it. */
    juce::String message;

    juce::String status;
    int shownState = (int) qv::CaptureState::idle;
    CallbackTimer blinkTimer;
    CallbackTimer levelTimer;
    bool blinkOn = false;
    std::array<float, meterSlots> levels {};
    size_t levelWriteIndex = 0;
    juce::TextButton armButton { "Arm capture" };

private:
    void timerCallback() override;
    void sampleLevel();

    juce::String paintedMessage;
    float idleBlockTop() const;

    void paintIdle (juce::Graphics& g, float innerWidth);
    void paintArmed (juce::Graphics& g, float innerWidth, float cy);
    void paintCapturing (juce::Graphics& g, float innerWidth, float cy);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CaptureCardComponent)
};

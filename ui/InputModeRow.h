#pragma once

#include "core/ConversionOptions.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The three tabs that choose where the audio comes from: a file, a track capture or a YouTube link. */
class InputModeRowComponent : public juce::Component
{
public:
    class Tab : public juce::Button
    {
    public:
        Tab (InputModeRowComponent& owner, qv::InputMode mode, const juce::String& title);
        ~Tab() override = default;

        void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

        InputModeRowComponent& owner;
        const qv::InputMode mode;
    };

    InputModeRowComponent();
    ~InputModeRowComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** The tab icon's body on the 24-unit grid. */
    static juce::String iconBodyFor (qv::InputMode mode);

    /** Called after a tab click changed `mode`; the editor reads `mode`. */
    std::function<void()> onModeChanged;

    /** The chosen qv::InputMode; the editor writes it directly (without onModeChanged). */
    int mode = (int) qv::InputMode::drop;

    Tab dropTab { *this, qv::InputMode::drop, "Drop audio file" };
    Tab captureTab { *this, qv::InputMode::capture, "Capture from track" };
    Tab youtubeTab { *this, qv::InputMode::youtube, "YouTube link" };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InputModeRowComponent)
};

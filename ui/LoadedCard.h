#pragma once

#include "core/PendingInputStore.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

/** Shows the input waiting to be transcribed: a file row (badge, title that renames in place,
    details, remove button) and, unless compact, a "Ready to transcribe" card with a waveform. */
class LoadedCardComponent : public juce::Component
{
public:
    class TitleButton : public juce::Button
    {
    public:
        TitleButton();
        void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

        /** The title it draws; the card keeps it equal to its own. */
        juce::String text;
    };

    class SaveButton : public juce::Button
    {
    public:
        SaveButton();
        void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    };

    class ClearButton : public juce::Button
    {
    public:
        ClearButton();
        void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    };

    static constexpr int waveBars = 96;

    LoadedCardComponent();
    ~LoadedCardComponent() override;

    /** Shows an input; an open rename closes without being committed. */
    void setPending (const qv::PendingInput& pending);

    /** Takes the trimmed rename text as the title (a blank one changes nothing) and closes the rename. */
    void commitRename();

    /** "3:07 · 44.1 kHz · stereo"; the duration alone for a link; empty when not measured. */
    static juce::String detailLineFor (const qv::PendingInput& pending);

    /** The fixed bar pattern of the decorative waveform. */
    static void makeWaveform (std::array<float, waveBars>& heights, std::array<float, waveBars>& alphas);

    void paint (juce::Graphics& g) override;
    void resized() override;

    std::function<void()> onClear;
    std::function<void (juce::String newTitle)> onRename;

    /** Only the file row is painted; set by the editor, which then lays out and repaints. */
    bool compact = false;

    juce::String detailLine;
    juce::String title;
    bool renaming = false;
    TitleButton titleButton;
    juce::TextEditor renameEditor;
    SaveButton saveButton;
    std::array<float, waveBars> waveHeights {};
    std::array<float, waveBars> waveAlphas {};
    ClearButton clearButton;

private:
    void openRename();
    void closeRename();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoadedCardComponent)
};

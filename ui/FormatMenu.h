#pragma once

#include "ui/Format.h"
#include "ui/PaintedTexts.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

/** The "DOWNLOAD FORMAT" pop-up above the footer's Download button. It covers the editor but
    draws only its panel: one row per artefact, a hover highlight, and a spinner on a row whose
    file is being fetched. A click on a row reports its format (also for a busy row: the editor
    decides); a click outside the panel, or Escape, closes the menu. The editor fills the rows,
    places it and runs its timer at 30 Hz while a row is busy. */
class FormatMenuComponent : public juce::Component, public juce::Timer, public PaintedTexts
{
public:
    struct Row
    {
        qv::Format format = qv::Format::midiQuantized;
        juce::String badge;
        juce::String label;
        juce::String detail;
        juce::String status; // replaces detail when not empty
        bool direct = true;  // downloaded as is, not generated on demand
        bool busy = false;
        bool failed = false; // the status says what went wrong
    };

    FormatMenuComponent();
    ~FormatMenuComponent() override;

    std::function<void (qv::Format)> onPick;
    std::vector<Row> rows;

    /** The button the menu opens from, in the menu's coordinates. */
    juce::Rectangle<int> anchor;

    juce::Rectangle<int> panelBounds;
    int hoveredRow = -1;
    float spinnerAngle = 0.0f;

    static constexpr int panelWidth = 320;
    static constexpr int rowHeight = 56;

    /** The panel's height for a number of rows. */
    static int panelHeightFor (int numRows) { return rowHeight * numRows + 40; }

    /** The row under a point of the menu, or -1. */
    int rowAt (juce::Point<int> point) const;

    /** The box a busy row's spinner is drawn in (the only pixels a spinner tick changes). */
    juce::Rectangle<int> spinnerBox (int row) const;

    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;
    juce::StringArray paintedTexts() const override;

    /** Hides the menu and stops its spinner. */
    void close();

private:
    void paintRow (juce::Graphics& g, int index, float px, float t) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FormatMenuComponent)
};

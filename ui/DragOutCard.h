#pragma once

#include "core/NoteEvent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace qv
{
/** One track of a full-band result as the drag-out card lists it. Note times are those of the
    MIDI file (ticks); the card only compares them with each other. */
struct MidiTrackSummary
{
    juce::String name;
    std::vector<NoteEvent> notes;
};
} // namespace qv

/** Stands for the finished result's MIDI file: dragging it hands the file to the system's drag
    and drop (offered for copying, never moved), so it can be dropped on a DAW track. Shows the
    instrument badge, what the file holds and, for a full-band result, one line per detected
    instrument with a miniature of its notes. */
class DragOutCardComponent : public juce::Component, public juce::DragAndDropContainer, public juce::TooltipClient
{
public:
    DragOutCardComponent();

    juce::File midiFile;
    juce::String appName;
    bool quantized = false;
    std::vector<qv::MidiTrackSummary> tracks;

    /** Starts the system drag of the files; returns whether it started. Replaceable so tests can
        see what would be dragged without a drag session. */
    std::function<bool (const juce::StringArray& files, bool canMoveFiles)> startExternalDrag;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

    /** The heading and the line under it, whole, when the card is too narrow to show them. */
    juce::String getTooltip() override;

private:
    /** Where the top row puts its badge, its drag pill and its text column. */
    struct TopRow
    {
        float height = 0.0f;
        juce::Rectangle<float> badge, pill, column;
    };

    TopRow topRow() const;
    juce::String heading() const;
    juce::String subtitle() const;

    bool isBand() const { return appName == "bandzeph"; }
    void paintTrackList (juce::Graphics& g, float top, float listHeight) const;

    // One drag per press: later drag events of the same gesture start nothing.
    bool dragStartedThisGesture = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DragOutCardComponent)
};

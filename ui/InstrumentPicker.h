#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

/** The large button that shows the instrument to transcribe and opens the instrument list. */
class InstrumentPickerComponent : public juce::Button
{
public:
    class Overlay;

    InstrumentPickerComponent();
    ~InstrumentPickerComponent() override;

    /** Called after a row of the list changed `selected`. */
    std::function<void()> onChange;

    /** Where the list is added when it opens; the top-level component when null. */
    juce::Component* overlayHost = nullptr;

    /** The row of qv::kInstruments shown (0 is the full band). */
    int selected = 0;

    /** Accent outline; the editor sets it while no transcription runs. */
    bool highlighted = false;

    /** App identifiers that the plan does not cover (a copy of the panel's list). */
    juce::StringArray uncoveredApps;

    /** The instrument list: made at the first click, kept and reused after it closes. */
    std::unique_ptr<Overlay> overlay;

    /** `selected` as a catalogue row: a value outside the catalogue reads as the first row. */
    int selectedRow() const noexcept;
    juce::String selectedAppName() const;

    bool isListOpen() const noexcept;

    /** Takes the list off its parent (it stays built) and repaints the button. */
    void closeList();

    /** The rounded gradient badge of an instrument with its one- or two-letter mark, drawn by
        qv::paintInstrumentBadge, which every badge of the window goes through. */
    static void paintBadge (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& appName,
                            float cornerRadius, float fontHeight);

    /** The badge's mark; "∞" for the full band. */
    static juce::String badgeMark (const juce::String& appName);

    void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void enablementChanged() override;

private:
    void toggleList();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InstrumentPickerComponent)
};

/** The drop-down list of the eleven instruments, covering its host; closes on Escape, on a press
    outside its panel, on a choice and on a second click of the button. */
class InstrumentPickerComponent::Overlay : public juce::Component
{
public:
    class Panel : public juce::Component
    {
    public:
        Panel() = default;
        ~Panel() override = default;
        void paint (juce::Graphics& g) override;
    };

    class Row : public juce::Button
    {
    public:
        Row (InstrumentPickerComponent& picker, int index);
        ~Row() override = default;

        void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
        void parentHierarchyChanged() override;

        InstrumentPickerComponent& picker;
        const int index;

    private:
        void choose();
    };

    explicit Overlay (InstrumentPickerComponent& picker);
    ~Overlay() override;

    void mouseDown (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;
    void parentSizeChanged() override;

    /** Places the panel under the button (or above, to stay inside the host) and its rows. */
    void layout();

    void repaintRows();

    InstrumentPickerComponent& picker;
    Panel panel;
    juce::Viewport viewport;
    juce::Component content;
    juce::OwnedArray<Row> rows;

    static constexpr int rowPitch = 50;
    static constexpr int rowHeight = 48;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Overlay)
};

#pragma once

#include "core/ConversionOptions.h"
#include "ui/InstrumentPicker.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** Where the user says what is transcribed: the instrument, what the audio holds (the mode) and,
    where they apply, the guitar type and the arrangement difficulty; an amber note tells when the
    plan does not cover the chosen instrument. Never calls a service. */
class ConfigPanelComponent : public juce::Component
{
public:
    /** The three mode cells: a segmented bar, or tall cards in the wizard's mode step. */
    class ModeSegmentComponent : public juce::Component
    {
    public:
        class Cell : public juce::Button
        {
        public:
            Cell (ModeSegmentComponent& owner, qv::Mode mode, const juce::String& title);
            ~Cell() override = default;

            void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

            ModeSegmentComponent& owner;
            const qv::Mode mode;

        private:
            void paintCompact (juce::Graphics& g, bool active, bool highlighted);
            void paintCard (juce::Graphics& g, bool active, bool highlighted);
        };

        ModeSegmentComponent();
        ~ModeSegmentComponent() override = default;

        /** "My audio is piano alone" and its siblings: the sentence a cell reads as. */
        static juce::String phraseFor (qv::Mode mode, const juce::String& label);

        /** The card look's smaller line under the phrase. */
        static juce::String cardDescriptionFor (qv::Mode mode, const juce::String& label);

        /** The card look's icon body for a mode and instrument. */
        static juce::String iconBodyFor (qv::Mode mode, const juce::String& appName);

        void paint (juce::Graphics& g) override;
        void resized() override;

        std::function<void()> onChange;
        int mode = (int) qv::Mode::solo;
        bool cardLayout = false;
        juce::String instrumentLabel;
        juce::String appName;
        Cell soloCell { *this, qv::Mode::solo, "Solo" };
        Cell extractionCell { *this, qv::Mode::extraction, "Extraction" };
        Cell arrangementCell { *this, qv::Mode::arrangement, "Arrangement" };

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModeSegmentComponent)
    };

    ConfigPanelComponent();
    ~ConfigPanelComponent() override;

    /** Visibility and the rule-driven texts for the instrument, mode and section; then layout and
        repaint. Never calls onChange. */
    void applyRules();

    /** Shows the mode cells the chosen instrument offers; falls back to solo when the chosen mode
        is no longer offered. */
    void rebuildModeBox();

    qv::ConversionOptions getOptions() const;

    /** The instruments the plan leaves out; an empty list when the coverage was not reported. */
    void setUncoveredApps (const juce::StringArray& apps, bool known);

    /** The height the panel needs for what the last rule pass shows. */
    int getPreferredHeight() const;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void visibilityChanged() override;

    static juce::String descriptionFor (const juce::String& appName, int mode);
    static juce::String lockNoteFor (const juce::String& appName, const juce::StringArray& uncovered);

    std::function<void()> onChange;
    std::function<void()> onLayoutChanged;
    int section = 0;
    juce::Label instrumentTitle, instrumentHint, modeTitle, modeHint, guitarTypeLabel, arrangementLabel, lockNote;
    juce::StringArray uncoveredApps;
    InstrumentPickerComponent picker;
    ModeSegmentComponent modeSegment;
    juce::String modeDescription;

    // Kept by the layout for painting; an empty rectangle is not drawn.
    juce::Rectangle<int> bandDotArea, descriptionArea, stepBadge1, stepBadge2, bandCard, lockCard, lockIconArea;

    juce::TextButton acousticButton { "Acoustic" }, electricButton { "Electric" }, fullButton { "Full" },
        simplifiedButton { "Simplified" };

private:
    juce::String appName() const;
    void toggleClicked();
    void layoutHeader (juce::Rectangle<int>& stepBadge, juce::Label& title, juce::Label& hint, int titleWidth, int& y);
    void layoutChoiceRow (juce::Label& label, juce::Button& first, juce::Button& second, int& y);

    // The pair states the last rule pass saw: a radio click reports each switched button, so
    // only a real change of the pair counts as one user change.
    bool shownElectric = false, shownSimplified = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ConfigPanelComponent)
};

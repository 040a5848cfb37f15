#pragma once

#include "ui/CachedDropShadow.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The interface's one look-and-feel: palette colours on the stock widgets' colour ids, and its
    own text buttons (glass or brand), text editors, popup menus and combo boxes.

    Text buttons look at two component properties (only the key's presence counts):
    "cvnSubChoice" for the small two-way toggles (radius 8, indigo outline when on) and
    "cvnFooter" for footer-style buttons (14 px semi-bold text). A button whose colour is exactly
    cvn::surface and that is not toggled on draws as glass; anything else draws the brand gradient. */
class CvnLookAndFeel : public juce::LookAndFeel_V4
{
public:
    static constexpr const char* subChoiceProperty = "cvnSubChoice";
    static constexpr const char* footerProperty = "cvnFooter";

    /** How far in from its left edge a text field starts its text: clear of its 10 px corners. */
    static constexpr int textFieldIndent = 12;

    /** Puts a field's text, typed or placeholder, on one line centred between its top and bottom,
        the indent in from the left. JUCE's own indents leave it in the top-left corner, and the
        look-and-feel has no say in them, so every field is set up through this. */
    static void centreTextField (juce::TextEditor& field, int leftIndent = textFieldIndent);

    CvnLookAndFeel();
    ~CvnLookAndFeel() override;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    juce::Font getPopupMenuFont() override;
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    juce::CaretComponent* createCaretComponent (juce::Component* keyFocusOwner) override;

private:
    qv::CachedDropShadow brandShadow;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CvnLookAndFeel)
};

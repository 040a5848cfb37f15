/*
 * Puts the palette on JUCE's stock colour ids and paints the stock widgets as rounded shapes. The
 * constructor's colours are defaults: the methods for buttons, text editors and combo boxes look
 * colours up on the widget itself, so one set on a single widget wins there. For text buttons the
 * looked-up colour also picks the style, because drawButtonBackground compares it with
 * cvn::surface. Fills and outlines share the rectangle from frameFor, so a widget's edge and its
 * border stay together.
 */
#include "CvnLookAndFeel.h"

#include "FocusedCaret.h"
#include "Fonts.h"
#include "Palette.h"

namespace
{
// Rounded shapes sit on the half-pixel frame so that 1 px outlines land on pixel centres.
juce::Rectangle<float> frameFor (float width, float height)
{
    // A 200 x 40 widget gets a frame from 0.5 to 199.5 across and 0.5 to 39.5 down, so a 1 px line
    // on it fills the outermost pixels. The clamps keep a widget of zero size from giving a
    // negative one.
    return { 0.5f, 0.5f, juce::jmax (0.0f, width - 1.0f), juce::jmax (0.0f, height - 1.0f) };
}

bool hasProperty (const juce::Component& component, const char* key)
{
    // The stored value is not read: a property set to false still counts, and only removing it
    // ends the effect.
    return component.getProperties().contains (juce::Identifier (key));
}
} // namespace

CvnLookAndFeel::CvnLookAndFeel() : brandShadow (juce::DropShadow (cvn::brandShadowColour, 10, { 0, 3 }))
{
    setColour (juce::ResizableWindow::backgroundColourId, cvn::windowBg);
    setColour (juce::ComboBox::backgroundColourId, cvn::surface);
    setColour (juce::ComboBox::outlineColourId, cvn::borderNormal);
    setColour (juce::ComboBox::textColourId, cvn::textMain);
    setColour (juce::ComboBox::arrowColourId, cvn::iconMuted);
    // JUCE makes a menu window opaque when this colour is opaque. The alpha just below full leaves
    // the window see-through where the desktop allows it, so the corners outside the rounded panel
    // show what lies behind. The panel itself is filled with cvn::popupBg in
    // drawPopupMenuBackground.
    setColour (juce::PopupMenu::backgroundColourId, cvn::popupBg.withAlpha ((juce::uint8) 0xFA));
    setColour (juce::PopupMenu::textColourId, cvn::textMain);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, cvn::indigo.withAlpha ((juce::uint8) 0x29));
    setColour (juce::PopupMenu::highlightedTextColourId, cvn::textMain);
    // drawButtonBackground tests for exactly this colour, so a different default here would turn
    // the buttons that keep it from glass to brand.
    setColour (juce::TextButton::buttonColourId, cvn::surface);
    setColour (juce::TextButton::buttonOnColourId, cvn::brandDark);
    setColour (juce::TextButton::textColourOffId, cvn::textSecondary);
    setColour (juce::TextButton::textColourOnId, cvn::ctaText);
    setColour (juce::TextEditor::backgroundColourId, cvn::surface);
    setColour (juce::TextEditor::outlineColourId, cvn::borderNormal);
    setColour (juce::TextEditor::focusedOutlineColourId, cvn::indigo);
    setColour (juce::TextEditor::textColourId, cvn::textMain);
    setColour (juce::CaretComponent::caretColourId, cvn::textMain);
    setColour (juce::Label::textColourId, cvn::textMain);
    setColour (juce::ScrollBar::thumbColourId, cvn::scrollThumb);
}

CvnLookAndFeel::~CvnLookAndFeel() = default;

void CvnLookAndFeel::centreTextField (juce::TextEditor& field, int leftIndent)
{
    // With no top indent, JUCE centres the line (and draws the placeholder) in the whole height.
    field.setJustification (juce::Justification::centredLeft);
    field.setIndents (leftIndent, 0);
}

void CvnLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                           bool highlighted, bool down)
{
    const auto bounds = frameFor ((float) button.getWidth(), (float) button.getHeight());
    const auto subChoice = hasProperty (button, subChoiceProperty);
    const auto togglesOnClick = button.getClickingTogglesState();

    // A 36 px high button has a 35 px frame: with the sub-choice property its radius is 8, as a
    // click-toggling button 17.5 (a full pill), and as a plain button 12 after the cap below.
    auto radius = subChoice ? 8.0f : bounds.getHeight() / 2.0f;

    if (! subChoice && ! togglesOnClick)
        radius = juce::jmin (radius, 12.0f);

    const auto on = button.getToggleState();
    // The off colour is read even when the button is on. The colour JUCE passes in depends on the
    // toggle state, so it could not serve for this test.
    const auto colour = button.findColour (juce::TextButton::buttonColourId);

    if (! on && colour == cvn::surface)
    {
        // Pressed is tested first because a pressed button is usually highlighted too. The white
        // veil is about 8% when pressed, 6% under the mouse and 3% at rest.
        const auto fillAlpha = down ? 0x14 : (highlighted ? 0x0F : 0x08);
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) fillAlpha));
        g.fillRoundedRectangle (bounds, radius);
        g.setColour (highlighted || down ? cvn::borderHover : cvn::borderStrong);
        g.drawRoundedRectangle (bounds, radius, 1.0f);
        return;
    }

    juce::Path path;
    path.addRoundedRectangle (bounds.getX(), bounds.getY(), bounds.getWidth(), bounds.getHeight(), radius, radius,
                              true, true, true, true);

    // The shadow goes down before the fill, which then covers the part under the button.
    if (! togglesOnClick)
        brandShadow.drawForPath (g, path);

    auto top = cvn::brandLight;
    auto bottom = cvn::brandDark;

    if (down || highlighted)
    {
        const auto amount = down ? 0.15f : 0.08f;
        top = top.brighter (amount);
        bottom = bottom.brighter (amount);
    }

    g.setGradientFill (juce::ColourGradient (top, 0.5f, 0.5f, bottom, 0.5f, (float) button.getHeight() - 0.5f, false));
    g.fillPath (path);

    if (subChoice)
    {
        g.setColour (cvn::indigo.withAlpha ((juce::uint8) 0x99));
        g.drawRoundedRectangle (bounds, 8.0f, 1.0f);
    }
}

juce::Font CvnLookAndFeel::getTextButtonFont (juce::TextButton& button, int)
{
    // A button carrying both properties gets the sub-choice font, since this test comes first. The
    // button height is ignored, so text does not scale with the button.
    if (hasProperty (button, subChoiceProperty))
        return cvn::uiFont (13.0f, cvn::FontWeight::semiBold);

    if (hasProperty (button, footerProperty))
        return cvn::uiFont (14.0f, cvn::FontWeight::semiBold);

    return cvn::uiFont (12.0f, cvn::FontWeight::regular);
}

void CvnLookAndFeel::fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    g.setColour (editor.findColour (juce::TextEditor::backgroundColourId));
    g.fillRoundedRectangle (frameFor ((float) width, (float) height), 10.0f);
}

void CvnLookAndFeel::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    const auto focused = editor.hasKeyboardFocus (true);
    g.setColour (editor.findColour (focused ? juce::TextEditor::focusedOutlineColourId
                                            : juce::TextEditor::outlineColourId));
    g.drawRoundedRectangle (frameFor ((float) width, (float) height), 10.0f, 1.0f);
}

void CvnLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    const auto bounds = frameFor ((float) width, (float) height);
    g.setColour (cvn::popupBg);
    g.fillRoundedRectangle (bounds, 10.0f);
    g.setColour (cvn::borderStrong);
    g.drawRoundedRectangle (bounds, 10.0f, 1.0f);
}

juce::Font CvnLookAndFeel::getPopupMenuFont()
{
    return cvn::uiFont (14.0f, cvn::FontWeight::regular);
}

void CvnLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown, int, int, int, int,
                                   juce::ComboBox& box)
{
    const auto bounds = frameFor ((float) width, (float) height);

    g.setGradientFill (juce::ColourGradient (cvn::surfaceHover, 0.5f, 0.5f,
                                             box.findColour (juce::ComboBox::backgroundColourId), 0.5f,
                                             (float) height - 0.5f, false));
    g.fillRoundedRectangle (bounds, 10.0f);

    // Passing true counts child components as well. The box's text is a child label, and without
    // it the hover border would go out over the text.
    const auto hot = isButtonDown || box.isMouseOver (true);
    g.setColour (hot ? cvn::borderHover : box.findColour (juce::ComboBox::outlineColourId));
    g.drawRoundedRectangle (bounds, 10.0f, 1.0f);

    const auto w = (float) width;
    const auto midY = (float) height / 2.0f;
    juce::Path chevron;
    // The arrow is placed from the right edge, not from the button area JUCE passes in. In a 160 x
    // 36 box it runs from (140, 16) through (144, 20.5) to (148, 16).
    chevron.startNewSubPath (w - 20.0f, midY - 2.0f);
    chevron.lineTo (w - 16.0f, midY + 2.5f);
    chevron.lineTo (w - 12.0f, midY - 2.0f);

    g.setColour (box.findColour (juce::ComboBox::arrowColourId));
    g.strokePath (chevron, juce::PathStrokeType (1.6f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

juce::Font CvnLookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return cvn::uiFont (14.0f, cvn::FontWeight::regular);
}

juce::CaretComponent* CvnLookAndFeel::createCaretComponent (juce::Component* keyFocusOwner)
{
    // The text editor that asks for the caret takes ownership and deletes it.
    return new FocusedCaretComponent (keyFocusOwner);
}

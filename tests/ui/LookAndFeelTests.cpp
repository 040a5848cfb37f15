/*
 * Checks the colours, fonts and pixels that CvnLookAndFeel gives to stock JUCE widgets, and how
 * carets and text behave in the program's own fields. The painting cases render a component into
 * an image and compare chosen pixels with colours computed by the helpers below, so probe
 * coordinates are tied to the sizes set in each case. Cases about focus put a component on the
 * desktop and pump messages until the focus arrives. The last two cases build real components and
 * look at their fields directly.
 */
#include "service/AuthManager.h"
#include "service/KeychainStore.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UiTestKit.h"
#include "tests/ui/ScriptedApiClient.h"
#include "ui/CvnLookAndFeel.h"
#include "ui/FocusedCaret.h"
#include "ui/Fonts.h"
#include "ui/HistoryOverlay.h"
#include "ui/LoadedCard.h"
#include "ui/Palette.h"
#include "ui/SignIn.h"
#include "ui/YoutubeInput.h"

#include <gtest/gtest.h>

namespace
{
// A 1 px outline on the half-pixel frame covers pixel row 0; the fill covers half of it.
juce::Colour edge (juce::Colour fill, juce::Colour outline)
{
    // Blends in painting order: background, half-covered fill, then the outline in full. A fill of
    // alpha 0x08 counts here as alpha 4 of 255.
    return qvtest::over (qvtest::over (cvn::windowBg, fill.withMultipliedAlpha (0.5f)), outline);
}

juce::Colour brandAt (const juce::Image& image, int y, float brighten = 0.0f)
{
    const auto top = cvn::brandLight.brighter (brighten);
    const auto bottom = cvn::brandDark.brighter (brighten);
    // The gradient runs from 0.5 to height - 0.5 and a pixel is sampled at its centre, so the
    // halves cancel and the share is y / (height - 1). For 40 rows, row 0 is the pure top colour,
    // row 20 is 20 / 39 = 0.51 and row 39 the pure bottom colour.
    return top.interpolatedWith (bottom, ((float) y + 0.5f - 0.5f) / ((float) image.getHeight() - 1.0f));
}

// Where the opaque brand fill starts on a row, which shows the corner radius.
int firstFilledColumn (const juce::Image& image, int y)
{
    // Red above 0x40 separates the brand fill from the background. A row with no such pixel gives
    // -1, which lies outside the ranges the callers accept.
    for (int x = 0; x < image.getWidth(); ++x)
        if (image.getPixelAt (x, y).getRed() > 0x40)
            return x;

    return -1;
}

// The row-2 start of a rounded rectangle of radius r on the half-pixel frame.
float cornerStart (float r)
{
    // The corner's circle has its centre at 0.5 + r on both axes, and row 2 is sampled at 2.5, so
    // it lies r - 2 from the centre; subtracting half the chord gives the left edge. Radius 8
    // gives 3.21, 12 gives 5.87 and 19.5 gives 11.40, far enough apart for the callers' tolerance
    // of 1 px to distinguish them.
    return 0.5f + r - std::sqrt (r * r - (r - 2.0f) * (r - 2.0f));
}

// Below the bottom-left corner, outside the shape: only a drop shadow paints there.
bool shadowBelowCorner (const juce::Image& image)
{
    return ! qvtest::isNear (qvtest::pixel (image, 2, image.getHeight() - 2), cvn::windowBg, 3);
}

// A TextButton of the size that the probe coordinates assume: x 60 is the middle column and y 20
// the middle row. The two flags are independent, since a button can be on without toggling by
// click.
struct Button
{
    juce::TextButton button;

    explicit Button (bool togglesOnClick = false, bool on = false)
    {
        button.setClickingTogglesState (togglesOnClick);
        button.setToggleState (on, juce::dontSendNotification);
        button.setSize (120, 40);
    }
};
} // namespace

TEST (LookAndFeel, StockWidgetsTakeThePalette)
{
    CvnLookAndFeel laf;

    // Values are ARGB and compared exactly, alpha included: 0x17FFFFFF is white at 23 / 255, about
    // 9 %, and must not come back as an opaque mix.
    const std::pair<int, juce::uint32> cases[] = {
        { juce::ResizableWindow::backgroundColourId, 0xFF0F111B },
        { juce::ComboBox::backgroundColourId, 0xFF171927 },
        { juce::ComboBox::outlineColourId, 0x17FFFFFF },
        { juce::ComboBox::textColourId, 0xFFEEF0F6 },
        { juce::ComboBox::arrowColourId, 0xFF8388AD },
        { juce::PopupMenu::backgroundColourId, 0xFA191B2B },
        { juce::PopupMenu::textColourId, 0xFFEEF0F6 },
        { juce::PopupMenu::highlightedBackgroundColourId, 0x298187C4 },
        { juce::PopupMenu::highlightedTextColourId, 0xFFEEF0F6 },
        { juce::TextButton::buttonColourId, 0xFF171927 },
        { juce::TextButton::buttonOnColourId, 0xFF474C75 },
        { juce::TextButton::textColourOffId, 0xFFC3C7E0 },
        { juce::TextButton::textColourOnId, 0xFFFFFFFF },
        { juce::TextEditor::backgroundColourId, 0xFF171927 },
        { juce::TextEditor::outlineColourId, 0x17FFFFFF },
        { juce::TextEditor::focusedOutlineColourId, 0xFF8187C4 },
        { juce::TextEditor::textColourId, 0xFFEEF0F6 },
        { juce::CaretComponent::caretColourId, 0xFFEEF0F6 },
        { juce::Label::textColourId, 0xFFEEF0F6 },
        { juce::ScrollBar::thumbColourId, 0xFF3A3F63 },
    };

    for (const auto& [id, argb] : cases)
        EXPECT_EQ (laf.findColour (id).getARGB(), argb) << std::hex << id;
}

TEST (LookAndFeel, FontsFollowTheButtonsProperties)
{
    CvnLookAndFeel laf;
    juce::TextButton plain, subChoice, footer, both;
    subChoice.getProperties().set (CvnLookAndFeel::subChoiceProperty, false); // presence counts, not the value
    footer.getProperties().set (CvnLookAndFeel::footerProperty, true);
    both.getProperties().set (CvnLookAndFeel::subChoiceProperty, true);
    both.getProperties().set (CvnLookAndFeel::footerProperty, true);
    juce::ComboBox box;

    const std::tuple<const char*, juce::Font, juce::Font> cases[] = {
        { "plain", laf.getTextButtonFont (plain, 40), cvn::uiFont (12.0f, cvn::FontWeight::regular) },
        { "sub-choice", laf.getTextButtonFont (subChoice, 40), cvn::uiFont (13.0f, cvn::FontWeight::semiBold) },
        { "footer", laf.getTextButtonFont (footer, 40), cvn::uiFont (14.0f, cvn::FontWeight::semiBold) },
        { "both", laf.getTextButtonFont (both, 40), cvn::uiFont (13.0f, cvn::FontWeight::semiBold) },
        { "popup", laf.getPopupMenuFont(), cvn::uiFont (14.0f, cvn::FontWeight::regular) },
        { "combo", laf.getComboBoxFont (box), cvn::uiFont (14.0f, cvn::FontWeight::regular) },
    };

    for (const auto& [name, actual, expected] : cases)
    {
        EXPECT_EQ (actual.getTypefaceStyle(), expected.getTypefaceStyle()) << name;
        EXPECT_FLOAT_EQ (actual.getHeight(), expected.getHeight()) << name;
    }
}

TEST (LookAndFeel, ButtonAtTheSurfaceColourIsGlass)
{
    Button b;
    const auto normal = qvtest::render (b.button);
    // The glass fills here and below have alpha 8, 15 and 20 of 255, just a few levels apart on a
    // dark background, so the tolerance is 1.
    EXPECT_TRUE (qvtest::isNear (qvtest::pixel (normal, 60, 20), qvtest::over (cvn::windowBg, juce::Colour (0x08FFFFFF)), 1));
    EXPECT_TRUE (qvtest::isNear (qvtest::pixel (normal, 60, 0), edge (juce::Colour (0x08FFFFFF), cvn::borderStrong), 2));
    EXPECT_FALSE (shadowBelowCorner (normal));

    const std::tuple<const char*, void (*) (juce::Button&), juce::uint32> states[] = {
        { "hover", qvtest::hover, 0x0FFFFFFF },
        { "pressed", qvtest::press, 0x14FFFFFF },
    };

    for (const auto& [name, setState, fill] : states)
    {
        setState (b.button);
        const auto image = qvtest::render (b.button);
        EXPECT_TRUE (qvtest::isNear (qvtest::pixel (image, 60, 20), qvtest::over (cvn::windowBg, juce::Colour (fill)), 1)) << name;
        EXPECT_TRUE (qvtest::isNear (qvtest::pixel (image, 60, 0), edge (juce::Colour (fill), cvn::borderHover), 2)) << name;
    }
}

TEST (LookAndFeel, OnOrOtherColouredButtonsDrawTheBrandGradientWithAShadow)
{
    // Three ways to leave the glass look: switched on, given the brand colour, given a transparent
    // colour. None toggles on click, which is what lets the shadow appear.
    Button on (false, true), footer, transparent;
    footer.button.setColour (juce::TextButton::buttonColourId, cvn::brandDark);
    transparent.button.setColour (juce::TextButton::buttonColourId, juce::Colour()); // only surface exactly is glass

    for (auto* b : { &on, &footer, &transparent })
    {
        const auto image = qvtest::render (b->button);
        const auto name = b->button.getToggleState() ? "on" : "coloured";

        // With 40 rows these sit at 4 / 39 = 0.10, 0.51 and 0.90 of the gradient, so a flat fill
        // or swapped ends would fail, and they keep clear of the outline.
        for (const auto y : { 4, 20, 35 })
            EXPECT_TRUE (qvtest::isNear (qvtest::pixel (image, 60, y), brandAt (image, y), 3)) << name << " y " << y;

        EXPECT_TRUE (shadowBelowCorner (image)) << name;
        EXPECT_NEAR (firstFilledColumn (image, 2), cornerStart (12.0f), 1.0f) << name; // 40 px high: radius capped at 12
    }
}

TEST (LookAndFeel, PressedAndHoveredBrandButtonsBrighten)
{
    const std::tuple<const char*, void (*) (juce::Button&), float> states[] = {
        { "hover", qvtest::hover, 0.08f },
        { "pressed", qvtest::press, 0.15f },
    };

    for (const auto& [name, setState, amount] : states)
    {
        Button b (false, true);
        setState (b.button);
        const auto image = qvtest::render (b.button);

        for (const auto y : { 4, 35 })
        {
            EXPECT_TRUE (qvtest::isNear (qvtest::pixel (image, 60, y), brandAt (image, y, amount), 3)) << name << " y " << y;
            // The unbrightened colour must miss by more than the tolerance; otherwise the check
            // above could pass with no brightening at all.
            EXPECT_FALSE (qvtest::isNear (qvtest::pixel (image, 60, y), brandAt (image, y), 3)) << name << " y " << y;
        }
    }
}

TEST (LookAndFeel, ToggleButtonsAreFullPillsWithoutShadow)
{
    // The frame is 39 px high on the half-pixel, so a full pill has radius 39 / 2 = 19.5.
    Button pill (true, true);
    const auto image = qvtest::render (pill.button);

    EXPECT_NEAR (firstFilledColumn (image, 2), cornerStart (19.5f), 1.0f);
    EXPECT_FALSE (shadowBelowCorner (image));
    EXPECT_TRUE (qvtest::isNear (qvtest::pixel (image, 60, 20), brandAt (image, 20), 3));
}

TEST (LookAndFeel, SubChoicesHaveRadiusEightAndAnIndigoOutlineWhenOn)
{
    // Toggling on click must change the shadow alone: radius, outline and the off look stay the
    // same in both passes.
    for (const auto togglesOnClick : { false, true })
    {
        Button on (togglesOnClick, true), off (togglesOnClick, false);
        on.button.getProperties().set (CvnLookAndFeel::subChoiceProperty, true);
        off.button.getProperties().set (CvnLookAndFeel::subChoiceProperty, true);

        const auto onImage = qvtest::render (on.button);
        EXPECT_NEAR (firstFilledColumn (onImage, 2), cornerStart (8.0f), 1.0f);
        EXPECT_TRUE (qvtest::isNear (qvtest::pixel (onImage, 60, 0),
                                     edge (brandAt (onImage, 0), cvn::indigo.withAlpha ((juce::uint8) 0x99)), 4));
        EXPECT_EQ (shadowBelowCorner (onImage), ! togglesOnClick);

        const auto offImage = qvtest::render (off.button);
        EXPECT_TRUE (qvtest::isNear (qvtest::pixel (offImage, 60, 0), edge (juce::Colour (0x08FFFFFF), cvn::borderStrong), 2));
        EXPECT_FALSE (shadowBelowCorner (offImage));
    }
}

TEST (LookAndFeel, TextEditorOutlineShowsFocusAlsoOfAChild)
{
    juce::TextEditor editor;
    editor.setSize (200, 32);
    const auto unfocused = qvtest::render (editor);

    EXPECT_TRUE (qvtest::isNear (qvtest::pixel (unfocused, 100, 16), cvn::surface, 1));
    EXPECT_TRUE (qvtest::isNear (qvtest::pixel (unfocused, 100, 0), edge (cvn::surface, cvn::borderNormal), 2));
    // Radius 10: the corner pixel stays background.
    EXPECT_TRUE (qvtest::isNear (qvtest::pixel (unfocused, 1, 1), cvn::windowBg, 2));

    juce::Component child;
    child.setWantsKeyboardFocus (true);
    child.setBounds (180, 8, 10, 10);
    editor.addAndMakeVisible (child);
    // Keyboard focus needs a window on the desktop, and it may arrive later than the request,
    // hence the pump before the second render.
    qvtest::showOnDesktop (editor);
    child.grabKeyboardFocus();
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return child.hasKeyboardFocus (false); }, 5000));

    const auto focused = qvtest::render (editor);
    EXPECT_TRUE (qvtest::isNear (qvtest::pixel (focused, 100, 0), edge (cvn::surface, cvn::indigo), 2));

    editor.removeFromDesktop();
}

TEST (LookAndFeel, OnlyTheFocusedFieldsCaretBlinks)
{
    // A caret of JUCE's own blinks for as long as its field lives, focused or not.
    const auto caretOf = [] (juce::Component& field)
    {
        // Depth-first search, since JUCE nests an editor's caret inside its viewport instead of
        // making it a direct child. It is a std::function because the lambda has to call itself.
        // The result is null when the field has no caret of this type.
        std::function<FocusedCaretComponent*(juce::Component&)> find = [&] (juce::Component& c) -> FocusedCaretComponent*
        {
            if (auto* caret = dynamic_cast<FocusedCaretComponent*> (&c))
                return caret;

            for (auto* child : c.getChildren())
                if (auto* caret = find (*child))
                    return caret;

            return nullptr;
        };

        return find (field);
    };

    juce::Component window;
    window.setSize (300, 80);
    juce::TextEditor first, second;
    first.setBounds (0, 0, 300, 32);
    second.setBounds (0, 40, 300, 32);
    window.addAndMakeVisible (first);
    window.addAndMakeVisible (second);
    qvtest::showOnDesktop (window);

    ASSERT_NE (caretOf (first), nullptr);
    ASSERT_NE (caretOf (second), nullptr);
    EXPECT_FALSE (caretOf (first)->isBlinking());
    EXPECT_FALSE (caretOf (second)->isBlinking());

    // The second pass matters most: the first field's caret has been blinking and must stop and
    // hide once the focus moves on.
    for (auto* focused : { &first, &second })
    {
        auto* other = focused == &first ? &second : &first;
        focused->grabKeyboardFocus();
        ASSERT_TRUE (qvtest::pumpUntil ([&] { return focused->hasKeyboardFocus (false); }, 5000));
        EXPECT_TRUE (caretOf (*focused)->isBlinking());
        EXPECT_FALSE (caretOf (*other)->isBlinking());
        EXPECT_FALSE (caretOf (*other)->isVisible());
        // It shows at once and then blinks.
        EXPECT_TRUE (caretOf (*focused)->isVisible());
        // Seeing it hidden once within 2 s proves that it blinks, as it was visible just before.
        EXPECT_TRUE (qvtest::pumpUntil ([&] { return ! caretOf (*focused)->isVisible(); }, 2000));
    }

    window.removeFromDesktop();
}

TEST (LookAndFeel, PopupMenusAndComboBoxesAreRoundedPanels)
{
    CvnLookAndFeel laf;
    const auto popup = qvtest::renderWith (100, 60, [&] (juce::Graphics& g) { laf.drawPopupMenuBackground (g, 100, 60); });
    EXPECT_EQ (qvtest::pixel (popup, 50, 30), cvn::popupBg); // opaque, not the colour id's alpha
    EXPECT_TRUE (qvtest::isNear (qvtest::pixel (popup, 50, 0), edge (cvn::popupBg, cvn::borderStrong), 2));
    EXPECT_TRUE (qvtest::isNear (qvtest::pixel (popup, 1, 1), cvn::windowBg, 2));

    juce::ComboBox box;
    box.setLookAndFeel (&laf); // its colour ids come from its own look-and-feel
    box.setSize (160, 32);
    // The four zeros are the button area, so the chevron checked below has to be placed from the
    // width and height.
    const auto draw = [&] (bool down) {
        return qvtest::renderWith (160, 32, [&] (juce::Graphics& g) { laf.drawComboBox (g, 160, 32, down, 0, 0, 0, 0, box); });
    };

    const auto idle = draw (false);
    EXPECT_TRUE (qvtest::isNear (qvtest::pixel (idle, 80, 2), cvn::surfaceHover, 2)); // gradient top
    EXPECT_TRUE (qvtest::isNear (qvtest::pixel (idle, 80, 29), cvn::surface, 2));     // and bottom
    EXPECT_TRUE (qvtest::isNear (qvtest::pixel (idle, 80, 0), edge (cvn::surfaceHover, cvn::borderNormal), 2));
    // The chevron is thin and antialiased, so pixels near its colour are counted with a wide
    // tolerance in a 10 x 8 area near the right end instead of probing one point.
    EXPECT_GT (qvtest::countNear (idle, { 139, 12, 10, 8 }, cvn::iconMuted, 40), 3); // the chevron

    const auto pressed = draw (true);
    EXPECT_TRUE (qvtest::isNear (qvtest::pixel (pressed, 80, 0), edge (cvn::surfaceHover, cvn::borderHover), 2));
    // The box does not own the look-and-feel, so it lets go of it before the two locals are
    // destroyed.
    box.setLookAndFeel (nullptr);
}

TEST (LookAndFeel, TextFieldsCentreTheirTextAfterAnIndent)
{
    qvtest::ScriptedApiClient api;
    qv::KeychainStore keychain ("test.corvane.fields");
    qv::AuthManager auth (api, keychain);
    LoginComponent login (auth);
    login.setBounds (0, 0, 800, 600);
    MyTranscriptionsOverlay history;
    history.setBounds (0, 0, 608, 608);
    history.panel.rebuild (MyTranscriptionsOverlay::State::list, {}, {qv::ConversionHistoryItem()});
    LoadedCardComponent loaded;
    loaded.setBounds (0, 0, 500, 58);
    loaded.titleButton.onClick();
    YoutubeInputComponent link;
    link.setBounds (0, 0, 500, 241);

    struct Case
    {
        const char* name;
        juce::TextEditor& field;
        juce::String typed;
        int indent;
    };

    const Case cases[] = {
        {"e-mail", login.emailField, "ada@example.com", 12},
        {"password", login.passwordField, "secret", 12},
        {"search", history.panel.search, "Evening", 12},
        {"rename", loaded.renameEditor, "Verse take", 9},
        {"link", link.linkField, "https://youtu.be/abcDEF123_-", 12},
    };

    for (const auto& c : cases)
    {
        ASSERT_GT (c.field.getHeight(), 20) << c.name;

        // The placeholder (where there is one) and the typed text: the same line, in the middle.
        for (const auto typed : {false, true})
        {
            // The second argument suppresses the change message, so setting the text here does not
            // notify the field's listeners.
            c.field.setText (typed ? c.typed : juce::String(), false);

            if (!typed && c.field.getTextToShowWhenEmpty().isEmpty())
                continue;

            const auto image = qvtest::render (c.field);
            juce::Rectangle<int> ink;

            // Finds the bounding box of the text by colour. The first hit replaces the empty
            // rectangle instead of joining it, because a union with (0, 0, 0, 0) would stretch the
            // box to the image's corner. The tolerance of 60 takes in antialiased glyph edges.
            for (int y = 0; y < image.getHeight(); ++y)
                for (int x = 0; x < image.getWidth(); ++x)
                    if (qvtest::isNear (image.getPixelAt (x, y), typed ? cvn::textMain : cvn::textFaint, 60))
                        ink = ink.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : ink.getUnion ({x, y, 1, 1});

            const auto where = juce::String (c.name) + (typed ? " typed" : " placeholder") + " ink " + ink.toString();
            ASSERT_FALSE (ink.isEmpty()) << where;
            EXPECT_NEAR (ink.toFloat().getCentreY(), (float) c.field.getHeight() / 2.0f, 2.0f) << where;
            // An indent of 12 admits ink starting from column 12 to 15; the slack is for the blank
            // space a glyph carries on its left.
            EXPECT_GE (ink.getX(), c.indent) << where;
            EXPECT_LE (ink.getX(), c.indent + 3) << where;
        }
    }
}

TEST (LookAndFeel, SignInTextsAreSetInTheInterfaceFace)
{
    qvtest::ScriptedApiClient api;
    qv::KeychainStore keychain ("test.corvane.faces");
    qv::AuthManager auth (api, keychain);
    LoginComponent login (auth);
    const auto face = cvn::uiFont (14.0f, cvn::FontWeight::regular).getTypefaceName();
    // Pins the name first: if the font failed to load, both sides of the comparison below could
    // name the same fallback.
    ASSERT_EQ (face, "Space Grotesk");

    const std::pair<const char*, juce::Font> fonts[] = {
        {"or use email", login.orLabel.getFont()},      {"error line", login.errorLabel.getFont()},
        {"waiting line", login.waitingLabel.getFont()}, {"e-mail", login.emailField.getFont()},
        {"password", login.passwordField.getFont()},
    };

    for (const auto& [name, font] : fonts)
        EXPECT_EQ (font.getTypefaceName(), face) << name;
}

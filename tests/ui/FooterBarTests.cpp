/*
 * Checks the footer bar's buttons, labels, callbacks, layout and hint for each mode. Tests write
 * the bar's public fields and then call applyMode, which turns the mode and showBack into button
 * visibility; setSize or resized then places the visible buttons. Labels, the hint and the Cancel
 * route are computed from the fields when asked for, so some tests change a field without
 * applyMode on purpose.
 */
#include "tests/support/UiTestKit.h"
#include "ui/Fonts.h"
#include "ui/FooterBar.h"
#include "ui/Palette.h"

#include <gtest/gtest.h>

#include <set>
#include <tuple>

namespace
{
// JUCE expects plain ASCII when a String is built from a bare char pointer, so labels with dashes
// or ellipses have to be decoded as UTF-8.
juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

int expectedFittedWidth (const juce::String& text)
{
    // The text width is rounded up before the 40 px of padding is added, so a fitted button never
    // cuts its own label.
    return (int) std::ceil (cvn::textWidth (cvn::uiFont (14.0f, cvn::FontWeight::semiBold), text)) + 40;
}

std::set<juce::String> visibleTexts (FooterBarComponent& bar)
{
    std::set<juce::String> texts;

    // The cast holds only while every child of the bar is a button; a label or other component
    // added there would break it.
    for (auto* child : bar.getChildren())
        if (child->isVisible())
            texts.insert (static_cast<juce::Button*> (child)->getButtonText());

    return texts;
}
} // namespace

TEST (FooterBar, EachModeShowsItsButtonsAndBackFollowsShowBack)
{
    const auto full = utf8 (u8"Transcribe the full track — 1 credit");

    // Modes 0, 12 and -1 show no mode buttons, which covers values outside the known range on both
    // sides.
    const std::vector<std::pair<int, std::set<juce::String>>> table {
        { 0, {} },
        { 1, { "Cancel" } },
        { 2, { "Stop capture" } },
        { 3, { "Free preview (30s) first", full } },
        { 4, { "Run free preview (30 seconds)" } },
        { 5, { "Cancel" } },
        { 6, { "New transcription", utf8 (u8"Download…") } },
        { 7, { "New transcription", full } },
        { 8, { "See plan" } },
        { 9, { utf8 (u8"Continue — transcribe now") } },
        { 10, { "Try again" } },
        { 11, { "Continue" } },
        { 12, {} },
        { -1, {} },
    };

    // One bar goes through all the modes, so applyMode must also hide what the previous mode
    // showed, not just reveal the new buttons.
    FooterBarComponent bar;
    EXPECT_TRUE (visibleTexts (bar).empty()) << "every button starts hidden";

    for (const auto showBack : { false, true })
    {
        for (const auto& [mode, expected] : table)
        {
            bar.footerMode = mode;
            bar.showBack = showBack;
            bar.applyMode();

            auto wanted = expected;

            // Back depends on showBack alone, so it is expected even in the modes that have no
            // other button.
            if (showBack)
                wanted.insert ("Back");

            EXPECT_EQ (visibleTexts (bar), wanted) << "mode " << mode << ", back " << showBack;
        }
    }

    // Mode 7's second button is the unlock button, not the credit-spending one.
    bar.footerMode = 7;
    bar.showBack = false;
    bar.applyMode();
    // Both buttons carry the same text by default, so the table's comparison of texts cannot tell
    // them apart.
    EXPECT_TRUE (bar.unlockFullButton.isVisible());
    EXPECT_FALSE (bar.transcribeFullButton.isVisible());
}

TEST (FooterBar, ButtonsAreRegisteredInOrderWithTheirStyles)
{
    FooterBarComponent bar;
    // The flag marks the buttons with a colour of their own. The order is that of the bar's child
    // list, so a button added in the middle shifts every later entry.
    const std::vector<std::pair<juce::TextButton*, bool>> expected {
        { &bar.cancelButton, false },       { &bar.stopCaptureButton, true },      { &bar.previewFirstButton, false },
        { &bar.transcribeFullButton, true }, { &bar.runPreviewButton, true },       { &bar.newTranscriptionButton, false },
        { &bar.continueButton, true },       { &bar.backButton, false },            { &bar.downloadButton, true },
        { &bar.unlockFullButton, true },     { &bar.seePlanButton, true },          { &bar.continueNowButton, true },
        { &bar.tryAgainButton, true },
    };

    ASSERT_EQ (bar.getNumChildComponents(), (int) expected.size());

    for (size_t i = 0; i < expected.size(); ++i)
    {
        const auto& [button, primary] = expected[i];
        EXPECT_EQ (bar.getChildComponent ((int) i), button) << i;
        EXPECT_TRUE ((bool) button->getProperties()["cvnFooter"]) << i;
        // The other buttons must leave the colour unset, because findColour alone would also
        // return one inherited from a parent or the look and feel.
        EXPECT_EQ (button->isColourSpecified (juce::TextButton::buttonColourId), primary) << i;

        if (primary)
        {
            EXPECT_EQ (button->findColour (juce::TextButton::buttonColourId), cvn::brandDark) << i;
            EXPECT_EQ (button->findColour (juce::TextButton::textColourOffId), cvn::ctaText) << i;
        }
    }
}

TEST (FooterBar, FullLabelFollowsCreditsAndCoverage)
{
    const auto credit = utf8 (u8"Transcribe the full track — 1 credit");

    struct Case
    {
        int credits;
        bool covered;
        juce::String label;
        juce::String expected;
    };

    // A count is appended only from 1 up; -1 and 0 give the plain label. The unlock wording needs
    // both an uncovered instrument and a name for it, so an empty name falls back to the credit
    // label, here with 3 left.
    const std::vector<Case> cases {
        { -1, true, "", credit },
        { 0, true, "Piano", credit },
        { 1, true, "Piano", credit + " (1 left)" },
        { 3, true, "Piano", credit + " (3 left)" },
        { 3, false, "Violin", "Unlock Violin to transcribe in full" },
        { 3, false, "", credit + " (3 left)" },
    };

    FooterBarComponent bar;

    for (const auto& c : cases)
    {
        bar.credits = c.credits;
        bar.instrumentCovered = c.covered;
        bar.instrumentLabel = c.label;
        EXPECT_EQ (bar.fullLabel(), c.expected) << c.credits << " " << c.covered << " " << c.label;
    }

    // Asking for fullLabel does not touch the buttons: the last case would read "(3 left)", yet
    // the unlock button still has its initial text.
    EXPECT_EQ (bar.unlockFullButton.getButtonText(), credit);
}

TEST (FooterBar, ClicksReachTheirCallbacksAndCancelReadsTheModeAtClickTime)
{
    FooterBarComponent bar;
    std::map<juce::String, int> calls;
    // The returned lambda keeps a reference to calls and a copy of the name pointer, which is fine
    // for string literals but would dangle for a temporary string.
    auto count = [&calls] (const char* name) { return [&calls, name] { ++calls[name]; }; };

    bar.onCancelCapture = count ("cancelCapture");
    bar.onStopCapture = count ("stopCapture");
    bar.onPreview = count ("preview");
    bar.onTranscribeFull = count ("transcribeFull");
    bar.onCancel = count ("cancel");
    bar.onNewTranscription = count ("newTranscription");
    bar.onContinue = count ("continue");
    bar.onBack = count ("back");
    bar.onDownload = count ("download");
    bar.onUnlockFull = count ("unlockFull");
    bar.onSeePlan = count ("seePlan");
    bar.onContinueAfterPayment = count ("continueAfterPayment");
    bar.onTryAgain = count ("tryAgain");

    // Shown in mode 1, clicked after the editor moved on to mode 5.
    bar.footerMode = 1;
    bar.applyMode();
    qvtest::click (bar.cancelButton);
    EXPECT_EQ (calls["cancelCapture"], 1);
    // applyMode is left out on purpose, so the button still stands as mode 1 showed it and only
    // the field can send the click to the other callback.
    bar.footerMode = 5;
    qvtest::click (bar.cancelButton);
    EXPECT_EQ (calls["cancel"], 1);
    EXPECT_EQ (calls["cancelCapture"], 1);

    // None of these buttons was shown by the mode 1 layout above, so their routes must depend
    // neither on the mode nor on visibility.
    const std::vector<std::pair<juce::TextButton*, const char*>> routes {
        { &bar.stopCaptureButton, "stopCapture" },     { &bar.previewFirstButton, "preview" },
        { &bar.runPreviewButton, "preview" },          { &bar.transcribeFullButton, "transcribeFull" },
        { &bar.newTranscriptionButton, "newTranscription" }, { &bar.downloadButton, "download" },
        { &bar.unlockFullButton, "unlockFull" },       { &bar.seePlanButton, "seePlan" },
        { &bar.continueNowButton, "continueAfterPayment" }, { &bar.tryAgainButton, "tryAgain" },
        { &bar.continueButton, "continue" },           { &bar.backButton, "back" },
    };

    for (const auto& [button, name] : routes)
    {
        // Compared with the count before the click, because two buttons share the preview callback
        // and the second one starts from 1.
        const auto before = calls[name];
        qvtest::click (*button);
        EXPECT_EQ (calls[name], before + 1) << name;
    }

    EXPECT_EQ (calls["preview"], 2) << "both preview buttons start the same preview";

    // With nothing filled in, a click does nothing.
    FooterBarComponent bare;
    bare.footerMode = 1;
    qvtest::click (bare.cancelButton);
    qvtest::click (bare.seePlanButton);
}

TEST (FooterBar, LayoutPlacesBackFirstThenTheModesButtons)
{
    FooterBarComponent bar;

    // Mode 6 splits the row in two halves.
    bar.footerMode = 6;
    bar.applyMode();
    // The margins take 22 px on each side and leave a row of 210. After a 10 px gap each half is
    // 100 px, so the second button starts at 22 + 100 + 10 = 132. The height is 76 - 28 = 48.
    bar.setSize (44 + 210, 76);
    EXPECT_EQ (bar.newTranscriptionButton.getBounds(), juce::Rectangle<int> (22, 12, 100, 48));
    EXPECT_EQ (bar.downloadButton.getBounds(), juce::Rectangle<int> (132, 12, 100, 48));

    // Back at its fitted width, a 10 px gap, then Continue takes the rest.
    bar.footerMode = 11;
    bar.showBack = true;
    bar.applyMode();
    bar.setSize (600, 76);
    // Continue gets what is left of the 556 px row once Back and the gap are taken off.
    const auto back = expectedFittedWidth ("Back");
    EXPECT_EQ (bar.backButton.getBounds(), juce::Rectangle<int> (22, 12, back, 48));
    EXPECT_EQ (bar.continueButton.getBounds(), juce::Rectangle<int> (22 + back + 10, 12, 556 - back - 10, 48));

    // Modes 3 and 7: the first button takes its fitted width, never more than half the row.
    bar.showBack = false;

    for (const auto mode : { 3, 7 })
    {
        bar.footerMode = mode;
        bar.applyMode();
        auto& first = mode == 3 ? bar.previewFirstButton : bar.newTranscriptionButton;
        auto& second = mode == 3 ? bar.transcribeFullButton : bar.unlockFullButton;

        for (const auto width : { 600, 200 })
        {
            bar.setSize (width, 76);
            // JUCE calls resized by itself only when the size really changes. On the first pass
            // the bar is already 600 by 76, so without this call the new mode's buttons would keep
            // their old bounds.
            bar.resized(); // as the editor does after applyMode
            const auto row = width - 44;
            // At 200 px the row is 156, so the first button is held to 78 px and the second gets
            // 156 - 78 - 10 = 68.
            const auto firstWidth = juce::jmin (row / 2, expectedFittedWidth (first.getButtonText()));
            EXPECT_EQ (first.getBounds(), juce::Rectangle<int> (22, 12, firstWidth, 48)) << mode << " " << width;
            EXPECT_EQ (second.getBounds(), juce::Rectangle<int> (22 + firstWidth + 10, 12, row - firstWidth - 10, 48))
                << mode << " " << width;
        }
    }

    // A bar lower than 28 px gives its buttons no height.
    bar.footerMode = 10;
    bar.applyMode();
    // 20 - 28 would be -8, so the height has to be held at 0 while position and width stay as
    // usual.
    bar.setSize (600, 20);
    bar.resized();
    EXPECT_EQ (bar.tryAgainButton.getBounds(), juce::Rectangle<int> (22, 12, 556, 0));
}

TEST (FooterBar, PaintsTheHintOnlyWithNothingToActOn)
{
    FooterBarComponent bar;

    // The hint asks for what the chosen tab takes, or says what to do with a link already there;
    // text outside its own box would be another (longer) hint, or a cut one.
    const std::tuple<bool, bool, int, const char*> hints[] = {
        {false, false, 560, "Drop a file or capture your track to begin"},
        {false, true, 460, "Drop a file or capture your track to begin"},
        {true, false, 560, "Paste a YouTube link to begin"},
        {true, false, 460, "Paste a YouTube link to begin"},
        {true, true, 560, "Press Fetch to load the video"},
        {true, true, 460, "Press Fetch to load the video"},
    };

    for (const auto& [linkTab, linkEntered, width, text] : hints)
    {
        bar.linkTab = linkTab;
        bar.linkEntered = linkEntered;
        bar.setSize (width, 76);
        EXPECT_EQ (bar.hintText(), text);
        const auto hintWidth = (int) std::ceil (cvn::textWidth (cvn::uiFont (13.0f, cvn::FontWeight::regular), text));
        // The box follows the text's own width, centred in the bar, with 2 px to spare on each
        // side for rounding and soft letter edges.
        const juce::Rectangle<int> hintBox ((width - hintWidth) / 2 - 2, 28, hintWidth + 4, 22);
        EXPECT_TRUE (qvtest::textPresent (qvtest::render (bar), hintBox, cvn::footerHint, 8, 20))
            << text << " " << width;
    }

    bar.linkTab = false;
    bar.setSize (560, 76);
    const auto idle = qvtest::render (bar);

    // The top line, and the gradient from the window colour down to the header's bottom colour.
    EXPECT_TRUE (qvtest::isNear (qvtest::pixel (idle, 5, 0), qvtest::over (cvn::windowBg, cvn::borderSubtle)));
    // Row 75 is the last of the 76, where the gradient should have all but reached its end colour;
    // hence the small tolerance.
    EXPECT_TRUE (qvtest::isNear (qvtest::pixel (idle, 5, 75), cvn::headerBottom, 3));

    bar.footerMode = 5;
    bar.applyMode();
    // With the button hidden, its label cannot add pixels to the count, so a zero means the bar
    // itself painted no hint in mode 5.
    bar.cancelButton.setVisible (false); // look at the bar's own painting only
    EXPECT_EQ (qvtest::countNear (qvtest::render (bar), bar.getLocalBounds(), cvn::footerHint, 12), 0);
}

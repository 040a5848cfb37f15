/*
 * Drives the terms gate through simulated releases and clicks, then checks its layout and painting
 * pixel by pixel. Ticking the box runs its onChange handler, which enables or disables the Agree
 * button; the link and the two buttons report through callbacks that the owner fills in. Behaviour
 * tests count those callbacks, while paint tests render at fixed sizes and compare colours blended
 * from the palette. The box and the link are also rendered alone, which puts their own coordinates
 * at the image's origin.
 */
#include "tests/support/UiTestKit.h"
#include "tests/ui/ScreenTestHelpers.h"
#include "ui/Fonts.h"
#include "ui/Palette.h"
#include "ui/TermsGate.h"

#include <gtest/gtest.h>

namespace
{
/** A button release as JUCE delivers it: mouseUp carries the modifiers of the button released. */
void releaseAt (juce::Component& component, juce::Point<float> position,
                juce::ModifierKeys buttons = juce::ModifierKeys::leftButtonModifier)
{
    // Sends just the release, without a press before it: the box and the link act on mouseUp.
    qvtest::mouse (component, qvtest::Mouse::up, position, buttons);
}
} // namespace

TEST (TermsGate, AgreeWorksOnlyWhileTheBoxIsTicked)
{
    TermsGateComponent gate;
    gate.setSize (600, 500);

    auto agreed = 0, boxChanges = 0;
    gate.onAgree = [&] { ++agreed; };
    // The gate's own handler must be kept and called from the wrapper. Replacing onChange outright
    // would cut the path from the box to the Agree button, which would then stay disabled.
    const auto gatesHandler = gate.checkBox.onChange;
    gate.checkBox.onChange = [&] (bool ticked)
    {
        ++boxChanges;
        gatesHandler (ticked);
    };

    EXPECT_FALSE (gate.checkBox.checked);
    EXPECT_FALSE (gate.agreeButton.isEnabled());
    qvtest::click (gate.agreeButton);
    EXPECT_EQ (agreed, 0) << "a disabled Agree never calls back";

    // (11, 11) is the centre of the 22 x 22 box.
    releaseAt (gate.checkBox, { 11, 11 });
    EXPECT_TRUE (gate.agreeButton.isEnabled());
    releaseAt (gate.checkBox, { 11, 11 });
    EXPECT_FALSE (gate.agreeButton.isEnabled());
    qvtest::click (gate.agreeButton);
    EXPECT_EQ (agreed, 0) << "nor after an untick";

    releaseAt (gate.checkBox, { 11, 11 });
    // Three releases took the box from unticked to ticked, unticked and ticked again, with one
    // change reported for each.
    EXPECT_EQ (boxChanges, 3);
    EXPECT_TRUE (gate.checkBox.checked);
    EXPECT_TRUE (gate.agreeButton.isEnabled());
    qvtest::click (gate.agreeButton);
    EXPECT_EQ (agreed, 1);

    // Releases that are not a left click inside the box leave it alone.
    releaseAt (gate.checkBox, { 30, 11 });
    releaseAt (gate.checkBox, { 11, -2 });
    releaseAt (gate.checkBox, { 11, 11 }, juce::ModifierKeys::rightButtonModifier);
    EXPECT_EQ (boxChanges, 3);
    EXPECT_TRUE (gate.checkBox.checked);
}

TEST (TermsGate, LinkAndDisagreeCallBack)
{
    TermsGateComponent gate;
    gate.setSize (600, 500);
    auto terms = 0, disagreed = 0;

    // Both callbacks are still empty here. Calling an empty std::function throws, so the gate has
    // to test them first.
    releaseAt (gate.termsLink, { 20, 9 });
    qvtest::click (gate.disagreeButton); // nothing filled: nothing happens

    gate.onOpenTerms = [&] { ++terms; };
    gate.onDisagree = [&] { ++disagreed; };
    releaseAt (gate.termsLink, { 20, 9 });
    // The link is 18 pixels high, so y 30 is below it. Of the three releases only the first, a
    // left one inside, may count.
    releaseAt (gate.termsLink, { 20, 30 });
    releaseAt (gate.termsLink, { 20, 9 }, juce::ModifierKeys::rightButtonModifier);
    qvtest::click (gate.disagreeButton);

    EXPECT_EQ (terms, 1);
    EXPECT_EQ (disagreed, 1);
}

TEST (TermsGate, LaysOutAndPaintsTheCardAt600By500)
{
    TermsGateComponent gate;
    const auto image = qvtest::render (gate, 600, 500);

    // The card's edges explain these numbers. It is centred, (600 - 468) / 2 = 66 and (500 - 248)
    // / 2 = 126, and its content is inset by 24, so it runs from x 90 to 510. Agree ends at 414 +
    // 96 = 510, and Disagree ends at 406, 8 pixels before it. Both buttons end at y 350, 24 above
    // the card's bottom.
    EXPECT_EQ (gate.checkBox.getBounds(), juce::Rectangle<int> (90, 190, 22, 22));
    EXPECT_EQ (gate.termsLink.getBounds(), juce::Rectangle<int> (90, 274, 420, 18));
    EXPECT_EQ (gate.agreeButton.getBounds(), juce::Rectangle<int> (414, 310, 96, 40));
    EXPECT_EQ (gate.disagreeButton.getBounds(), juce::Rectangle<int> (296, 310, 110, 40));

    // Styles of the two buttons.
    EXPECT_TRUE ((bool) gate.agreeButton.getProperties()["cvnFooter"]);
    EXPECT_TRUE ((bool) gate.disagreeButton.getProperties()["cvnFooter"]);
    EXPECT_EQ (gate.agreeButton.findColour (juce::TextButton::buttonColourId), cvn::brandDark);
    EXPECT_EQ (gate.agreeButton.findColour (juce::TextButton::textColourOffId), cvn::ctaText);
    EXPECT_EQ (gate.disagreeButton.findColour (juce::TextButton::buttonColourId), juce::Colours::transparentBlack);
    EXPECT_EQ (gate.disagreeButton.findColour (juce::TextButton::textColourOffId), cvn::textSoft);

    // Scrim, card 468 x 248 at (66, 126) with its outline, title and rights text.
    const auto scrim = qvtest::over (cvn::windowBg, cvn::overlayScrim);
    EXPECT_TRUE (qvtest::isNear (qvtest::pixel (image, 10, 10), scrim, 1));
    // Two pixels left of the card's edge at x 66, so still scrim. The next check, at x 75, is
    // inside the card.
    EXPECT_TRUE (qvtest::isNear (qvtest::pixel (image, 64, 300), scrim, 1));
    EXPECT_EQ (qvtest::pixel (image, 75, 300), cvn::surface);
    // Row 126 is the card's top row, where the outline is blended over the surface.
    EXPECT_TRUE (qvtest::isNear (qvtest::pixel (image, 300, 126), qvtest::over (cvn::surface, cvn::borderStrong), 2));
    // Text edges are blended with the background, so the brightest pixel in the area stands for
    // the text's colour.
    EXPECT_TRUE (qvtest::isNear (screentest::brightestIn (image, { 90, 150, 420, 26 }), cvn::textMain, 14));
    EXPECT_TRUE (qvtest::isNear (screentest::brightestIn (image, { 126, 190, 384, 74 }), cvn::textSoft, 14));

    // The unticked box: glass fill inside a borderStrong outline.
    EXPECT_TRUE (qvtest::isNear (qvtest::pixel (image, 101, 201), qvtest::over (cvn::surface, cvn::fillGlass07), 2));
}

TEST (TermsGate, TheTickedBoxAndTheLinksUnderline)
{
    TermsGateComponent::CheckBox box;
    // Set directly, without a click, because only the painting is tested here.
    box.checked = true;
    const auto ticked = qvtest::render (box, 22, 22);
    EXPECT_EQ (qvtest::pixel (ticked, 4, 17), cvn::accent) << "fill, clear of the tick";
    EXPECT_GT (qvtest::countNear (ticked, { 5, 5, 13, 13 }, cvn::ctaText, 20), 4) << "the tick";

    // The underline is as wide as the text, not as the link.
    TermsGateComponent::TermsLink link;
    const auto image = qvtest::render (link, 420, 18);
    const auto textWidth = cvn::textWidth (cvn::uiFont (13.0f, cvn::FontWeight::semiBold), TermsGateComponent::TermsLink::text());
    // Eight pixels below the middle, which is row 17, the last row of the 18 pixel link.
    const auto row = 18 / 2 + 8;
    EXPECT_EQ (qvtest::pixel (image, 1, row), cvn::accent);
    // Two pixels inside and two pixels outside the text's end pin the underline's width while
    // leaving room for rounding.
    EXPECT_EQ (qvtest::pixel (image, (int) textWidth - 2, row), cvn::accent);
    EXPECT_EQ (qvtest::pixel (image, (int) textWidth + 2, row), cvn::windowBg);
    EXPECT_EQ (qvtest::pixel (image, 300, row), cvn::windowBg);
}

TEST (TermsGate, AWindowNarrowerThanTheMarginsGetsNoCard)
{
    TermsGateComponent gate;
    const auto image = qvtest::render (gate, 20, 300);
    const auto scrim = qvtest::over (cvn::windowBg, cvn::overlayScrim);

    // Only the scrim: a card of negative width would paint a sliver of surface.
    EXPECT_EQ (qvtest::countNear (image, image.getBounds(), scrim, 1), 20 * 300);

    // A child with no width or no height can neither paint nor be clicked.
    for (auto* child : gate.getChildren())
        EXPECT_TRUE (child->getWidth() == 0 || child->getHeight() == 0) << child->getBounds().toString();
}

/*
 * Sets the public fields of the app's screens, renders them to images and reads pixels back. The
 * expected rows come from blocks of fixed height centred in the space given, so a changed row
 * height or gap shifts the sampled rectangles. Text counts as drawn when the brightest pixel in
 * its row comes near its colour, and an area counts as empty when it holds no ink against its
 * background. The button is tested through its callback, and the closing test destroys shown
 * components and then runs the message loop.
 */
#include "tests/support/TestSupport.h"
#include "tests/support/UiTestKit.h"
#include "ui/Fonts.h"
#include "ui/FooterBar.h"
#include "ui/OnboardingOverlay.h"
#include "ui/Palette.h"
#include "ui/ProgressScreen.h"
#include "ui/Screens.h"
#include "ui/TermsGate.h"
#include "ui/UpdateNotices.h"
#include "tests/ui/ScreenTestHelpers.h"

#include <gtest/gtest.h>

namespace
{
// The plain const char* constructor of juce::String expects ASCII, so expected texts with a curly
// apostrophe or an ellipsis have to go through fromUTF8 to compare equal.
juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

} // namespace

// One screen serves both cases, so reason() has to work from instrumentLabel as it stands at each
// call. A filled label gives the lock and names the instrument; an empty one gives the card and
// the text about credits.
TEST (UpsellScreen, SaysWhyTheFullRunWasRefused)
{
    UpsellScreenComponent screen;

    screen.instrumentLabel = "Guitar";
    auto reason = screen.reason();
    EXPECT_EQ (reason.icon, qv::Symbol::lock);
    EXPECT_EQ (reason.title, utf8 (u8"Your plan doesn’t cover Guitar"));
    EXPECT_EQ (reason.body, "Upgrade to transcribe Guitar in full. Previews stay free on every instrument.");

    screen.instrumentLabel = {};
    reason = screen.reason();
    EXPECT_EQ (reason.icon, qv::Symbol::card);
    EXPECT_EQ (reason.title, utf8 (u8"You’re out of credits"));
    EXPECT_EQ (reason.body, "Get monthly credits and unlock every instrument with a plan.");

    EXPECT_FALSE (screen.monthlyVolumeReached);
}

TEST (UpsellScreen, PaintsTheCardTheBarAndTheButton)
{
    UpsellScreenComponent screen;
    screen.instrumentLabel = "Guitar";
    const auto image = qvtest::render (screen, 516, 340); // bar from y 294, card 280 high

    // The button keeps 8 px from the right and bottom edges (404 + 104 = 508, 302 + 30 = 332),
    // which also centres it in the 46 px bar from 294 to 340.
    EXPECT_EQ (screen.newPreviewButton.getBounds(), juce::Rectangle<int> (516 - 112, 340 - 38, 104, 30));
    EXPECT_EQ (screen.newPreviewButton.getButtonText(), "New preview");

    EXPECT_EQ (qvtest::pixel (image, 17, 340 - 23), cvn::mint) << "the dot";
    // The searched area ends at x 390, 14 px before the button at 404, so the button's own text
    // cannot pass for the note.
    EXPECT_TRUE (qvtest::isNear (screentest::brightestIn (image, { 29, 294, 361, 46 }), cvn::mintText, 14)) << "the note";

    // The title, centred in its band (the block of 126 starts at 77), the icon's box above it.
    const auto cardColour = qvtest::pixel (image, 30, 145);
    // From 77 the rows are the icon to 123, a gap of 10, the title from 133 to 157, a gap of 6 and
    // the body from 163 to 203. The card colour is taken at x 30 in the title's row, which works
    // only while the centred title stays clear of that point.
    const auto titleInk = screentest::inkIn (image, { 8, 133, 500, 24 }, cardColour);
    EXPECT_NEAR (titleInk.getWidth(), cvn::textWidth (cvn::uiFont (19.0f, cvn::FontWeight::semiBold), screen.reason().title), 4.0);
    EXPECT_NEAR (titleInk.getCentreX(), 258, 3);
    EXPECT_GT (qvtest::countNear (image, { 235, 77, 46, 46 }, cvn::textMain, 40), 10) << "the lock";

    // The body stays in its two lines under the title, even when it is too long for them.
    screen.instrumentLabel = "Full band (multi-instrument) with a very long name indeed";
    // Only the width changes, so the rows keep their y positions and the card colour read from the
    // wide image still serves as background.
    const auto narrow = qvtest::render (screen, 300, 340);
    EXPECT_TRUE (qvtest::isNear (screentest::brightestIn (narrow, { 16, 163, 268, 40 }), cvn::textMono, 14));
    // A third line of the body would leave ink from 203 downwards.
    EXPECT_TRUE (screentest::inkIn (narrow, { 8, 203, 284, 70 }, cardColour).isEmpty());
}

// The first click comes while onBack is still empty and must simply return; calling an empty
// std::function would throw. The second shows that one click makes one call.
TEST (UpsellScreen, NewPreviewCallsBackOnlyWhenFilled)
{
    UpsellScreenComponent screen;
    qvtest::click (screen.newPreviewButton);

    auto calls = 0;
    screen.onBack = [&] { ++calls; };
    qvtest::click (screen.newPreviewButton);
    EXPECT_EQ (calls, 1);
}

TEST (ErrorScreen, CentresItsBlockAndSqueezesTheLowerRowsFirst)
{
    ErrorScreenComponent screen;
    EXPECT_EQ (screen.title, "Transcription failed");
    screen.message = "The service could not read this audio file. Try another file or a YouTube link, and write to "
                     "support if it keeps happening after several attempts, with the log attached to the message.";

    // Each tint is blended with what lies beneath it, so the order counts: the card at 0x0F (about
    // 6 %) over the window, then the tile at 0x24 (about 14 %) over that card.
    const auto card = qvtest::over (cvn::windowBg, cvn::recRed.withAlpha ((juce::uint8) 0x0F));
    const auto tile = qvtest::over (card, cvn::recRed.withAlpha ((juce::uint8) 0x24));

    // 300 high: the 125 px block starts at 87.5; tile 87.5 to 133.5, title from 143.5, message 172.5 to 212.5.
    const auto image = qvtest::render (screen, 400, 300);
    const auto at = [&image] (int x, int y) { return qvtest::pixel (image, x, y); };
    // The tile's edges fall on half pixels, so rows 87 and 133 are blends of both colours. The
    // samples at 86, 89, 132 and 135 stay clear of them.
    EXPECT_TRUE (qvtest::isNear (at (200, 86), card, 3)) << at (200, 86).toDisplayString (true);
    EXPECT_TRUE (qvtest::isNear (at (200, 89), tile, 3)) << at (200, 89).toDisplayString (true);
    EXPECT_TRUE (qvtest::isNear (at (200, 132), tile, 3)) << at (200, 132).toDisplayString (true);
    EXPECT_TRUE (qvtest::isNear (at (200, 135), card, 3)) << at (200, 135).toDisplayString (true);
    EXPECT_GT (qvtest::countNear (image, { 177, 88, 46, 46 }, cvn::warnAmber, 40), 10) << "the warning sign";
    EXPECT_TRUE (qvtest::isNear (screentest::brightestIn (image, { 8, 143, 384, 25 }), cvn::textMain, 14));
    EXPECT_TRUE (qvtest::isNear (screentest::brightestIn (image, { 16, 172, 368, 41 }), cvn::textMono, 14));
    EXPECT_TRUE (screentest::inkIn (image, { 8, 213, 384, 80 }, card).isEmpty()) << "two lines at most";

    // 60 high: icon row 46, gap 10, a 4 px title row and nothing for the message.
    const auto low = qvtest::render (screen, 400, 60);
    // 46 + 10 + 4 uses up all 60 px, so the tile keeps its full height and fills the rows from 0
    // to 45.
    EXPECT_TRUE (qvtest::isNear (qvtest::pixel (low, 200, 2), tile, 3));
    EXPECT_TRUE (qvtest::isNear (qvtest::pixel (low, 200, 44), tile, 3));

    screen.message = {};
    // With no height left for the message, leaving it out must give the same picture.
    const auto withoutMessage = qvtest::render (screen, 400, 60);
    EXPECT_EQ (screentest::inkIn (low, low.getBounds(), cvn::windowBg, 0),
               screentest::inkIn (withoutMessage, withoutMessage.getBounds(), cvn::windowBg, 0));
    // Equal ink bounds could still enclose different pixels, so the two images are also compared
    // pixel by pixel.
    auto differing = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 400; ++x)
            differing += low.getPixelAt (x, y) != withoutMessage.getPixelAt (x, y) ? 1 : 0;
    EXPECT_EQ (differing, 0);
}

TEST (PostPaymentScreen, ShowsItsFixedConfirmation)
{
    PostPaymentScreenComponent screen;
    // The rows add up to 50 + 14 + 26 + 6 + 40 = 136, and (300 - 136) / 2 = 82 is where the block
    // starts.
    const auto image = qvtest::render (screen, 400, 300); // block of 136 from 82: disc 82 to 132

    // The disc is centred at (200, 107) with a radius of 25, so x 180 lies inside it and still
    // left of the tick's area, which begins at 190.
    EXPECT_EQ (qvtest::pixel (image, 180, 107), cvn::mint) << "the disc, left of the tick";
    EXPECT_GT (qvtest::countNear (image, { 190, 92, 20, 30 }, cvn::mintInk, 30), 10) << "the tick";
    EXPECT_TRUE (qvtest::isNear (screentest::brightestIn (image, { 8, 146, 384, 26 }), cvn::textMain, 14));
    EXPECT_TRUE (qvtest::isNear (screentest::brightestIn (image, { 16, 178, 368, 40 }), cvn::textMono, 14));
}

TEST (LaunchSplash, ShowsTheNameAboveTheStatus)
{
    LaunchSplashComponent splash;
    EXPECT_EQ (splash.status, utf8 (u8"Starting…"));

    const auto image = qvtest::render (splash, 460, 420);
    EXPECT_TRUE (qvtest::isNear (screentest::brightestIn (image, { 0, 180, 460, 30 }), cvn::textMain, 14));
    EXPECT_TRUE (qvtest::isNear (screentest::brightestIn (image, { 24, 210, 412, 48 }), cvn::textSoft, 14));
    // Name and status fill the rows from 180 to 258; the bands above and below must show nothing
    // but the window colour.
    EXPECT_TRUE (screentest::inkIn (image, { 0, 0, 460, 180 }, cvn::windowBg).isEmpty());
    EXPECT_TRUE (screentest::inkIn (image, { 0, 258, 460, 162 }, cvn::windowBg).isEmpty());
}

// Run under the sanitizers: a component destroyed while shown, with its timers running, leaves
// nothing behind that a later message could reach.
TEST (ScreensTeardown, DestroyingShownComponentsLeavesNothingBehind)
{
    // Takes the component over and destroys it before returning, without running the message loop
    // in between, so whatever it posted while shown may still be queued.
    auto destroyShown = [] (std::unique_ptr<juce::Component> component)
    {
        component->setSize (560, 540);
        qvtest::showOnDesktop (*component);
        component.reset();
    };

    {
        auto footer = std::make_unique<FooterBarComponent>();
        footer->footerMode = 3;
        footer->applyMode();
        destroyShown (std::move (footer));
    }

    destroyShown (std::make_unique<UpsellScreenComponent>());
    destroyShown (std::make_unique<TermsGateComponent>());
    destroyShown (std::make_unique<OnboardingOverlayComponent>());
    destroyShown (std::make_unique<UpdateBannerComponent>());
    destroyShown (std::make_unique<UpdateGateComponent>());

    auto progress = std::make_unique<ProgressScreenComponent>();
    // Shown here first, so that the timer can be checked while the test still owns the component;
    // destroyShown then takes it over with that timer running.
    qvtest::showOnDesktop (*progress);
    EXPECT_TRUE (progress->isTimerRunning());
    destroyShown (std::move (progress));
    destroyShown (std::make_unique<ErrorScreenComponent>());
    destroyShown (std::make_unique<PostPaymentScreenComponent>());
    // Delivers what is still queued now that the components are gone. A leftover callback would
    // touch freed memory here, where a sanitizer can report it.
    qvtest::pumpFor (50);
}

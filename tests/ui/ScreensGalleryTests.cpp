/*
 * Renders the plugin's screens, strips and overlays one after another and saves each picture as a
 * PNG, for two window sizes. The components are put into the wanted look by writing their fields
 * directly, with no session or editor behind them. A local save() sizes, lays out, renders and
 * names each picture; a component saved several times keeps its earlier settings, so the order of
 * the assignments matters.
 */
#include "tests/support/UiTestKit.h"
#include "ui/FooterBar.h"
#include "ui/OnboardingOverlay.h"
#include "ui/ProgressScreen.h"
#include "ui/Screens.h"
#include "ui/TermsGate.h"
#include "ui/UpdateNotices.h"
#include "ui/WizardStepper.h"

#include <gtest/gtest.h>

// Not a check: writes each screen, at the first window size and at the smallest one, as PNG files
// into $QV_SCREENSHOT_DIR for a person to look at.
TEST (ScreensGallery, WritesScreenshotsWhenAskedTo)
{
    const auto folderName = juce::SystemStats::getEnvironmentVariable ("QV_SCREENSHOT_DIR", {});

    // GTEST_SKIP returns from the test, so a run without the variable writes nothing.
    if (folderName.isEmpty())
        GTEST_SKIP() << "set QV_SCREENSHOT_DIR to write the screenshots";

    const juce::File folder (folderName);
    ASSERT_TRUE (folder.createDirectory());

    for (const auto& [w, h] : { std::pair { 560, 540 }, std::pair { 460, 420 } })
    {
        // Ends the names, as in "progress-560x540.png". It holds the window's size, not that of
        // the component.
        const auto suffix = "-" + juce::String (w) + "x" + juce::String (h) + ".png";
        auto save = [&] (juce::Component& c, const juce::String& name, int width, int height)
        {
            // setSize() does not call resized() when the size stays the same, as between two
            // footer modes.
            c.setSize (width, height);
            c.resized(); // the editor lays a component out again after changing what it shows
            EXPECT_TRUE (qvtest::savePng (qvtest::render (c), folder.getChildFile (name + suffix)));

            // Thin strips also at twice the size, to read the details.
            if (height <= 80)
            {
                // Paints the component again through a scaled context instead of enlarging the
                // first picture, so text and edges are sharp: a 560 x 76 footer becomes 1120 x
                // 152.
                const auto big = qvtest::renderWith (width * 2, height * 2, [&] (juce::Graphics& g)
                {
                    g.addTransform (juce::AffineTransform::scale (2.0f));
                    c.paintEntireComponent (g, false);
                });
                EXPECT_TRUE (qvtest::savePng (big, folder.getChildFile (name + "@2x" + suffix)));
            }
        };

        // Created anew for each window size, like the components below, so the second round starts
        // from the defaults.
        ProgressScreenComponent progress;
        progress.state = 2;
        progress.stateSinceMs = juce::Time::getMillisecondCounterHiRes() - 14000.0;
        // A fixed angle keeps the arc in the same place from run to run.
        progress.spinnerAngle = 0.6f;
        save (progress, "progress", w, h - 76);

        FooterBarComponent footer;
        save (footer, "footer-mode0", w, 76);

        for (const auto mode : { 3, 6, 7, 9 })
        {
            footer.footerMode = mode;
            footer.showBack = mode == 3;
            footer.credits = 12;
            // Comes after the fields it has to show; the button's text is then set from the label,
            // once the credits are known.
            footer.applyMode();
            footer.transcribeFullButton.setButtonText (footer.fullLabel());
            save (footer, "footer-mode" + juce::String (mode), w, 76);
        }

        footer.footerMode = 11;
        footer.showBack = true;
        footer.applyMode();
        save (footer, "footer-mode11", w, 76);

        StepperComponent stepper;
        stepper.step = qv::WizardStep::mode;
        save (stepper, "stepper-mode", w, 30);
        stepper.step = qv::WizardStep::audio;
        save (stepper, "stepper-audio", w, 30);
        stepper.bandMode = true;
        stepper.step = qv::WizardStep::instrument;
        save (stepper, "stepper-band", w, 30);

        UpsellScreenComponent upsell;
        save (upsell, "upsell-credits", w - 44, h - 200);
        upsell.instrumentLabel = "Guitar";
        save (upsell, "upsell-plan", w - 44, h - 200);

        ErrorScreenComponent error;
        error.message = "The service could not read this audio file. Try another file or a YouTube link, "
                        "and write to support if it keeps happening after several attempts.";
        save (error, "error", w - 44, h - 200);

        PostPaymentScreenComponent paid;
        save (paid, "postpayment", w - 44, h - 200);

        LaunchSplashComponent splash;
        save (splash, "splash", w, h);

        TermsGateComponent terms;
        save (terms, "terms", w, h);
        // No click happens here, so the tick and the button it would enable are set separately.
        terms.checkBox.checked = true;
        terms.agreeButton.setEnabled (true);
        save (terms, "terms-ticked", w, h);

        OnboardingOverlayComponent onboarding;
        save (onboarding, "onboarding", w, h);

        UpdateBannerComponent banner;
        save (banner, "banner", w, 28);
        // Both buttons are hovered at once, to show both highlights in one picture.
        qvtest::hover (banner.linkButton);
        qvtest::hover (banner.closeButton);
        save (banner, "banner-hover", w, 28);

        UpdateGateComponent gate;
        save (gate, "gate", w, h);
    }
}

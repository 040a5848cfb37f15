/*
 * Tests the two update notices: the banner with its link and closing cross, and the gate whose
 * card asks for a newer version. Both report clicks through callbacks the owner fills in. For
 * downloads that callback comes from openDownloadAction, which asks for the address at each click
 * and either passes it to the launcher or logs a refusal. A RecordingLauncher collects what would
 * be opened, so nothing is started. Layout is checked by exact bounds, and looks by rendering the
 * component and comparing palette colours.
 */
#include "tests/support/RecordingLauncher.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UiTestKit.h"
#include "tests/ui/ScreenTestHelpers.h"
#include "ui/Palette.h"
#include "ui/UpdateNotices.h"

#include <gtest/gtest.h>

using qvtest::RecordingLauncher;

TEST (UpdateBanner, GivesTheCloseCrossUpTo28PixelsAndTheLinkTheRest)
{
    UpdateBannerComponent banner;
    EXPECT_EQ (banner.linkButton.getButtonText(), juce::String::fromUTF8 (u8"Update available — download"));
    EXPECT_EQ (banner.closeButton.getButtonText(), "Dismiss");

    // The cross gets a 28 pixel square at the right end, and 560 - 28 = 532 remain for the link.
    banner.setSize (560, 28);
    EXPECT_EQ (banner.closeButton.getBounds(), juce::Rectangle<int> (532, 0, 28, 28));
    EXPECT_EQ (banner.linkButton.getBounds(), juce::Rectangle<int> (0, 0, 532, 28));

    // At 20 pixels the cross takes the whole width, and the link is left with zero and not with
    // -8.
    banner.setSize (20, 28);
    EXPECT_EQ (banner.closeButton.getBounds(), juce::Rectangle<int> (0, 0, 20, 28));
    EXPECT_EQ (banner.linkButton.getWidth(), 0);
}

TEST (UpdateBanner, BrightensTheLinkAndTheCrossUnderThePointer)
{
    UpdateBannerComponent banner;
    banner.setSize (560, 28);
    const auto linkText = juce::Rectangle<int> (12, 4, 300, 20);
    // The cross's button starts at x 532. An inset of 8 on each side leaves the 12 x 12 pixels in
    // the middle, where the lines are.
    const auto cross = juce::Rectangle<int> (532 + 8, 8, 12, 12);

    const auto normal = qvtest::render (banner);
    EXPECT_EQ (qvtest::pixel (normal, 400, 10), cvn::surface);
    // Row 27 is the last of the 28, where the bottom border is blended over the surface.
    EXPECT_TRUE (qvtest::isNear (qvtest::pixel (normal, 400, 27), qvtest::over (cvn::surface, cvn::borderSubtle), 1));
    EXPECT_TRUE (qvtest::isNear (screentest::brightestIn (normal, linkText), cvn::accent, 6));
    EXPECT_TRUE (qvtest::isNear (screentest::brightestIn (normal, cross), cvn::iconMuted, 10));

    const auto brighter = cvn::accent.brighter (0.3f);

    // Goes through pointers to the two helper functions, since hovering and pressing must give the
    // same look.
    for (auto look : { &qvtest::hover, &qvtest::press })
    {
        look (banner.linkButton);
        look (banner.closeButton);
        const auto lit = qvtest::render (banner);
        EXPECT_TRUE (qvtest::isNear (screentest::brightestIn (lit, linkText), brighter, 6))
            << screentest::brightestIn (lit, linkText).toDisplayString (true);
        EXPECT_TRUE (qvtest::isNear (screentest::brightestIn (lit, cross), cvn::textMain, 10));
        // Puts both buttons back to normal, so that the next round shows its own state and not one
        // left over.
        qvtest::release (banner.linkButton);
        qvtest::release (banner.closeButton);
    }
}

TEST (UpdateBanner, LinkAndCrossCallBackWhenFilled)
{
    UpdateBannerComponent banner;
    // With no callbacks set, both clicks must pass without an effect; calling an empty
    // std::function would throw.
    qvtest::click (banner.linkButton);
    qvtest::click (banner.closeButton);

    auto downloads = 0, dismissals = 0;
    banner.onDownload = [&] { ++downloads; };
    banner.onDismiss = [&] { ++dismissals; };
    qvtest::click (banner.linkButton);
    qvtest::click (banner.closeButton);
    // The banner does not block a second dismissal or hide the cross by itself, so two clicks give
    // two calls.
    qvtest::click (banner.closeButton);

    EXPECT_EQ (downloads, 1);
    EXPECT_EQ (dismissals, 2);
}

TEST (UpdateGate, LaysOutItsCardAndIsOpaque)
{
    UpdateGateComponent gate;
    EXPECT_TRUE (gate.isOpaque());
    EXPECT_EQ (gate.titleLabel.getText(), "Update required");
    EXPECT_EQ (gate.bodyLabel.getText(), "This version of the plugin is no longer supported.");
    EXPECT_EQ (gate.downloadButton.getButtonText(), "Download the latest version");
    EXPECT_EQ (gate.titleLabel.findColour (juce::Label::textColourId), cvn::textMain);
    EXPECT_EQ (gate.bodyLabel.findColour (juce::Label::textColourId), cvn::textSecondary);
    EXPECT_EQ (gate.downloadButton.findColour (juce::TextButton::buttonColourId), cvn::brandDark);

    const auto image = qvtest::render (gate, 560, 540);
    // The card's inner margin is 24: 80 + 24 = 104, and 400 - 48 = 352 for both labels. The button
    // is 250 wide and centred in the window: (560 - 250) / 2 = 155.
    EXPECT_EQ (gate.titleLabel.getBounds(), juce::Rectangle<int> (104, 200, 352, 28));
    EXPECT_EQ (gate.bodyLabel.getBounds(), juce::Rectangle<int> (104, 234, 352, 36));
    EXPECT_EQ (gate.downloadButton.getBounds(), juce::Rectangle<int> (155, 306, 250, 34));

    // The card 400 x 180 at (80, 180) on the window colour.
    EXPECT_EQ (qvtest::pixel (image, 78, 270), cvn::windowBg);
    EXPECT_EQ (qvtest::pixel (image, 90, 270), cvn::surface);
    EXPECT_TRUE (qvtest::isNear (qvtest::pixel (image, 280, 180), qvtest::over (cvn::surface, cvn::borderNormal), 2));
    // The card starts at y 180 and is 180 high, so its last row is 359.
    EXPECT_TRUE (qvtest::isNear (qvtest::pixel (image, 280, 359), qvtest::over (cvn::surface, cvn::borderNormal), 2));
    EXPECT_TRUE (qvtest::isNear (screentest::brightestIn (image, { 104, 200, 352, 28 }), cvn::textMain, 14));
    EXPECT_TRUE (qvtest::isNear (screentest::brightestIn (image, { 104, 234, 352, 36 }), cvn::textSecondary, 14));

    // At 300 the button's usual 250 no longer fits. It shrinks to 300 - 2 x 36 = 228 and keeps its
    // height and its y.
    gate.setSize (300, 540);
    EXPECT_EQ (gate.downloadButton.getBounds(), juce::Rectangle<int> (36, 306, 228, 34));
}

TEST (UpdateGate, DownloadOpensOnlyASafeAddressAndARefusalLeavesTheGateUp)
{
    qvtest::TempHome home;
    RecordingLauncher launcher;
    juce::String downloadUrl;

    UpdateGateComponent gate;
    gate.setSize (560, 540);
    gate.setVisible (true);
    // The lambda captures downloadUrl by reference, so each assignment below changes what the next
    // click asks for.
    gate.onDownload = qv::openDownloadAction ([&] { return downloadUrl; }, launcher);

    // The address is read when clicked, so a later version answer counts.
    downloadUrl = "https://hub.corvane.example/download/linux?v=0.27.0";
    qvtest::click (gate.downloadButton);
    // Stops the test on a mismatch, because the count at the end relies on exactly one opened
    // address.
    ASSERT_EQ (launcher.opened, juce::StringArray (downloadUrl));

    // One example for each kind of refusal: an empty text, a file address, plain http to another
    // host, a script, an https address with spaces and shell characters, and a bare path. The
    // https example shows that the scheme alone does not decide.
    const juce::StringArray refused { "", "file:///usr/bin/xterm", "http://downloads.example.com/corvane.deb",
                                      "javascript:alert(1)", "https://hub.corvane.example/$(touch /tmp/x) y",
                                      "/usr/bin/xterm" };

    for (const auto& url : refused)
    {
        downloadUrl = url;
        // Counted before each click, so each address must add exactly one log line of its own.
        const auto before = home.countLogLines ("refused to open");
        qvtest::click (gate.downloadButton);
        EXPECT_EQ (home.countLogLines ("refused to open"), before + 1) << url;
    }

    // Still the one address from the first click: none of the refused ones reached the launcher.
    EXPECT_EQ (launcher.opened.size(), 1) << launcher.opened.joinIntoString (", ");
    EXPECT_TRUE (gate.isVisible());
    EXPECT_TRUE (gate.downloadButton.isEnabled()) << "the gate stays up and can be tried again";

    // The banner's link takes the same way.
    UpdateBannerComponent banner;
    // Plain http is accepted here because the address points to the local machine, while the list
    // above has http to another host refused.
    banner.onDownload = qv::openDownloadAction ([&] { return juce::String ("http://127.0.0.1:8123/download"); }, launcher);
    qvtest::click (banner.linkButton);
    EXPECT_EQ (launcher.opened.size(), 2);
    EXPECT_EQ (launcher.opened[1], "http://127.0.0.1:8123/download");
}

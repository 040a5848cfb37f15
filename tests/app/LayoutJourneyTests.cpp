// The real standalone app under Xvfb against localhub: the window's own size as the content
// changes. The snapshot gives the editor's height; screenshots are kept for people.

#include "tests/app/AppWindowDriver.h"

using namespace qvtest;

namespace
{
int heightOf (const WindowView& w) { return (int) w.snapshot["height"]; }

bool showsTab (AppDriver& d, const juce::String& tab, const juce::String& card)
{
    return d.clickUntil ([&] (const WindowView& w) { return w.named ("inputModeRow/", tab); },
                         [&] (const WindowView& w) { return w.shows (card); });
}
} // namespace

TEST (LayoutJourney, TheWindowGrowsForTheLinkCardAndComesBackToTheUsersSize)
{
    AppDriver d ("window-size");
    ASSERT_TRUE (d.ready());
    d.settled();
    ASSERT_TRUE (d.storeToken ("ada@example.com"));
    ASSERT_TRUE (d.launch()) << d.app->output();
    ASSERT_TRUE (
        d.waitFor ([] (const WindowView& w) { return (bool) w.snapshot["mainShown"] && w.shows ("dropZone"); }))
        << d.app->output();

    // At the first size the link card fits: nothing grows.
    ASSERT_TRUE (showsTab (d, "YouTube link", "youtubeInput"));
    pumpFor (600);
    EXPECT_EQ (heightOf (d.view()), 540);
    d.keep ("01-link-560x540");

    // The user makes the window as small as it goes; the link card needs a little more.
    ASSERT_TRUE (showsTab (d, "Drop audio file", "dropZone"));
    ASSERT_TRUE (d.dragResizeCorner ({-100, -120}));
    ASSERT_TRUE (d.waitFor ([] (const WindowView& w) { return heightOf (w) == 420; }, 10000)) << heightOf (d.view());
    EXPECT_EQ ((int) d.view().snapshot["width"], 460);
    d.keep ("02-drop-460x420");

    ASSERT_TRUE (showsTab (d, "YouTube link", "youtubeInput"));
    ASSERT_TRUE (d.waitFor ([] (const WindowView& w) { return heightOf (w) > 420; }, 10000));
    const auto grown = heightOf (d.view());
    {
        // Field and buttons lie inside the grown window, above the footer.
        const auto w = d.view();
        const auto footerTop = (int) w.named ("footer")["y"];
        for (const auto& name : {"youtubeInput/0", "youtubeInput/Paste", "youtubeInput/Fetch"})
        {
            const auto part = w.named (name);
            ASSERT_FALSE (part.isVoid()) << name;
            EXPECT_LE ((int) part["y"] + (int) part["h"], footerTop) << name;
        }
    }
    d.keep ("03-link-grown");

    // Dragged by its corner as small as it goes, the link card still holds: its height is the minimum.
    ASSERT_TRUE (d.dragResizeCorner ({0, -(grown - 400)}));
    pumpFor (1000);
    EXPECT_EQ (heightOf (d.view()), grown);
    d.keep ("03b-link-dragged-back");

    // Less content: back to the user's height, not left grown.
    ASSERT_TRUE (showsTab (d, "Capture from track", "captureCard"));
    EXPECT_TRUE (d.waitFor ([] (const WindowView& w) { return heightOf (w) == 420; }, 10000)) << heightOf (d.view());
    d.keep ("04-capture-back");

    // Grown again, then signed out: the sign-in screen comes back to the user's height too.
    ASSERT_TRUE (showsTab (d, "YouTube link", "youtubeInput"));
    ASSERT_TRUE (d.waitFor ([&] (const WindowView& w) { return heightOf (w) == grown; }, 10000));
    ASSERT_TRUE (d.clickUntil ([] (const WindowView& w) { return w.named ("avatarButton"); },
                               [] (const WindowView& w) { return w.shows ("popupLayer/", "Log out"); }));
    ASSERT_TRUE (d.clickUntil ([] (const WindowView& w) { return w.named ("popupLayer/", "Log out"); },
                               [] (const WindowView& w) { return !(bool) w.snapshot["mainShown"]; }));
    EXPECT_TRUE (d.waitFor ([] (const WindowView& w) { return heightOf (w) == 420; }, 10000)) << heightOf (d.view());
    d.keep ("05-signed-out-460x420");
    d.quit();
}

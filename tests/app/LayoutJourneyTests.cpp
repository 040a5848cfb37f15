// The real standalone app under Xvfb against localhub: the window's own size as the content
// changes. The snapshot gives the editor's height; screenshots are kept for people.

#include "tests/app/AppWindowDriver.h"
#include "tests/app/JourneySteps.h"

using namespace qvtest;

namespace
{
int heightOf (const WindowView& w) { return (int) w.snapshot["height"]; }

/** How many note names (C2, C3, …) the roll paints in its gutter. */
int noteNamesPainted (const WindowView& w)
{
    const auto roll = w.named ("pianoRoll");
    auto count = 0;

    if (const auto* texts = roll["painted"].getArray())
        for (const auto& text : *texts)
            count +=
                text["text"].toString().matchesWildcard ("C?", false) && (int) text["x"] < (int) roll["x"] + 30 ? 1 : 0;

    return count;
}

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

TEST (LayoutJourney, ABandResultKeepsARollWithNoteNamesWhenTheNoOutputNoticeShows)
{
    AppDriver d ("band-result-notice");
    ASSERT_TRUE (d.ready());
    d.settled();
    d.hub.setAppVersion (R"({"latest": "0.27.0"})");
    ASSERT_TRUE (d.storeToken ("ada@example.com"));
    const auto audio = writeToneWav (d.home.home().getChildFile ("Band take.wav"),
                                     {{262.0, 0.6}, {330.0, 0.6}, {392.0, 0.6}, {523.0, 0.8}});
    ASSERT_TRUE (d.launch()) << d.app->output();
    ASSERT_TRUE (
        d.waitFor ([] (const WindowView& w)
                   { return (bool) w.snapshot["mainShown"] && w.shows ("dropZone") && w.shows ("updateBanner"); }))
        << d.app->output();

    // The full band, as the panel offers it first, transcribed in full.
    ASSERT_TRUE (chooseInDropZone (
        d, audio, [] (const WindowView& w) { return w.shows ("loadedCard") && w.shows ("configPanel"); }));
    const auto fullRun = [] (const WindowView& w)
    {
        return w.find ([] (const juce::String& n, const juce::String& t)
                       { return n.startsWith ("footer/") && t.startsWith ("Transcribe the full track"); });
    };
    ASSERT_TRUE (d.clickUntil (fullRun, [] (const WindowView& w) { return w.state() != "idle"; }));
    ASSERT_TRUE (d.waitFor ([] (const WindowView& w) { return w.state() == "done" && w.shows ("dragOutCard"); }, 90000))
        << d.app->output();

    for (const auto size : {juce::Point<int> (560, 540), juce::Point<int> (460, 420)})
    {
        const auto name = juce::String (size.x) + "x" + juce::String (size.y);
        ASSERT_TRUE (resizeEditor (d, size.x, size.y)) << name;
        ASSERT_TRUE (d.waitFor ([] (const WindowView& w) { return !w.shows ("transientStatus"); }, 10000));
        pumpFor (600);

        const auto before = d.view();
        const auto roll = before.named ("pianoRoll");
        ASSERT_FALSE (roll.isVoid()) << name;
        EXPECT_GE ((int) roll["h"], 80) << name;
        EXPECT_GE (noteNamesPainted (before), 2) << name << ": " << juce::JSON::toString (roll);
        d.keep ("01-band-" + name);

        // Play without a sound card: the notice shows a moment later, the roll keeps its room.
        if (juce::File ("/dev/snd").exists())
            continue;

        ASSERT_TRUE (d.clickUntil ([] (const WindowView& w) { return w.named ("transportBar/Play"); },
                                   [] (const WindowView& w) { return w.shows ("transientStatus"); }, 20000))
            << name;
        const auto after = d.view();
        EXPECT_TRUE (after.shows ("transientStatus",
                                  juce::String::fromUTF8 (u8"No audio output \u2014 check your audio settings")));
        EXPECT_EQ ((int) after.named ("pianoRoll")["h"], (int) roll["h"]) << name;
        EXPECT_GE (noteNamesPainted (after), 2) << name;
        const auto status = after.named ("transientStatus");
        const auto card = after.named ("dragOutCard");
        EXPECT_GE ((int) status["y"], (int) card["y"] + (int) card["h"]) << name;
        EXPECT_LE ((int) status["y"] + (int) status["h"], (int) after.named ("footer")["y"]) << name;
        d.keep ("02-band-" + name + "-notice");
    }

    d.quit();
}

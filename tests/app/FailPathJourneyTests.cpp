// Journeys of the real standalone app under Xvfb against localhub when something fails: a history
// row without a result, a download the service refuses, a wrong password in the smallest window,
// Return to sign in, and the update banner under an open menu. The snapshot says what shows; the
// screenshots under journey-screens/ are for people to look at.

#include "tests/app/AppWindowDriver.h"
#include "tests/app/JourneySteps.h"
#include "tests/support/UiTestKit.h"
#include "ui/Palette.h"

using namespace qvtest;

namespace
{
juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

/** A free preview the service failed before transcribing anything. */
juce::String makeFailedPreview (const Localhub& hub, const juce::String& email, const juce::String& title)
{
    qv::ApiClient client (hub.hubUrl());
    client.setToken (hub.tokenFor (email));

    qv::ConversionOptions options;
    options.isFree = true;

    juce::String id;
    client.createConversion (title, options,
                             [&] (qv::CreateResult r) { id = r.conversionId.isEmpty() ? "?" : r.conversionId; });
    pumpUntil ([&] { return id.isNotEmpty(); });
    hub.failConversion (id);
    return id;
}

/** The history row of that title: its painted texts start with the title. */
juce::var historyRow (const WindowView& w, const juce::String& title)
{
    return w.find ([&] (const juce::String& n, const juce::String& t)
                   { return n.startsWith ("historyOverlay/") && t.startsWith (title + "\n"); });
}

juce::var rowChild (const WindowView& w, const juce::String& title, const juce::String& child)
{
    const auto row = historyRow (w, title);
    return row.isVoid() ? juce::var() : w.named (row["name"].toString() + "/" + child);
}

bool openHistory (AppDriver& d)
{
    return d.clickUntil ([] (const WindowView& w) { return w.named ("avatarButton"); },
                         [] (const WindowView& w) { return w.shows ("popupLayer/", "My transcriptions"); }) &&
           d.clickUntil ([] (const WindowView& w) { return w.named ("popupLayer/", "My transcriptions"); },
                         [] (const WindowView& w) { return w.shows ("historyOverlay/", "Unavailable"); });
}

/** Presses Escape until the effect shows. A key can wait seconds in the app's queue on a loaded
    machine, and a second press sent too soon would then close what is under the menu as well. */
bool pressEscapeUntil (AppDriver& d, const std::function<bool (const WindowView&)>& effect)
{
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        d.key ("Escape");

        if (d.waitFor (effect, 20000))
            return true;
    }

    return false;
}

/** A component of the snapshot lies inside the window with some height. */
::testing::AssertionResult readableInWindow (const WindowView& w, const juce::var& c)
{
    if (c.isVoid())
        return ::testing::AssertionFailure() << "not shown";

    const juce::Rectangle<int> box ((int) c["x"], (int) c["y"], (int) c["w"], (int) c["h"]);
    const juce::Rectangle<int> window (0, 0, (int) w.snapshot["width"], (int) w.snapshot["height"]);

    if (box.getHeight() < 18 || !window.contains (box))
        return ::testing::AssertionFailure()
               << c["name"].toString() << " at " << box.toString() << " in " << window.toString();

    return ::testing::AssertionSuccess();
}
} // namespace

TEST (FailPathJourney, HistoryAndDownloadFailuresShowWhereTheUserLooks)
{
    AppDriver d ("history-download-failures");
    ASSERT_TRUE (d.ready());
    d.settled();
    makeConversion (d.hub, d.home, "ada@example.com", "pianozeph", "Moonlight take", false);
    makeFailedPreview (d.hub, "ada@example.com", "Broken take");
    ASSERT_TRUE (d.storeToken ("ada@example.com"));
    ASSERT_TRUE (d.launch()) << d.app->output();
    ASSERT_TRUE (d.waitFor ([] (const WindowView& w) { return (bool) w.snapshot["mainShown"]; })) << d.app->output();

    // The failed preview is listed without an unlock: it would spend a credit on nothing.
    ASSERT_TRUE (openHistory (d));
    {
        const auto w = d.view();
        ASSERT_FALSE (historyRow (w, "Broken take").isVoid()) << juce::JSON::toString (w.snapshot);
        EXPECT_TRUE (w.shows (historyRow (w, "Broken take")["name"].toString() + "/", "Unavailable"));
        EXPECT_FALSE (w.shows ("historyOverlay/", "Unlock"));
        EXPECT_FALSE (rowChild (w, "Moonlight take", "Download").isVoid());
    }
    d.keep ("01-history");

    // Play on the row without a result: said on the row at once, the list and its search stay.
    d.hub.clearJournal();
    const auto noResult = [] (const WindowView& w)
    {
        return historyRow (w, "Broken take")["text"].toString().contains (
            utf8 (u8"No MIDI \u2014 this transcription didn\u2019t finish."));
    };
    ASSERT_TRUE (d.clickUntil ([] (const WindowView& w) { return rowChild (w, "Broken take", "Play"); }, noResult))
        << juce::JSON::toString (d.view().snapshot);
    {
        const auto w = d.view();
        EXPECT_FALSE (historyRow (w, "Moonlight take").isVoid());
        EXPECT_TRUE (readableInWindow (w, historyRow (w, "Broken take")));
    }
    EXPECT_EQ (d.requestsTo ("/dl-signed-url"), 0);
    d.keep ("02-no-result-on-its-row");

    // Play on the finished row: the player opens with it, and without a sound card (as on the
    // test machines) its row says what the main player says.
    ASSERT_TRUE (d.clickUntil ([] (const WindowView& w) { return rowChild (w, "Moonlight take", "Play"); },
                               [] (const WindowView& w) { return w.shows ("historyOverlay/", "Close player"); }))
        << juce::JSON::toString (d.view().snapshot);

    if (!juce::File ("/dev/snd").exists())
        EXPECT_TRUE (d.waitFor (
            [] (const WindowView& w)
            {
                return historyRow (w, "Moonlight take")["text"].toString().contains (
                    utf8 (u8"No audio output \u2014 check your audio settings"));
            },
            5000))
            << juce::JSON::toString (d.view().snapshot);

    d.keep ("03-no-audio-output");

    // A 500 on a download: the picked row says it failed and can be retried, in front of the
    // status line the menu covers.
    ASSERT_TRUE (d.clickUntil ([] (const WindowView& w) { return rowChild (w, "Moonlight take", "Download"); },
                               [] (const WindowView& w) { return w.shows ("formatMenu"); }));
    d.hub.fault ("GET", "/api/conversion/*/dl-signed-url", R"({"status": 500, "times": -1})");
    const auto failedRow = [] (const WindowView& w)
    { return w.named ("formatMenu")["text"].toString().contains (utf8 (u8"Download failed \u2014 click to retry")); };
    const auto firstRow = [] (const WindowView& w)
    {
        const auto height = 56 * 4 + 40;
        return juce::Point<int> (((int) w.snapshot["width"] - 320) / 2 + 160,
                                 ((int) w.snapshot["height"] - height) / 2 + 33 + 28);
    };
    ASSERT_TRUE (d.clickAtUntil (firstRow, failedRow)) << juce::JSON::toString (d.view().snapshot);
    EXPECT_FALSE (d.view().named ("formatMenu")["text"].toString().contains ("Not available"));
    // The window's status line lies behind the history window, which says it in its heading row.
    EXPECT_FALSE (d.view().painted ("historyOverlay/", "Download failed").isVoid());
    d.keep ("04-download-failed");

    // Escape closes the menu; the history window stays for another Escape.
    ASSERT_TRUE (pressEscapeUntil (d, [] (const WindowView& w) { return !w.shows ("formatMenu"); }));
    EXPECT_TRUE (d.view().shows ("historyOverlay"));
    d.keep ("05-menu-closed");

    // In the smallest window a row's title keeps room enough to be read, and a message cut at
    // two lines is the row's tooltip, whole.
    ASSERT_TRUE (resizeEditor (d, 460, 420));
    {
        const auto w = d.view();
        const auto row = historyRow (w, "Moonlight take");
        ASSERT_TRUE (row["painted"].isArray()) << juce::JSON::toString (w.snapshot);
        juce::StringArray painted;

        for (const auto& text : *row["painted"].getArray())
            painted.add (text["text"].toString());

        EXPECT_TRUE (painted.contains ("Moonlight take")) << juce::JSON::toString (row);
        EXPECT_EQ (row["tooltip"].toString(),
                   utf8 (u8"Moonlight take\nNo audio output \u2014 check your audio settings"))
            << juce::JSON::toString (row);
    }
    d.keep ("06-history-460x420");

    ASSERT_TRUE (pressEscapeUntil (d, [] (const WindowView& w) { return !w.shows ("historyOverlay"); }));
    d.quit();
}

TEST (FailPathJourney, NoAudioOutputOnALowHistoryRowStaysAboveThePlayerInTheSmallestWindow)
{
    if (juce::File ("/dev/snd").exists())
        GTEST_SKIP() << "a sound card plays the row: there is no message to see";

    AppDriver d ("history-no-output-small");
    ASSERT_TRUE (d.ready());
    d.settled();

    for (const auto* title : {"Take four", "Take three", "Take two", "Take one"})
        makeConversion (d.hub, d.home, "ada@example.com", "pianozeph", title, false);

    makeFailedPreview (d.hub, "ada@example.com", "Broken take");
    ASSERT_TRUE (d.storeToken ("ada@example.com"));
    ASSERT_TRUE (d.launch()) << d.app->output();
    ASSERT_TRUE (d.waitFor ([] (const WindowView& w) { return (bool) w.snapshot["mainShown"]; })) << d.app->output();
    ASSERT_TRUE (resizeEditor (d, 460, 420));
    ASSERT_TRUE (openHistory (d));

    // The lowest row the list shows whole before the player opens (the one under it is cut by
    // the list's edge), played: its row says there is no output, above the player.
    const juce::String title ("Take three");
    {
        const auto w = d.view();
        ASSERT_GT ((int) historyRow (w, title)["y"], (int) historyRow (w, "Take two")["y"])
            << juce::JSON::toString (w.snapshot);
    }
    d.keep ("01-history-460x420");

    const auto noOutput = utf8 (u8"No audio output \u2014 check your audio settings");
    ASSERT_TRUE (d.clickUntil ([&] (const WindowView& w) { return rowChild (w, title, "Play"); },
                               [&] (const WindowView& w)
                               { return historyRow (w, title)["text"].toString().contains (noOutput); }))
        << juce::JSON::toString (d.view().snapshot);
    ASSERT_TRUE (d.waitFor ([] (const WindowView& w) { return w.shows ("historyOverlay/", "Close player"); }));
    pumpFor (600);

    for (const auto size : {juce::Point<int> (460, 420), juce::Point<int> (560, 540)})
    {
        const auto name = juce::String (size.x) + "x" + juce::String (size.y);
        ASSERT_TRUE (resizeEditor (d, size.x, size.y)) << name;
        pumpFor (600);
        const auto w = d.view();
        const auto message = w.painted (historyRow (w, title)["name"].toString(), "No audio output");
        const auto closePlayer = w.named ("historyOverlay/", "Close player")["name"].toString();
        const auto bar = w.named (closePlayer.upToLastOccurrenceOf ("/", false, false));
        ASSERT_FALSE (message.isVoid()) << name << ": " << juce::JSON::toString (w.snapshot);
        ASSERT_FALSE (bar.isVoid()) << name;
        EXPECT_LE ((int) message["y"] + (int) message["h"], (int) bar["y"])
            << name << ": " << juce::JSON::toString (message);
        d.keep ("02-no-output-" + name);
    }

    d.quit();
}

TEST (FailPathJourney, WrongPasswordInTheSmallestWindowThenReturnSignsIn)
{
    AppDriver d ("sign-in-failures");
    ASSERT_TRUE (d.ready());
    d.settled();
    ASSERT_TRUE (d.launch()) << d.app->output();
    ASSERT_TRUE (d.waitFor ([] (const WindowView& w) { return w.shows ("login/4"); }, 15000));
    ASSERT_TRUE (resizeEditor (d, 460, 420))
        << (int) d.view().snapshot["width"] << " x " << (int) d.view().snapshot["height"];

    // Return in the e-mail field moves on to the empty password; Return there names what is missing.
    const auto errorSays = [] (const juce::String& text)
    { return [text] (const WindowView& w) { return w.shows ("login/8", text); }; };
    ASSERT_TRUE (d.clickUntil ([] (const WindowView& w) { return w.named ("login/4"); },
                               [] (const WindowView&) { return true; }));
    d.key ("ctrl+a");
    d.type ("ada@example.com");
    ASSERT_TRUE (d.waitFor ([] (const WindowView& w) { return w.shows ("login/4", "ada@example.com"); }, 5000))
        << juce::JSON::toString (d.view().named ("login/4"));
    d.key ("Return");
    pumpFor (300);
    d.key ("Return");
    ASSERT_TRUE (d.waitFor (errorSays ("Enter your password"), 5000)) << juce::JSON::toString (d.view().snapshot);
    EXPECT_EQ (d.requestsTo ("/user-login"), 0);

    // A wrong password, sent with Return: the refusal is readable at 460 x 420.
    d.type ("wrong horse");
    d.key ("Return");
    ASSERT_TRUE (d.waitFor (errorSays ("Incorrect email or password"))) << juce::JSON::toString (d.view().snapshot);
    {
        const auto w = d.view();
        EXPECT_TRUE (readableInWindow (w, w.named ("login/8")));
        EXPECT_TRUE (readableInWindow (w, w.named ("login/", "Sign in")));
    }
    EXPECT_EQ (d.requestsTo ("/user-login"), 1);
    d.keep ("01-wrong-password-460x420");

    // The right one, with Return: the button says it is signing in until the answer comes.
    d.hub.fault ("POST", "/api/user-login", R"({"delayMs": 3000})");
    d.key ("ctrl+a");
    d.type ("correct horse");
    d.key ("Return");
    ASSERT_TRUE (
        d.waitFor ([] (const WindowView& w) { return w.shows ("login/", utf8 (u8"Signing in\u2026")); }, 2500));
    d.keep ("02-signing-in");
    ASSERT_TRUE (d.waitFor ([] (const WindowView& w) { return (bool) w.snapshot["mainShown"]; })) << d.app->output();
    d.keep ("03-signed-in");
    d.quit();
}

TEST (FailPathJourney, TheAccountMenuOpensInFrontOfTheUpdateBanner)
{
    AppDriver d ("banner-under-menu");
    ASSERT_TRUE (d.ready());
    d.settled();
    d.hub.setAppVersion (R"({"latest": "0.27.0"})");
    ASSERT_TRUE (d.storeToken ("ada@example.com"));
    ASSERT_TRUE (d.launch()) << d.app->output();
    ASSERT_TRUE (
        d.waitFor ([] (const WindowView& w) { return (bool) w.snapshot["mainShown"] && w.shows ("updateBanner"); }));
    ASSERT_TRUE (d.clickUntil ([] (const WindowView& w) { return w.named ("avatarButton"); },
                               [] (const WindowView& w) { return w.shows ("popupLayer/", "My transcriptions"); }));
    d.keep ("01-menu-over-banner");

    // On the screen, where the menu's panel and the banner's strip meet, the panel's fill shows.
    const auto w = d.view();
    const auto box = [] (const juce::var& c)
    { return juce::Rectangle<int> ((int) c["x"], (int) c["y"], (int) c["w"], (int) c["h"]); };
    // The panel holds the menu's items.
    const auto item = w.named ("popupLayer/", "My transcriptions")["name"].toString();
    const auto panel = box (w.named (item.upToLastOccurrenceOf ("/", false, false), {}));
    const auto overlap = panel.getIntersection (box (w.named ("updateBanner"))).reduced (4).withTrimmedRight (40);
    ASSERT_GT (overlap.getWidth() * overlap.getHeight(), 100) << juce::JSON::toString (w.snapshot);

    const auto shot = d.screens.getChildFile ("01-menu-over-banner.png");
    const auto image = juce::ImageFileFormat::loadFrom (shot);
    ASSERT_TRUE (image.isValid());
    const auto onScreen = overlap + juce::Point<int> ((int) w.snapshot["screenX"], (int) w.snapshot["screenY"]);
    int panelPixels = 0;

    for (int y = onScreen.getY(); y < onScreen.getBottom(); ++y)
        for (int x = onScreen.getX(); x < onScreen.getRight(); ++x)
            panelPixels += isNear (image.getPixelAt (x, y), cvn::popupBg, 2) ? 1 : 0;

    EXPECT_GT (panelPixels, overlap.getWidth() * overlap.getHeight() / 2);
    d.quit();
}

TEST (FailPathJourney, AServiceSignOutOnHistoryOrADownloadSaysWhyAndKeepsTheLoadedLink)
{
    AppDriver d ("service-sign-outs");
    ASSERT_TRUE (d.ready());
    d.settled();
    makeConversion (d.hub, d.home, "ada@example.com", "pianozeph", "Moonlight take", false);
    ASSERT_TRUE (d.storeToken ("ada@example.com"));
    ASSERT_TRUE (d.launch()) << d.app->output();
    ASSERT_TRUE (d.waitFor ([] (const WindowView& w) { return (bool) w.snapshot["mainShown"]; })) << d.app->output();

    const juce::String link ("https://www.youtube.com/watch?v=lhShortTune");
    ASSERT_TRUE (fetchLink (d, link));

    const auto reason = utf8 (u8"Session expired \u2014 please sign in again");
    const auto saysWhy = [&] (const WindowView& w) { return w.shows ("login/8", reason); };
    const auto openMenu = [&]
    {
        return d.clickUntil ([] (const WindowView& w) { return w.named ("avatarButton"); },
                             [] (const WindowView& w) { return w.shows ("popupLayer/", "My transcriptions"); });
    };
    const auto signInAgainKeepsTheLink = [&] (const juce::String& screen)
    {
        ASSERT_TRUE (submitSignIn (d, "ada@example.com", "correct horse",
                                   [] (const WindowView& w) { return (bool) w.snapshot["mainShown"]; }));
        ASSERT_TRUE (
            d.waitFor ([] (const WindowView& w) { return w.paints ("loadedCard", "Localhub Short Tune"); }, 10000))
            << juce::JSON::toString (d.view().snapshot);
        d.keep (screen);
    };

    // My transcriptions in the smallest window, on a token the service no longer takes.
    ASSERT_TRUE (resizeEditor (d, 460, 420));
    d.hub.fault ("GET", "/api/user-conversions", R"({"status": 401, "body": {"code": "UNAUTHORIZED"}})");
    ASSERT_TRUE (openMenu());
    ASSERT_TRUE (
        d.clickUntil ([] (const WindowView& w) { return w.named ("popupLayer/", "My transcriptions"); }, saysWhy))
        << juce::JSON::toString (d.view().snapshot);
    EXPECT_TRUE (readableInWindow (d.view(), d.view().named ("login/8")));
    d.keep ("01-history-sign-out-460x420");
    signInAgainKeepsTheLink ("02-link-kept-460x420");

    // A download from a result in the window's first size.
    ASSERT_TRUE (resizeEditor (d, 560, 540));
    ASSERT_TRUE (openMenu());
    ASSERT_TRUE (d.clickUntil ([] (const WindowView& w) { return w.named ("popupLayer/", "My transcriptions"); },
                               [] (const WindowView& w)
                               { return !rowChild (w, "Moonlight take", "Download").isVoid(); }));
    ASSERT_TRUE (d.clickUntil ([] (const WindowView& w) { return rowChild (w, "Moonlight take", "Download"); },
                               [] (const WindowView& w) { return w.shows ("formatMenu"); }));
    d.hub.fault ("GET", "/api/conversion/*/dl-signed-url", R"({"status": 401, "body": {"code": "UNAUTHORIZED"}})");
    const auto firstRow = [] (const WindowView& w)
    {
        const auto height = 56 * 4 + 40;
        return juce::Point<int> (((int) w.snapshot["width"] - 320) / 2 + 160,
                                 ((int) w.snapshot["height"] - height) / 2 + 33 + 28);
    };
    ASSERT_TRUE (d.clickAtUntil (firstRow, saysWhy)) << juce::JSON::toString (d.view().snapshot);
    EXPECT_TRUE (readableInWindow (d.view(), d.view().named ("login/8")));
    d.keep ("03-download-sign-out-560x540");
    signInAgainKeepsTheLink ("04-link-kept-560x540");
    d.quit();
}

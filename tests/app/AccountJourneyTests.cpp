// The account changing under a paid run, in the real standalone app under Xvfb against localhub:
// the service signs the user out while the run moves its data, and signing in again as the same
// account ends on that run's result for the one credit it took.

#include "tests/app/AppWindowDriver.h"
#include "tests/app/JourneySteps.h"

using namespace qvtest;

namespace
{
const auto expiredReason = juce::String::fromUTF8 (u8"Session expired \u2014 please sign in again");

// Wants the exact reason, so a sign-in screen that shows another text there does not count.
bool signInScreenSaysWhy (const WindowView& w) { return w.shows ("login/8", expiredReason); }

// All three must hold in the same snapshot, so a "done" state whose result panels are not up yet
// keeps the wait going.
bool resultShown (const WindowView& w)
{
    return w.state() == "done" && w.shows ("pianoRoll") && w.shows ("dragOutCard");
}
} // namespace

// Holds the upload open, waits until the credit is gone, then lets an unrelated request fail with
// 401 to force the sign-out in the middle of the run. After the second sign-in nothing is clicked
// to start a run, so the result that appears has to come from the first one.
TEST (AccountJourney, A401WhileAPaidRunUploadsEndsOnItsResultForOneCredit)
{
    AppDriver d ("paid-run-sign-out");
    ASSERT_TRUE (d.ready());
    // Settings and token are written before launch, because the app restores its session from them
    // as it starts.
    d.settled();
    ASSERT_TRUE (d.storeToken ("ada@example.com"));
    ASSERT_TRUE (d.launch()) << d.app->output();
    ASSERT_TRUE (d.waitFor ([] (const WindowView& w) { return (bool) w.snapshot["mainShown"] && w.shows ("dropZone"); }));

    const auto take = writeToneWav (d.home.tempDir().getChildFile ("Evening take.wav"),
                                    {{440.0, 0.6}, {523.25, 0.6}, {659.25, 0.6}});
    ASSERT_TRUE (chooseRecording (d, take)) << juce::JSON::toString (d.view().snapshot);

    // The storage holds the upload; the service has taken the credit with the conversion.
    d.hub.fault ("PUT", "/storage/*", R"({"delayMs": 10000})");
    // named() compares the whole text, so find() is used to match only how the button's label
    // begins.
    const auto fullButton = [] (const WindowView& w)
    {
        return w.find ([] (const juce::String& n, const juce::String& t)
                       { return n.startsWith ("footer/") && t.startsWith ("Transcribe the full track"); });
    };
    // The delayed PUT keeps the state at "uploading" long enough for the polled snapshots to catch
    // it.
    ASSERT_TRUE (d.clickUntil (fullButton, [] (const WindowView& w) { return w.state() == "uploading"; }))
        << juce::JSON::toString (d.view().snapshot);
    // The sign-out must hit a run that is already paid for, so the test goes on only once the
    // hub's balance has dropped.
    ASSERT_TRUE (pumpUntil ([&] { return d.hub.credits ("ada@example.com") == 99; }));

    // My transcriptions meets HTTP 401 once while the audio goes up.
    d.hub.fault ("GET", "/api/user-conversions", R"({"status": 401, "body": {"code": "UNAUTHORIZED"}})");
    ASSERT_TRUE (d.clickUntil ([] (const WindowView& w) { return w.named ("avatarButton"); },
                               [] (const WindowView& w) { return w.shows ("popupLayer/", "My transcriptions"); }));
    ASSERT_TRUE (d.clickUntil ([] (const WindowView& w) { return w.named ("popupLayer/", "My transcriptions"); },
                               signInScreenSaysWhy))
        << juce::JSON::toString (d.view().snapshot);
    d.keep ("01-signed-out-during-the-upload");

    ASSERT_TRUE (submitSignIn (d, "ada@example.com", "correct horse",
                               [] (const WindowView& w) { return (bool) w.snapshot["mainShown"]; }));
    // The long timeout covers what is left of the held upload as well as the conversion itself.
    ASSERT_TRUE (d.waitFor (resultShown, 90000)) << juce::JSON::toString (d.view().snapshot);
    EXPECT_EQ (d.view().snapshot["resultTitle"].toString().isNotEmpty(), true);
    d.keep ("02-the-paid-result");

    // The balance is unchanged since the upload, so signing in again took no second credit. The
    // request count also catches a run that was created twice without showing in the balance.
    EXPECT_EQ (d.hub.credits ("ada@example.com"), 99);
    EXPECT_EQ (d.requestsTo ("/conversion-app-create"), 1);
    d.quit();
}

// The token is revoked at the hub while the app still holds it, so the Fetch click is what brings
// up the sign-in screen. The link must then outlast that screen and be fetched without being typed
// again.
TEST (AccountJourney, AYoutubeLookupOnAnExpiredSignInAsksToSignInAndKeepsTheLink)
{
    AppDriver d ("youtube-lookup-sign-out");
    ASSERT_TRUE (d.ready());
    d.settled();
    ASSERT_TRUE (d.storeToken ("ada@example.com"));
    ASSERT_TRUE (d.launch()) << d.app->output();
    ASSERT_TRUE (d.waitFor ([] (const WindowView& w) { return (bool) w.snapshot["mainShown"]; }));

    // Revoked only after the main screen shows, so that the app still starts signed in.
    d.hub.control ("POST", "/__localhub/tokens/revoke", R"({"email": "ada@example.com"})");
    // The id "lhShortTune" has the eleven characters that a video id needs.
    const juce::String link ("https://www.youtube.com/watch?v=lhShortTune");
    ASSERT_TRUE (d.clickUntil ([] (const WindowView& w) { return w.named ("inputModeRow/", "YouTube link"); },
                               [] (const WindowView& w) { return w.shows ("youtubeInput"); }));

    // Keys can get lost on a loaded machine. Each try selects the whole field first, so new typing
    // replaces a partial link instead of adding to it; the loop condition checks the outcome,
    // which is why the result of waitFor is not used.
    for (int attempt = 0; attempt < 3 && !d.view().shows ("youtubeInput/", link); ++attempt)
    {
        d.click ("youtubeInput/0");
        d.key ("ctrl+a");
        d.type (link);
        d.waitFor ([&] (const WindowView& w) { return w.shows ("youtubeInput/", link); }, 3000);
    }

    ASSERT_TRUE (d.clickUntil ([] (const WindowView& w) { return w.named ("youtubeInput/", "Fetch"); },
                               signInScreenSaysWhy))
        << juce::JSON::toString (d.view().snapshot);
    d.keep ("01-lookup-signed-out");

    ASSERT_TRUE (submitSignIn (d, "ada@example.com", "correct horse",
                               [] (const WindowView& w) { return (bool) w.snapshot["mainShown"]; }));
    ASSERT_TRUE (d.waitFor ([&] (const WindowView& w) { return w.shows ("youtubeInput/", link); }, 10000))
        << juce::JSON::toString (d.view().snapshot);
    // paints() looks at text the component draws itself, which shows() would not find.
    EXPECT_FALSE (d.view().paints ("youtubeInput", "Please sign in first."));

    // The same button now has to lead to a loaded card, which shows that the kept link works with
    // the new sign-in.
    ASSERT_TRUE (d.clickUntil ([] (const WindowView& w) { return w.named ("youtubeInput/", "Fetch"); },
                               [] (const WindowView& w) { return w.shows ("loadedCard"); }));
    d.keep ("02-link-fetched-after-signing-in");
    d.quit();
}

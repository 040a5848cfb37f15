// The first runs of the real standalone app under Xvfb against localhub: the tour and the terms
// on a first start, then the e-mail and browser sign-ins and the session a relaunch restores.
// The window's snapshot, config.json, the log, the keyring and localhub's journal are the
// oracles; screenshots of each step are kept under journey-screens/ for people.

#include "tests/app/JourneySteps.h"

using namespace qvtest;

namespace
{
juce::var configOf (const AppDriver& d)
{
    return juce::JSON::parse (d.home.configDir().getChildFile ("Quavrel/config.json"));
}

bool signInScreen (const WindowView& w)
{
    return w.shows ("login/", "Sign in") && w.shows ("login/", "Sign in with browser") &&
           !(bool) w.snapshot["mainShown"];
}

bool mainScreen (const WindowView& w)
{
    return (bool) w.snapshot["mainShown"] && w.shows ("dropZone") && !w.shows ("login");
}

} // namespace

TEST (FirstRunJourney, OnboardingThenTermsBeforeTheFirstRun)
{
    AppDriver d ("first-start");
    ASSERT_TRUE (d.ready());

    // No settings at all: the tour shows over the sign-in screen.
    ASSERT_TRUE (d.launch()) << d.app->output();
    ASSERT_TRUE (
        d.waitFor ([] (const WindowView& w) { return w.shows ("onboarding/", "Get started") && signInScreen (w); }))
        << d.app->output();
    {
        const auto w = d.view();
        EXPECT_TRUE (w.shows ("login/", "Sign in to transcribe"));
        EXPECT_FALSE (w.shows ("termsGate"));
    }
    d.keep ("01-onboarding");

    // One version check per start, with or without a sign-in.
    ASSERT_TRUE (pumpUntil ([&] { return d.requestsTo ("/api/desktop/app-version") >= 1; }, 10000));
    pumpFor (500);
    EXPECT_EQ (d.requestsTo ("/api/desktop/app-version"), 1) << d.home.logLines().joinIntoString ("\n");

    ASSERT_TRUE (d.clickUntil ([] (const WindowView& w) { return w.named ("onboarding/", "Get started"); },
                               [] (const WindowView& w) { return !w.shows ("onboarding"); }));
    EXPECT_TRUE (signInScreen (d.view()));
    EXPECT_TRUE ((bool) configOf (d)["onboardingSeen"]);
    EXPECT_FALSE ((bool) configOf (d)["termsAccepted"]);
    d.keep ("02-sign-in");
    d.quit();

    // Seen once is enough; signed in before, the main screen shows without the tour.
    ASSERT_TRUE (d.storeToken ("ada@example.com"));
    ASSERT_TRUE (d.launch()) << d.app->output();
    ASSERT_TRUE (d.waitFor (mainScreen)) << d.app->output();
    pumpFor (600);
    EXPECT_FALSE (d.view().shows ("onboarding"));
    d.keep ("03-main-no-tour");

    // The first run asks for the terms: "Agree" waits for the tick, and nothing is sent before it.
    const auto audio = writeToneWav (d.home.home().getChildFile ("Morning song.wav"), {{262.0, 0.5}, {392.0, 0.5}});
    ASSERT_TRUE (chooseRecording (d, audio)) << d.home.logLines().joinIntoString ("\n");
    d.hub.clearJournal();
    ASSERT_TRUE (d.clickUntil (previewButton, [] (const WindowView& w) { return w.shows ("termsGate/", "Agree"); }));
    EXPECT_FALSE ((bool) d.view().named ("termsGate/", "Agree")["enabled"]);
    d.keep ("04-terms");

    // The tick box is the gate's first child.
    ASSERT_TRUE (d.clickUntil ([] (const WindowView& w) { return w.named ("termsGate/0"); },
                               [] (const WindowView& w) { return (bool) w.named ("termsGate/", "Agree")["enabled"]; }));
    d.keep ("05-terms-ticked");
    EXPECT_EQ (d.requestsTo ("/api/conversion-app-create"), 0);

    ASSERT_TRUE (d.clickUntil ([] (const WindowView& w) { return w.named ("termsGate/", "Agree"); },
                               [] (const WindowView& w) { return !w.shows ("termsGate"); }));
    EXPECT_TRUE ((bool) configOf (d)["termsAccepted"]);
    EXPECT_TRUE ((bool) configOf (d)["onboardingSeen"]);

    // The run the gate held back goes on by itself.
    ASSERT_TRUE (d.waitFor (
        [] (const WindowView& w) { return w.shows ("progressScreen") || w.state() == "previewReady"; }, 15000));
    EXPECT_TRUE (pumpUntil ([&] { return d.requestsTo ("/api/conversion-app-create") == 1; }, 10000));
    d.keep ("06-preview-started");
    d.quit();
}

TEST (FirstRunJourney, EmailAndBrowserSignInAndTheRestoredSession)
{
    AppDriver d ("sign-in");
    ASSERT_TRUE (d.ready());
    d.settled();

    ASSERT_TRUE (d.launch()) << d.app->output();
    ASSERT_TRUE (d.waitFor (signInScreen)) << d.app->output();
    d.keep ("01-sign-in");

    // A wrong password: the form says so and nothing is stored.
    ASSERT_TRUE (submitSignIn (d, "ada@example.com", "wrong horse",
                               [] (const WindowView& w) { return w.shows ("login/", "Incorrect email or password"); }));
    EXPECT_TRUE (signInScreen (d.view()));
    EXPECT_TRUE (KeyringSession::lookupToken (QV_KEYCHAIN_SERVICE).isEmpty());
    d.keep ("02-wrong-password");

    // The right one: the main screen, the account's e-mail and entitlement asked once each.
    d.hub.clearJournal();
    ASSERT_TRUE (submitSignIn (d, "ada@example.com", "correct horse", mainScreen))
        << d.home.logLines().joinIntoString ("\n");
    ASSERT_TRUE (
        d.waitFor ([] (const WindowView& w) { return w.shows ("creditsPill") && w.shows ("avatarButton"); }, 15000));
    pumpFor (600);
    EXPECT_EQ (d.requestsTo ("/api/user-login"), 1);
    EXPECT_EQ (d.requestsTo ("/api/user-find-one"), 1);
    EXPECT_EQ (d.requestsTo ("/api/desktop/entitlement"), 1);
    EXPECT_FALSE (d.view().shows ("login"));
    EXPECT_TRUE (pumpUntil ([] { return KeyringSession::lookupToken (QV_KEYCHAIN_SERVICE).isNotEmpty(); }, 10000));
    EXPECT_EQ (d.home.countLogLines ("auth: login ok (account usr0001)"), 1);
    d.keep ("03-main");
    d.quit();

    // A relaunch goes straight to the main screen without a sign-in.
    d.hub.clearJournal();
    ASSERT_TRUE (d.launch()) << d.app->output();
    ASSERT_TRUE (d.waitFor (mainScreen, 15000)) << d.app->output();
    EXPECT_GE (d.home.countLogLines ("auth: session restored (account usr0001)"), 1);
    EXPECT_EQ (d.requestsTo ("/api/user-login"), 0);
    d.keep ("04-restored");

    // Signed out, the browser way: the page opens with the request's id and the form waits.
    ASSERT_TRUE (d.clickUntil ([] (const WindowView& w) { return w.named ("avatarButton"); },
                               [] (const WindowView& w) { return w.shows ("popupLayer/", "Log out"); }));
    ASSERT_TRUE (d.clickUntil ([] (const WindowView& w) { return w.named ("popupLayer/", "Log out"); }, signInScreen));
    const auto waiting = juce::String::fromUTF8 (u8"Waiting for your browser\u2026");
    ASSERT_TRUE (d.clickUntil ([] (const WindowView& w) { return w.named ("login/", "Sign in with browser"); },
                               [&] (const WindowView& w)
                               { return w.shows ("login/", waiting) && w.shows ("login/", "Cancel"); }));
    d.keep ("05-waiting-for-browser");

    juce::StringArray pending;
    ASSERT_TRUE (pumpUntil ([&] { return (pending = d.hub.pendingBrowserSignIns()).size() == 1; }, 10000));
    ASSERT_TRUE (pumpUntil ([&] { return d.pages().size() == 1; }, 10000));
    EXPECT_EQ (d.pages()[0], d.hub.hubUrl() + "/api/desktop-auth/page?rid=" + pending[0]);

    // The account approved in the browser is the one signed in, and it stays so on the next start.
    ASSERT_TRUE (d.hub.approveBrowserSignIn (pending[0], "bob@example.com"));
    ASSERT_TRUE (d.waitFor (mainScreen, 20000)) << d.home.logLines().joinIntoString ("\n");
    EXPECT_EQ (d.home.countLogLines ("auth: browser sign-in ok"), 1);
    d.keep ("06-browser-signed-in");
    d.quit();

    ASSERT_TRUE (d.launch()) << d.app->output();
    ASSERT_TRUE (d.waitFor (mainScreen, 15000)) << d.app->output();
    EXPECT_GE (d.home.countLogLines ("auth: session restored (account usr0002)"), 1);
    d.keep ("07-restored-browser-account");
    d.quit();
}

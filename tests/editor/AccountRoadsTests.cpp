// Every road by which the signed-in account changes, with or without a window, against localhub:
// a paid result is never lost, never paid twice and never shown to another account.
#include "tests/editor/WindowFixture.h"

using namespace qvtest;

namespace
{
using State = qv::TranscriptionSession::State;

// The dash is not ASCII, so the text has to be decoded as UTF-8 to compare equal to the label.
const auto expiredReason = juce::String::fromUTF8 (u8"Session expired \u2014 please sign in again");

// Gives the tests their steps: a paid run, a forced sign-out, and sign-ins through the browser,
// the window or the keyring. Steps that use the editor need an open window; the browser and
// keyring ones work without it.
class AccountRoads : public WindowFixture
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test waits on a hub
        // that is not there.
        ASSERT_TRUE (hub.isRunning());
        auto piano = processor->getOptions();
        piano.appName = "pianozeph";
        processor->setOptions (piano);
        take = writeToneWav (home.tempDir().getChildFile ("take.wav"), {{440.0, 0.5}, {523.25, 0.5}});
    }

    // Looked up through the processor at each call, so it still names the right session after a
    // test has replaced the processor.
    qv::TranscriptionSession& session() { return processor->session; }

    QuavrelEditor& openWindow()
    {
        auto& window = open();
        processor->session.pollIntervalMs = 40;
        // Lets the window settle which account it shows before a test looks at its widgets.
        pumpUntil ([&] { return !window.accountPending; });
        return window;
    }

    // The last argument chooses the kind of run: false asks for the full, paid result, true for a
    // preview that ends in previewReady.
    void startPaidRun() { session().start (take, "Evening take", processor->getOptions(), false); }

    void finishPaidRun()
    {
        startPaidRun();
        ASSERT_TRUE (pumpUntil ([&] { return session().state == State::done; }, 30000)) << session().statusMessage;
    }

    /** A side request of the open window meets HTTP 401: the service signs the user out. */
    void refuseASideRequest()
    {
        hub.fault ("GET", "/api/desktop/entitlement", R"({"status": 401, "body": {"code": "UNAUTHORIZED"}})");
        // Needs an open window. The fault is armed first, so this request is the one that meets
        // it.
        editor->refreshEntitlement();
        ASSERT_TRUE (pumpUntil ([&] { return signedOut(); }));
        EXPECT_EQ (editor->login.errorLabel.getText(), expiredReason);
    }

    /** The browser sign-in of that account, approved on the hub, as when it outlives its window. */
    void signInByBrowser (const juce::String& email)
    {
        auto& auth = processor->auth;
        auth.launchBrowser = false;
        auth.pollIntervalMs = 50;
        auth.beginBrowserSignIn (nullptr);
        // The approval names the request by its id, so it has to wait until the sign-in has
        // received one.
        ASSERT_TRUE (pumpUntil ([&] { return auth.requestId.isNotEmpty(); }));
        ASSERT_TRUE (hub.approveBrowserSignIn (auth.requestId, email));
        ASSERT_TRUE (pumpUntil ([&] { return auth.signedIn; }));
    }

    /** The window signed in as that account, as its sign-in screen does. */
    void signInAtTheWindow (const juce::String& email)
    {
        // The token goes in before the window is told, because handleSignedIn works for the
        // account the processor then holds.
        processor->auth.applyToken (hub.tokenFor (email));
        editor->handleSignedIn();
    }

    void storeTokenInTheKeyring (const juce::String& token)
    {
        // Stores the bytes of the token alone; the count leaves out the terminating null.
        ASSERT_TRUE (KeyringSession::storeRawToken (QV_KEYCHAIN_SERVICE,
                                                    juce::MemoryBlock (token.toRawUTF8(), token.getNumBytesAsUTF8())));
    }

    /** Nothing of the run shows and nothing of it can be dragged out or downloaded. */
    void expectNothingOfTheRun (const QuavrelEditor& window)
    {
        EXPECT_EQ (session().state, State::idle);
        EXPECT_TRUE (session().title.isEmpty());
        EXPECT_TRUE (session().conversionId.isEmpty());
        EXPECT_TRUE (session().fullMidiPath.isEmpty());
        EXPECT_FALSE (window.pianoRoll.isVisible());
        EXPECT_FALSE (window.transportBar.isVisible());
        EXPECT_FALSE (window.resultTitleRow.isVisible());
        EXPECT_FALSE (window.dragOutCard.isVisible());
    }

    // Counts from the last clearJournal, so what a test clears, and when, decides what the number
    // means.
    int requestsTo (const juce::String& pathEnd) const { return requestsEndingWith (pathEnd).size(); }

    /** The hub holds such a request and has not answered it yet. */
    bool requestStillOpen (const juce::String& method, const juce::String& pathStart) const
    {
        // A status of 0 marks an entry without an answer. The method has to match as well, since
        // uploads and downloads share the /storage/ prefix.
        const auto entries = hub.journal();

        for (int i = 0; i < entries.size(); ++i)
            if (entries[i]["method"].toString() == method && entries[i]["path"].toString().startsWith (pathStart)
                && (int) entries[i]["status"] == 0)
                return true;

        return false;
    }

    juce::File take;
};
} // namespace

TEST_F (AccountRoads, ASignInWithNoWindowOpenFollowsTheSameAccountsPaidRun)
{
    // The token is revoked while the service works on a paid run; the run ends by the expiry.
    hub.fault ("GET", "/api/conversion/*",
               R"({"status": 200, "body": {"conversion": {"status": "processing"}}, "times": -1})");
    openSignedIn();
    processor->session.pollIntervalMs = 40;
    startPaidRun();
    ASSERT_TRUE (pumpUntil ([&] { return session().state == State::processing; }));
    const auto id = session().conversionId;
    hub.control ("POST", "/__localhub/tokens/revoke", R"({"email": "ada@example.com"})");
    // Cleared only after the revocation. The other way round, a poll could see the run finished
    // before the token expired; with the fault left in place, polls would go on getting 200 and
    // never meet the 401.
    hub.clearFaults();
    ASSERT_TRUE (pumpUntil ([&] { return signedOut(); }));
    // Read after the run was charged, so the equal balance at the end proves that following the
    // run cost nothing more.
    const auto credits = hub.credits ("ada@example.com");

    // The window is closed; the browser sign-in it began is approved afterwards.
    editor.reset();
    // No window exists to call handleSignedIn, so the run has to be taken up from the sign-in
    // itself.
    signInByBrowser ("ada@example.com");
    ASSERT_TRUE (pumpUntil ([&] { return session().state == State::done; }, 30000)) << session().statusMessage;
    EXPECT_EQ (session().conversionId, id);

    auto& window = openWindow();
    EXPECT_TRUE (window.mainShown);
    EXPECT_TRUE (window.pianoRoll.isVisible());
    EXPECT_TRUE (window.dragOutCard.isVisible());
    EXPECT_FALSE (window.errorScreen.isVisible());
    // The journal was not cleared in this test, so the single creation is the original one.
    EXPECT_EQ (requestsTo ("/conversion-app-create"), 1);
    EXPECT_EQ (hub.credits ("ada@example.com"), credits);
}

TEST_F (AccountRoads, AnotherAccountByAnyRoadSeesNothingOfTheResult)
{
    struct Case
    {
        const char* name;
        bool forcedSignOutFirst;
        std::function<void()> signInElsewhere; // with the window closed
        // Rows that leave this out get true; only the token naming no account sets it to false.
        bool serviceTakesTheToken = true;
    };

    const Case cases[] = {
        {"browser sign-in after a 401", true, [this] { signInByBrowser ("bob@example.com"); }},
        {"keyring token after a 401", true,
         [this] { storeTokenInTheKeyring (hub.tokenFor ("bob@example.com")); }},
        {"keyring token replaced while signed in", false,
         [this] { storeTokenInTheKeyring (hub.tokenFor ("bob@example.com")); }},
        // Counts as another account; the service then refuses it and signs out.
        {"keyring token naming no account", false, [this] { storeTokenInTheKeyring ("x.e30.y"); }, false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        hub.clearFaults();
        openSignedIn();
        processor->session.pollIntervalMs = 40;
        finishPaidRun();
        // Kept here because the session's own id must be empty by the time the requests are
        // checked.
        const auto id = session().conversionId;

        if (c.forcedSignOutFirst)
        {
            refuseASideRequest();
            // Waits until Ada's token is gone, so that its removal cannot touch the token stored
            // next.
            ASSERT_TRUE (pumpUntil ([] { return KeyringSession::lookupToken (QV_KEYCHAIN_SERVICE).isEmpty(); }));
        }

        editor.reset();
        c.signInElsewhere();
        // The finished run made requests about this conversion itself. Clearing them leaves only
        // those made after the change of account.
        hub.clearJournal();

        auto& window = openWindow();
        // Any id other than usr0001 ends the wait, so it serves both Bob's token and the one the
        // service refuses.
        ASSERT_TRUE (pumpUntil ([&] { return processor->api.accountId() != "usr0001"; }));
        // Gives a stray request or a late repaint time to show up before the checks that nothing
        // happened.
        pumpFor (200);

        if (c.serviceTakesTheToken)
        {
            EXPECT_TRUE (processor->auth.signedIn);
            EXPECT_TRUE (window.mainShown);
        }

        expectNothingOfTheRun (window);
        EXPECT_TRUE (requestsEndingWith ("/conversion/" + id).isEmpty());
        EXPECT_TRUE (requestsEndingWith ("/dl-signed-url").isEmpty());

        editor.reset();
        // Ends the case signed out, so the next one starts from its own sign-in.
        processor->auth.signOut();
    }
}

TEST_F (AccountRoads, A401OnASideRequestLeavesAPaidRunThatWasMovingDataToItsAccount)
{
    struct Case
    {
        const char* name;
        bool unlock;
        const char* method;
        const char* path;
        const char* fault;
    };

    // The delays keep the transfer or unlock open long enough for the 401 and the sign-out to fall
    // inside it.
    const Case cases[] = {
        {"storage upload held", false, "PUT", "/storage/*", R"({"delayMs": 4000})"},
        {"storage download held", false, "GET", "/storage/*", R"({"delayMs": 4000})"},
        {"unlock held", true, "POST", "/api/conversion/*/reconvert-full", R"({"delayMs": 3000})"},
    };

    auto& window = openSignedIn();
    processor->session.pollIntervalMs = 40;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        hub.clearFaults();
        // Read before the preview as well, so the final difference of 1 also shows that the
        // preview cost nothing.
        const auto credits = hub.credits ("ada@example.com");

        if (c.unlock)
        {
            session().start (take, "Evening take", processor->getOptions(), true);
            ASSERT_TRUE (pumpUntil ([&] { return session().state == State::previewReady; }));
        }

        // Drops the preview's entries: its creation must not count below, where an unlock expects
        // 0 creations and 1 reconvert-full.
        hub.clearJournal();
        hub.fault (c.method, c.path, c.fault);

        if (c.unlock)
            session().requestFull();
        else
            startPaidRun();

        const auto held = juce::String (c.path).upToFirstOccurrenceOf ("*", false, false);
        // The 401 is provoked only once the hub holds the request; earlier, the run would not yet
        // be moving data.
        ASSERT_TRUE (pumpUntil ([&] { return requestStillOpen (c.method, held); }));

        // My transcriptions meets HTTP 401 once while the run moves its data.
        hub.fault ("GET", "/api/user-conversions", R"({"status": 401, "body": {"code": "UNAUTHORIZED"}})");
        window.openMyTranscriptions();
        ASSERT_TRUE (pumpUntil ([&] { return signedOut(); }));
        EXPECT_EQ (window.login.errorLabel.getText(), expiredReason);

        signInAtTheWindow ("ada@example.com");
        ASSERT_TRUE (pumpUntil ([&] { return session().state == State::done; }, 30000)) << session().statusMessage;
        EXPECT_TRUE (window.pianoRoll.isVisible());
        EXPECT_EQ (requestsTo ("/conversion-app-create"), c.unlock ? 0 : 1);
        EXPECT_EQ (requestsTo ("/reconvert-full"), c.unlock ? 1 : 0);
        // One credit in total, whether the run carried on or had to repeat its transfer after the
        // new sign-in.
        EXPECT_EQ (hub.credits ("ada@example.com"), credits - 1);
    }
}

TEST_F (AccountRoads, AYoutubeLookupMeeting401SignsOutAndKeepsTheLink)
{
    const juce::String link ("https://www.youtube.com/watch?v=lhShortTune");
    auto& window = openSignedIn();
    auto& input = window.youtubeInput;
    input.linkField.setText (link, false);
    // Revokes the token itself instead of arming a fault, so lookups stay refused until a new
    // token is applied.
    hub.control ("POST", "/__localhub/tokens/revoke", R"({"email": "ada@example.com"})");

    window.fetchYoutube ("lhShortTune", link);
    ASSERT_TRUE (pumpUntil ([&] { return signedOut(); }));
    EXPECT_TRUE (window.login.isVisible());
    EXPECT_EQ (window.login.errorLabel.getText(), expiredReason);

    signInAtTheWindow ("ada@example.com");
    EXPECT_TRUE (window.mainShown);
    EXPECT_EQ (input.linkField.getText(), link);
    // The refused lookup must not leave its error beside the link once the user is back.
    EXPECT_TRUE (input.message.isEmpty());

    // The same link now loads, which shows the failed lookup left nothing that blocks another.
    window.fetchYoutube ("lhShortTune", link);
    ASSERT_TRUE (pumpUntil ([&] { return processor->pendingInput.hasPending; }));
    EXPECT_EQ (processor->pendingInput.pending.source, qv::PendingInput::Source::youtubeLink);
}

TEST_F (AccountRoads, APaidRunCutAtItsTriggerIsTakenUpAfterTheProcessorIsMadeAgain)
{
    for (const auto otherAccountBetween : {false, true})
    {
        SCOPED_TRACE (otherAccountBetween ? "another account signed in and out between" : "straight");
        hub.clearFaults();
        // The 401 hits the trigger, after the conversion was created and charged, as the balance
        // check below confirms. The run is paid for but not started.
        hub.fault ("POST", "/api/modal/audio-conversion", R"({"status": 401, "body": {"code": "UNAUTHORIZED"}})");
        // Read anew in each pass, since each pass spends one credit of its own.
        const auto credits = hub.credits ("ada@example.com");

        openSignedIn();
        processor->session.pollIntervalMs = 40;
        startPaidRun();
        ASSERT_TRUE (pumpUntil ([&] { return signedOut(); }));
        EXPECT_EQ (hub.credits ("ada@example.com"), credits - 1);

        // The host reloads the plug-in.
        editor.reset();
        // The new processor shares no memory with the old one, so the run can only come back from
        // what was kept outside it. The editor goes first because it must not outlive its
        // processor.
        processor = std::make_unique<QuavrelProcessor>();
        processor->auth.setUrlLauncher (&launcher);
        // From here a creation would mean that the run was started again instead of taken up.
        hub.clearJournal();

        if (otherAccountBetween)
        {
            // Bob must see an idle session, and his coming and going must not use up or drop what
            // was kept for Ada.
            processor->auth.applyToken (hub.tokenFor ("bob@example.com"));
            EXPECT_EQ (session().state, State::idle);
            processor->auth.signOut();
        }

        processor->auth.applyToken (hub.tokenFor ("ada@example.com"));
        // The interval set earlier went with the old processor's session.
        processor->session.pollIntervalMs = 40;
        ASSERT_TRUE (pumpUntil ([&] { return session().state == State::done; }, 30000)) << session().statusMessage;
        // The title was given only to the first processor, so it has to return with the run.
        EXPECT_EQ (session().title, "Evening take");
        EXPECT_EQ (requestsTo ("/conversion-app-create"), 0);
        EXPECT_EQ (hub.credits ("ada@example.com"), credits - 1);

        // Opened only after the run is done: the result is completed without a window, and the new
        // window must still show it.
        auto& window = openWindow();
        EXPECT_TRUE (window.pianoRoll.isVisible());
        editor.reset();
        processor->auth.signOut();
    }
}

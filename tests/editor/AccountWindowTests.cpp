// Account side of the window against localhub: entitlement, e-mail, sign-in and sign-out, pages.
#include "tests/editor/WindowFixture.h"

using namespace qvtest;

namespace
{
class AccountWindow : public WindowFixture
{
protected:
    void SetUp() override { ASSERT_TRUE (hub.isRunning()); }

    int requestsTo (const juce::String& pathEnd) const { return requestsEndingWith (pathEnd).size(); }

    /** Picks the piano and opens a window signed in as Ada, its session polling often enough for a
        run to end within a test; returns a take to run. */
    juce::File openForAPianoRun()
    {
        auto piano = processor->getOptions();
        piano.appName = "pianozeph";
        processor->setOptions (piano);
        openSignedIn();
        processor->session.pollIntervalMs = 40;
        return writeToneWav (home.tempDir().getChildFile ("take.wav"), {{440.0, 0.5}, {523.25, 0.5}});
    }

    /** That account signs in at the open window, as the sign-in screen would. */
    void signInAs (const juce::String& email)
    {
        processor->auth.applyToken (hub.tokenFor (email));
        editor->handleSignedIn();
    }
};
} // namespace

TEST_F (AccountWindow, EntitlementReachesTheHeaderMenuAndPanel)
{
    hub.setAccountFields ("bob@example.com", R"({"credits": 5, "offerCredits": 0, "purchasedCredits": 2,
                                                 "coverage": ["pianozeph"], "creditsResetAt": 1772668800})");
    auto& window = openSignedIn ("bob@example.com");
    window.configPanel.picker.selected = 1; // Piano
    window.mainShown = true;

    window.refreshEntitlement();
    ASSERT_TRUE (pumpUntil ([&] { return window.entitlementKnown; }));
    EXPECT_EQ (window.spendableCredits, 7);
    EXPECT_EQ (window.configPanel.uncoveredApps.size(), 10);
    EXPECT_FALSE (window.configPanel.uncoveredApps.contains ("pianozeph"));
    EXPECT_EQ (window.creditsPill.text, "7 credits");
    EXPECT_EQ (window.creditsPill.planScope, "Piano only");
    EXPECT_TRUE (window.creditsPill.isVisible());
    EXPECT_EQ (window.accountMenu.planLabel, "Piano plan");
    EXPECT_TRUE (window.accountMenu.renewalText.startsWith ("Credits renew on Mar"));
    EXPECT_FALSE (window.upgradeLink.isVisible());

    // The guitar takes only the purchased credits; the pill still counts them all.
    window.configPanel.picker.selected = 2;
    window.applySpendable();
    EXPECT_EQ (window.spendableCredits, 2);
    EXPECT_EQ (window.creditsPill.text, "7 credits");

    ASSERT_TRUE (pumpUntil ([&] { return processor->accountEmail.isNotEmpty(); }));
    EXPECT_EQ (window.avatarButton.initial, "B");
    EXPECT_EQ (window.accountMenu.email, "bob@example.com");

    // A plan of nothing with no offer: the free account, with the upgrade link on the main screen.
    hub.setAccountFields ("bob@example.com", R"({"credits": 0, "purchasedCredits": 0, "coverage": []})");
    window.refreshEntitlement();
    ASSERT_TRUE (pumpUntil ([&] { return window.accountMenu.planLabel == "Free account"; }));
    EXPECT_TRUE (window.upgradeLink.isVisible());
    EXPECT_EQ (window.creditsPill.text, "0 credits");

    // An answer that is neither ok, 401 nor 404 changes nothing.
    hub.fault ("GET", "/api/desktop/entitlement", R"({"status": 503})");
    window.refreshEntitlement();
    pumpUntil ([&] { return requestsTo ("/entitlement") == 4; }, 5000);
    pumpFor (200);
    EXPECT_EQ (window.accountMenu.planLabel, "Free account");
}

TEST_F (AccountWindow, WithoutAnEntitlementEndpointThePlainBalanceCounts)
{
    hub.fault ("GET", "/api/desktop/entitlement", R"({"status": 404, "times": -1})");
    auto& window = openSignedIn();
    window.mainShown = true;

    window.refreshEntitlement();
    ASSERT_TRUE (pumpUntil ([&] { return window.entitlementKnown; }));
    EXPECT_EQ (window.entitlement.httpStatus, 404);
    EXPECT_TRUE (window.entitlement.coversAllApps);
    EXPECT_EQ (window.creditsPill.text, "100 credits");
    EXPECT_EQ (window.accountMenu.planLabel, "All instruments plan");
}

TEST_F (AccountWindow, AnswersForAnEarlierAccountAreDropped)
{
    auto& window = openSignedIn();
    pumpUntil ([&] { return window.entitlementKnown && processor->accountEmail.isNotEmpty(); });

    // The sign-in screen comes and goes while the answer is on its way, with no cancel between
    // (as for an answer already posted when one ran): only the generation can drop it.
    hub.setAccountFields ("ada@example.com", R"({"credits": 42})");
    hub.fault ("GET", "/api/desktop/entitlement", R"({"delayMs": 700})");
    window.refreshEntitlement();
    window.showLogin();
    window.showMain();
    pumpUntil ([&] { return (int) requestsEndingWith ("/entitlement").getLast()["status"] == 200; }, 5000);
    pumpFor (300);
    EXPECT_NE (window.entitlement.credits, 42);
    EXPECT_NE (window.creditsPill.text, "42 credits");

    // A 401 on the entitlement signs out.
    processor->auth.applyToken (hub.tokenFor ("ada@example.com"));
    window.handleSignedIn();
    hub.fault ("GET", "/api/desktop/entitlement", R"({"status": 401, "body": {"code": "UNAUTHORIZED"}})");
    window.refreshEntitlement();
    EXPECT_TRUE (pumpUntil ([&] { return signedOut(); }));
}

TEST_F (AccountWindow, SignOutSitesRunTheirOwnPrefix)
{
    auto& window = openSignedIn();
    auto& session = processor->session;

    // "Log out" during an upgrade: the first cancel falls back to the preview, the second ends idle.
    const auto preview = home.tempDir().getChildFile ("preview.mid");
    preview.replaceWithText ("MThd");
    session.previewMidiPath = preview.getFullPathName();
    session.setState (qv::TranscriptionSession::upgrading, "Transcribing full track");
    window.showTransientStatus ("Saved Song.mid");
    window.signOut (QuavrelEditor::SignOutSite::logOut);
    EXPECT_EQ (session.state, qv::TranscriptionSession::idle);
    EXPECT_TRUE (signedOut());
    // The account's last status does not stay over the sign-in screen.
    EXPECT_FALSE (window.transientStatus.isVisible());
    EXPECT_TRUE (KeyringSession::lookupToken (QV_KEYCHAIN_SERVICE).isEmpty());

    // An expired session clears its flag; a 401 leaves a finished result alone.
    for (const auto site : { QuavrelEditor::SignOutSite::sessionExpired, QuavrelEditor::SignOutSite::unauthorized })
    {
        processor->auth.applyToken (hub.tokenFor ("ada@example.com"));
        session.sessionExpired = site == QuavrelEditor::SignOutSite::sessionExpired;
        session.setState (qv::TranscriptionSession::done, "done");
        window.signOut (site);
        EXPECT_FALSE (session.sessionExpired);
        EXPECT_EQ (session.state, qv::TranscriptionSession::done);
        EXPECT_TRUE (signedOut());
    }
}

TEST_F (AccountWindow, SigningInStartsAfresh)
{
    auto& window = openSignedIn ("bob@example.com");
    pumpUntil ([&] { return processor->accountEmail.isNotEmpty() && window.entitlementKnown; });
    const auto generation = window.accountGeneration;

    processor->api.setToken (hub.tokenFor ("ada@example.com"));
    hub.clearJournal();
    window.handleSignedIn();
    EXPECT_GT (window.accountGeneration, generation);
    EXPECT_EQ (window.spendableCredits, -1);
    EXPECT_FALSE (window.entitlementKnown);
    EXPECT_TRUE (window.creditsPill.text.isEmpty());
    EXPECT_FALSE (window.creditsPill.isVisible());

    ASSERT_TRUE (pumpUntil ([&] { return processor->accountEmail == "ada@example.com" && window.entitlementKnown; }));
    EXPECT_EQ (requestsTo ("/entitlement"), 1);
    EXPECT_EQ (requestsTo ("/user-find-one"), 1);
    EXPECT_EQ (window.avatarButton.initial, "A");
}

TEST_F (AccountWindow, SigningInAfterAnExpiredRunBringsItsInputBackReadyToRun)
{
    auto piano = processor->getOptions();
    piano.appName = "pianozeph";
    processor->setOptions (piano);
    auto& window = openSignedIn();
    auto& session = processor->session;
    const auto wav = writeToneWav (home.tempDir().getChildFile ("take.wav"), {{440.0, 0.5}});

    struct Case
    {
        const char* name;
        juce::File file;
        const char* link;
        qv::PendingInput::Source source;
    };

    const Case cases[] = {
        {"file run", wav, "", qv::PendingInput::Source::droppedFile},
        {"YouTube run", {}, "https://youtu.be/lhShortTune", qv::PendingInput::Source::youtubeLink},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        session.audioFile = c.file;
        session.youtubeUrl = c.link;
        session.title = "Evening take";
        session.durationSeconds = 8.0;
        session.setState (qv::TranscriptionSession::processing, "working");
        session.sessionExpired = true;
        session.setState (qv::TranscriptionSession::failed, "Session expired");
        ASSERT_TRUE (signedOut());
        ASSERT_TRUE (window.login.isVisible());
        EXPECT_FALSE (processor->pendingInput.hasPending);

        processor->auth.applyToken (hub.tokenFor ("ada@example.com"));
        window.handleSignedIn();

        EXPECT_TRUE (window.mainShown);
        EXPECT_EQ (session.state, qv::TranscriptionSession::idle);
        EXPECT_FALSE (window.errorScreen.isVisible());
        ASSERT_TRUE (processor->pendingInput.hasPending);
        EXPECT_EQ (processor->pendingInput.pending.source, c.source);
        EXPECT_EQ (processor->pendingInput.pending.title, "Evening take");
        EXPECT_TRUE (window.loadedCard.isVisible());
        EXPECT_TRUE (window.footer.footerMode == 3 || window.footer.footerMode == 4) << window.footer.footerMode;

        processor->pendingInput.clear();
    }

    // A sign-in that follows a plain log out brings nothing back.
    session.audioFile = wav;
    session.setState (qv::TranscriptionSession::failed, "The service refused the file");
    window.signOut (QuavrelEditor::SignOutSite::logOut);
    processor->auth.applyToken (hub.tokenFor ("ada@example.com"));
    window.handleSignedIn();
    EXPECT_FALSE (processor->pendingInput.hasPending);
}

TEST_F (AccountWindow, ACreditSpentOnARunThatFailsOrIsCancelledLeavesThePill)
{
    using State = qv::TranscriptionSession::State;
    auto& window = openSignedIn();
    auto& session = processor->session;
    session.pollIntervalMs = 40;
    ASSERT_TRUE (pumpUntil ([&] { return window.creditsPill.text == "100 credits"; }));

    const auto wav = writeToneWav (home.tempDir().getChildFile ("take.wav"), {{440.0, 0.5}});
    qv::ConversionOptions options;
    options.appName = "pianozeph";

    struct Case
    {
        const char* name;
        std::function<void()> arrange, end;
        const char* pill;
    };

    const Case cases[] = {
        {"failed on the service",
         [this] {
             hub.fault ("GET", "/api/conversion/*", R"({"status": 200, "body": {"conversion": {"status": "failed"}}})");
         },
         [&] { ASSERT_TRUE (pumpUntil ([&] { return session.state == State::failed; })); }, "99 credits"},
        {"cancelled while processing", [] {}, [&] { window.footer.onCancel(); }, "98 credits"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        hub.holdTriggers (true, false);
        session.start (wav, "Take", options, false);
        ASSERT_TRUE (pumpUntil ([&] { return session.state == State::processing; }));
        // The pill follows the credit as soon as the service has taken it.
        ASSERT_TRUE (pumpUntil ([&] { return window.creditsPill.text == c.pill; })) << window.creditsPill.text;
        c.arrange();
        hub.clearJournal();

        // The end asks for the balance once more, and it still holds.
        c.end();
        EXPECT_TRUE (pumpUntil ([&] { return requestsTo ("/entitlement") == 1; }, 10000));
        pumpFor (500);
        EXPECT_EQ (requestsTo ("/entitlement"), 1);
        EXPECT_EQ (window.creditsPill.text, c.pill);

        hub.holdTriggers (false);
        hub.clearFaults();
    }
}

namespace
{
/** The service's answers to a run's status polls say "processing", whatever it has done: the run
    stays under way for as long as a test needs. */
void keepStatusProcessing (const Localhub& hub)
{
    hub.fault ("GET", "/api/conversion/*",
               R"({"status": 200, "body": {"conversion": {"status": "processing"}}, "times": -1})");
}
} // namespace

TEST_F (AccountWindow, WhileAPaidRunGoesOnThePillShowsWhatTheAccountHolds)
{
    using State = qv::TranscriptionSession::State;
    auto& window = openSignedIn();
    auto& session = processor->session;
    session.pollIntervalMs = 40;
    ASSERT_TRUE (pumpUntil ([&] { return window.creditsPill.text == "100 credits"; }));

    const auto wav = writeToneWav (home.tempDir().getChildFile ("take.wav"), {{440.0, 0.5}});
    const auto preview = finishedPreview ("pianozeph", "Sketch");
    qv::ConversionOptions piano;
    piano.appName = "pianozeph";

    struct Case
    {
        const char* name;
        std::function<void()> start;
    };

    const Case cases[] = {
        {"full run", [&] { session.start (wav, "Take", piano, false); }},
        {"unlock of a preview", [&] { session.requestFullFor (preview, "Sketch", piano); }},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        keepStatusProcessing (hub);
        c.start();
        ASSERT_TRUE (pumpUntil ([&] { return session.state == State::processing; }));

        const auto held = juce::String (hub.credits ("ada@example.com")) + " credits";
        EXPECT_TRUE (pumpUntil ([&] { return window.creditsPill.text == held; })) << window.creditsPill.text;
        EXPECT_EQ (session.state, State::processing);

        hub.clearFaults();
        ASSERT_TRUE (pumpUntil ([&] { return session.state == State::done; }));
        pumpFor (300);
        EXPECT_EQ (window.creditsPill.text, held);
        EXPECT_EQ (held, juce::String (hub.credits ("ada@example.com")) + " credits");
    }
}

TEST_F (AccountWindow, APaidRunTheExpiryEndedIsFollowedToItsResultByItsOwnAccountOnly)
{
    using State = qv::TranscriptionSession::State;
    const auto reason = juce::String::fromUTF8 (u8"Session expired \u2014 please sign in again");
    const auto wav = openForAPianoRun();
    const auto piano = processor->getOptions();
    auto& window = *editor;
    auto& session = processor->session;

    // The token is revoked while the service works on a paid run; the service finishes it.
    const auto expireAPaidRun = [&]
    {
        const auto statusOnTheService = [&]
        { return hub.control ("GET", "/__localhub/conversions/" + session.conversionId).json()["status"].toString(); };

        keepStatusProcessing (hub);
        session.start (wav, "Evening take", piano, false);
        EXPECT_TRUE (
            pumpUntil ([&] { return session.state == State::processing && statusOnTheService() != "created"; }));
        hub.control ("POST", "/__localhub/tokens/revoke", R"({"email": "ada@example.com"})");
        hub.clearFaults();
        EXPECT_TRUE (pumpUntil ([&] { return signedOut(); }));
        EXPECT_EQ (window.login.errorLabel.getText(), reason);
        EXPECT_TRUE (pumpUntil ([&] { return statusOnTheService() == "completed"; }));
        const auto id = session.conversionId;
        hub.clearJournal();
        return id;
    };

    // Another account gets nothing of it: not a request about it, only the input it was run from.
    auto id = expireAPaidRun();
    const auto paid = hub.credits ("ada@example.com");
    signInAs ("bob@example.com");
    EXPECT_EQ (session.state, State::idle);
    ASSERT_TRUE (pumpUntil ([&] { return window.entitlementKnown; }));
    pumpFor (300);
    EXPECT_TRUE (requestsEndingWith ("/conversion/" + id).isEmpty());
    EXPECT_TRUE (requestsEndingWith ("/dl-signed-url").isEmpty());
    EXPECT_FALSE (window.dragOutCard.isVisible());
    EXPECT_TRUE (processor->pendingInput.hasPending);
    EXPECT_TRUE (window.loadedCard.isVisible());
    window.signOut (QuavrelEditor::SignOutSite::logOut);

    // Its own account takes it up at its next sign-in, with no new conversion and no second credit.
    signInAs ("ada@example.com");
    ASSERT_TRUE (pumpUntil ([&] { return session.state == State::done; })) << session.statusMessage;
    EXPECT_EQ (session.conversionId, id);
    EXPECT_TRUE (requestsEndingWith ("/conversion-app-create").isEmpty());
    EXPECT_EQ (hub.credits ("ada@example.com"), paid);
    EXPECT_TRUE (window.pianoRoll.isVisible());

    // And straight after the expiry.
    id = expireAPaidRun();
    EXPECT_EQ (hub.credits ("ada@example.com"), paid - 1);
    signInAs ("ada@example.com");
    ASSERT_TRUE (pumpUntil ([&] { return session.state == State::done; })) << session.statusMessage;
    EXPECT_EQ (session.conversionId, id);
    EXPECT_TRUE (requestsEndingWith ("/conversion-app-create").isEmpty());
    EXPECT_EQ (hub.credits ("ada@example.com"), paid - 1);
    EXPECT_TRUE (window.mainShown);
    EXPECT_TRUE (window.dragOutCard.isVisible());
    EXPECT_TRUE (window.pianoRoll.isVisible());
    EXPECT_FALSE (processor->pendingInput.hasPending);
    EXPECT_EQ (window.footer.footerMode, 6);
    EXPECT_TRUE (pumpUntil ([&] { return window.creditsPill.text == juce::String (paid - 1) + " credits"; }))
        << window.creditsPill.text;
}

TEST_F (AccountWindow, AfterA401SignOutAFinishedResultIsShownToItsOwnAccountOnly)
{
    using State = qv::TranscriptionSession::State;
    const auto wav = openForAPianoRun();
    const auto piano = processor->getOptions();
    auto& session = processor->session;

    // Ada's run finishes; then a 401 on her account figures signs her out and leaves it in place.
    const auto finishThenSignOut = [&] (bool preview, State finished)
    {
        session.start (wav, "Evening take", piano, preview);
        EXPECT_TRUE (pumpUntil ([&] { return session.state == finished; })) << session.statusMessage;
        hub.fault ("GET", "/api/desktop/entitlement", R"({"status": 401, "body": {"code": "UNAUTHORIZED"}})");
        editor->refreshEntitlement();
        EXPECT_TRUE (pumpUntil ([&] { return signedOut(); }));
        EXPECT_EQ (session.state, finished);
    };

    struct Case
    {
        const char* name;
        bool preview;
        State finished;
        const char* title;
        double lockStart;
    };

    const Case cases[] = {
        {"preview", true, State::previewReady, u8"Piano preview \u2014 first 30 seconds", 30.0},
        {"full result", false, State::done, u8"Piano transcribed \u2014 MIDI ready", 0.0},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        // Bob gets the start screen and nothing of Ada's run.
        finishThenSignOut (c.preview, c.finished);
        signInAs ("bob@example.com");
        EXPECT_EQ (session.state, State::idle);
        EXPECT_TRUE (editor->mainShown);
        EXPECT_TRUE (editor->dropZone.isVisible());
        EXPECT_FALSE (editor->pianoRoll.isVisible());
        EXPECT_FALSE (editor->transportBar.isVisible());
        EXPECT_FALSE (editor->resultTitleRow.isVisible());
        EXPECT_FALSE (editor->dragOutCard.isVisible());
        EXPECT_EQ (editor->footer.footerMode, 0);
        editor->signOut (QuavrelEditor::SignOutSite::logOut);

        // Ada signs in at a window opened since: her result whole, its notes in the roll.
        signInAs ("ada@example.com");
        finishThenSignOut (c.preview, c.finished);
        editor.reset();
        open();
        ASSERT_TRUE (pumpUntil ([&] { return editor->login.isVisible(); }));
        signInAs ("ada@example.com");
        EXPECT_EQ (session.state, c.finished);

        PianoRollComponent expected;
        expected.loadMidiFile (c.preview ? session.previewMidiPath : session.fullMidiPath);
        ASSERT_FALSE (expected.notes.empty());
        const auto& roll = editor->pianoRoll;
        EXPECT_TRUE (roll.isVisible());
        EXPECT_EQ (roll.notes.size(), expected.notes.size());
        EXPECT_EQ (roll.lockStart, c.lockStart);
        EXPECT_TRUE (editor->transportBar.isVisible());
        EXPECT_EQ (editor->transportBar.soundLabel, juce::String::fromUTF8 (u8"\U0001F50A Grand Piano \u00b7 ") +
                                                        juce::String ((int) expected.notes.size()) + " notes");
        EXPECT_EQ (editor->resultTitleRow.title, juce::String::fromUTF8 (c.title));
        EXPECT_EQ (editor->dragOutCard.isVisible(), c.finished == State::done);
        editor->signOut (QuavrelEditor::SignOutSite::logOut);
        signInAs ("ada@example.com");
    }

    // A run still under way is Ada's too: Bob's sign-in ends it, and nothing asks about it after.
    keepStatusProcessing (hub);
    session.start (wav, "Evening take", piano, false);
    ASSERT_TRUE (pumpUntil ([&] { return session.state == State::processing; }));
    const auto id = session.conversionId;
    hub.fault ("GET", "/api/desktop/entitlement", R"({"status": 401, "body": {"code": "UNAUTHORIZED"}})");
    editor->refreshEntitlement();
    ASSERT_TRUE (pumpUntil ([&] { return signedOut(); }));
    signInAs ("bob@example.com");
    EXPECT_EQ (session.state, State::idle);
    EXPECT_FALSE (editor->pianoRoll.isVisible());
    EXPECT_TRUE (processor->pendingInput.hasPending); // the input it was run from, this computer's
    hub.clearJournal();
    pumpFor (500);
    EXPECT_TRUE (requestsEndingWith ("/conversion/" + id).isEmpty());
    hub.clearFaults();
}

TEST_F (AccountWindow, ASignOutTheServiceForcesSaysWhyAndKeepsTheLoadedLink)
{
    const auto reason = juce::String::fromUTF8 (u8"Session expired \u2014 please sign in again");
    const juce::String link ("https://www.youtube.com/watch?v=lhShortTune");
    auto& window = openSignedIn();
    auto& input = window.youtubeInput;
    const auto result = finishedPreview ("pianozeph", "Tune");

    const auto signIn = [&]
    {
        processor->auth.applyToken (hub.tokenFor ("ada@example.com"));
        window.handleSignedIn();
    };
    const auto fetchLink = [&]
    {
        input.linkField.setText (link, false);
        window.fetchYoutube ("lhShortTune", link);
    };
    const auto unauthorizedOnce = [&] (const char* method, const char* path)
    { hub.fault (method, path, R"({"status": 401, "body": {"code": "UNAUTHORIZED"}})"); };

    struct Case
    {
        const char* name;
        const char* method;
        const char* path;
        std::function<void()> act;
    };

    const Case cases[] = {
        {"account figures", "GET", "/api/desktop/entitlement", [&] { window.refreshEntitlement(); }},
        {"My transcriptions", "GET", "/api/user-conversions", [&] { window.openMyTranscriptions(); }},
        {"a download", "GET", "/api/conversion/*/dl-signed-url",
         [&]
         {
             window.openFormatMenu (result, "pianozeph", "Tune", {});
             window.formatMenu.onPick (qv::Format::midiQuantized);
         }},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        signIn();
        processor->pendingInput.clear();
        fetchLink();
        ASSERT_TRUE (pumpUntil ([&] { return processor->pendingInput.hasPending; }));

        unauthorizedOnce (c.method, c.path);
        c.act();
        ASSERT_TRUE (pumpUntil ([&] { return signedOut(); }));
        EXPECT_TRUE (window.login.isVisible());
        EXPECT_EQ (window.login.errorLabel.getText(), reason);
        ASSERT_TRUE (processor->pendingInput.hasPending);
        EXPECT_EQ (processor->pendingInput.pending.source, qv::PendingInput::Source::youtubeLink);
        EXPECT_EQ (processor->pendingInput.pending.youtubeUrl, link);
        EXPECT_EQ (input.linkField.getText(), link);

        // Signed in again, the link is there to run.
        signIn();
        EXPECT_TRUE (window.loadedCard.isVisible());
        EXPECT_EQ (window.loadedCard.title, "Localhub Short Tune");
        EXPECT_TRUE (window.footer.footerMode == 3 || window.footer.footerMode == 4) << window.footer.footerMode;
        hub.clearFaults();
    }

    // A fetch on its way when the service signs the user out: its answer is dropped, and the link
    // stays, ready to fetch again rather than fetching for good.
    processor->pendingInput.clear();
    hub.fault ("GET", "/api/youtube-video-info", R"({"delayMs": 500})");
    fetchLink();
    ASSERT_TRUE (input.fetching);
    unauthorizedOnce ("GET", "/api/desktop/entitlement");
    window.refreshEntitlement();
    ASSERT_TRUE (pumpUntil ([&] { return signedOut(); }));
    EXPECT_FALSE (input.fetching);
    EXPECT_EQ (input.linkField.getText(), link);
    EXPECT_TRUE (input.fetchButton.isEnabled());
    EXPECT_TRUE (input.linkField.isEnabled());
    EXPECT_EQ (input.fetchButton.getButtonText(), "Fetch");

    // The user's own log out leaves nothing behind, and needs no reason.
    signIn();
    fetchLink();
    ASSERT_TRUE (pumpUntil ([&] { return processor->pendingInput.hasPending; }));
    window.signOut (QuavrelEditor::SignOutSite::logOut);
    EXPECT_FALSE (processor->pendingInput.hasPending);
    EXPECT_TRUE (input.linkField.getText().isEmpty());
    EXPECT_TRUE (window.login.errorLabel.getText().isEmpty());
}

TEST_F (AccountWindow, ASessionThatExpiresInARunSaysSoUntilAFieldIsEdited)
{
    const auto reason = juce::String::fromUTF8 (u8"Session expired \u2014 please sign in again");
    auto& window = openSignedIn();
    auto& session = processor->session;
    auto& login = window.login;

    const auto signIn = [&]
    {
        processor->auth.applyToken (hub.tokenFor ("ada@example.com"));
        window.handleSignedIn();
    };
    const auto expireARun = [&]
    {
        signIn();
        session.setState (qv::TranscriptionSession::processing, "working");
        session.sessionExpired = true;
        session.setState (qv::TranscriptionSession::failed, reason);
        ASSERT_TRUE (signedOut());
        ASSERT_TRUE (login.isVisible());
    };

    for (auto* field : {&login.emailField, &login.passwordField})
    {
        expireARun();
        // The form's own emptying is no edit.
        pumpFor (300);
        EXPECT_EQ (login.errorLabel.getText(), reason);

        field->insertTextAtCaret ("a");
        EXPECT_TRUE (pumpUntil ([&] { return login.errorLabel.getText().isEmpty(); }));
    }

    // A sign-in takes it away, and a plain log out says nothing.
    expireARun();
    signIn();
    window.signOut (QuavrelEditor::SignOutSite::logOut);
    EXPECT_TRUE (login.isVisible());
    EXPECT_EQ (login.errorLabel.getText(), "");

    // A run that met the expiry while no window was open says so in the next window.
    editor.reset();
    processor->auth.applyToken (hub.tokenFor ("ada@example.com"));
    session.sessionExpired = true;
    auto& next = open();
    ASSERT_TRUE (pumpUntil ([&] { return next.login.isVisible(); }));
    pumpFor (300);
    EXPECT_EQ (next.login.errorLabel.getText(), reason);
}

TEST_F (AccountWindow, OpeningTheMenuAsksForAMissingEmailAgain)
{
    hub.fault ("GET", "/api/user-find-one", R"({"status": 500})");
    auto& window = openSignedIn();
    pumpUntil ([&] { return requestsTo ("/user-find-one") == 1 && window.entitlementKnown; });
    pumpFor (200);
    EXPECT_EQ (window.avatarButton.initial, "?");

    window.toggleAccountMenu();
    EXPECT_TRUE (window.accountMenu.isVisible());
    ASSERT_TRUE (pumpUntil ([&] { return window.avatarButton.initial == "A"; }));
    EXPECT_EQ (requestsTo ("/user-find-one"), 2);

    window.toggleAccountMenu();
    EXPECT_FALSE (window.accountMenu.isVisible());
    window.toggleAccountMenu();
    pumpFor (200);
    EXPECT_EQ (requestsTo ("/user-find-one"), 2);
}

TEST_F (AccountWindow, PagesOpenThroughTheLauncher)
{
    auto& window = openSignedIn();
    window.accountMenu.onSeePlan();
    window.upgradeLink.onClick();
    window.footer.onSeePlan();
    window.headerLogo.onClick();

    const auto promo = hub.hubUrl() + "/promotional?utm_source=vst&utm_medium=plugin&utm_campaign=";
    EXPECT_EQ (launcher.opened, juce::StringArray (promo + "account_menu", promo + "upgrade_header",
                                                   promo + "out_of_credits", QV_WEBSITE_URL));
}

TEST_F (AccountWindow, AVersionCheckCutOffBySigningInIsAskedAgain)
{
    hub.setAppVersion (R"({"minSupported": "0.27"})");
    hub.fault ("GET", "/api/desktop/app-version", R"({"action": "silence", "silenceMs": 0})");
    hub.fault ("GET", "/api/desktop/app-version", R"({"delayMs": 3000})");
    auto& window = openSignedIn();
    ASSERT_TRUE (pumpUntil ([&] { return requestsTo ("/app-version") == 1; }));
    ASSERT_TRUE (processor->versionCheckInFlight);

    processor->auth.applyToken (hub.tokenFor ("bob@example.com"));
    window.handleSignedIn();
    ASSERT_TRUE (pumpUntil ([&] { return requestsTo ("/app-version") == 2; }));

    // The cut check still answers (failed) after the new one went out: the new one stays in
    // flight, so a window opened meanwhile asks nothing more.
    pumpFor (300);
    EXPECT_TRUE (processor->versionCheckInFlight);
    processor->startVersionCheck();

    ASSERT_TRUE (pumpUntil ([&] { return window.updateGate.isVisible(); }));
    EXPECT_EQ (requestsTo ("/app-version"), 2);
    EXPECT_FALSE (processor->versionCheckInFlight);
}

TEST_F (AccountWindow, AYoutubeAnswerLateForASignOutLoadsNothing)
{
    auto& window = openSignedIn();
    hub.fault ("GET", "/api/youtube-video-info", R"({"delayMs": 500})");
    window.fetchYoutube ("lhShortTune", "https://www.youtube.com/watch?v=lhShortTune");
    ASSERT_TRUE (pumpUntil ([&] { return requestsTo ("/youtube-video-info") == 1; }));

    // The sign-out that cancels nothing stands for an answer already posted when the cut came.
    window.signOut (QuavrelEditor::SignOutSite::construction);
    ASSERT_TRUE (signedOut());
    ASSERT_TRUE (
        pumpUntil ([&] { return (int) requestsEndingWith ("/youtube-video-info").getLast()["status"] == 200; }));
    pumpFor (300);
    EXPECT_FALSE (processor->pendingInput.hasPending);
    EXPECT_FALSE (window.youtubeInput.fetching);
}

TEST_F (AccountWindow, ABrowserSignInOutlivesItsWindow)
{
    processor->auth.pollIntervalMs = 50;
    const auto startInAWindowThenClose = [this]
    {
        auto& window = open();
        window.login.browserButton.triggerClick();
        juce::StringArray pending;
        EXPECT_TRUE (pumpUntil ([&] { return (pending = hub.pendingBrowserSignIns()).size() == 1; }));
        editor.reset();
        return pending[0];
    };

    // Approved while no window is open: the next one opens signed in.
    auto rid = startInAWindowThenClose();
    ASSERT_TRUE (hub.approveBrowserSignIn (rid, "ada@example.com"));
    ASSERT_TRUE (pumpUntil ([&] { return processor->auth.signedIn; }));
    EXPECT_TRUE (open().mainShown);

    // Reopened before the approval: the new window waits for it, then shows the account.
    editor->signOut (QuavrelEditor::SignOutSite::logOut);
    editor.reset();
    rid = startInAWindowThenClose();
    auto& reopened = open();
    EXPECT_TRUE (pumpUntil ([&] { return reopened.login.waitingLabel.isVisible(); }));
    ASSERT_TRUE (hub.approveBrowserSignIn (rid, "bob@example.com"));
    ASSERT_TRUE (pumpUntil ([&] { return reopened.mainShown; }));
    EXPECT_TRUE (pumpUntil ([&] { return processor->accountEmail == "bob@example.com"; }));
}

TEST_F (AccountWindow, SignedOutNothingIsAskedAndNobodySignsOutTwice)
{
    using State = qv::TranscriptionSession::State;
    const auto unauthorizedOnce = [this]
    { hub.fault ("GET", "/api/desktop/entitlement", R"({"status": 401, "body": {"code": "UNAUTHORIZED"}})"); };

    auto& window = openSignedIn();
    auto& session = processor->session;
    session.runAccountId = processor->api.accountId(); // Ada's run, which she comes back to
    session.setState (State::outOfCredits, "No credits left");
    ASSERT_TRUE (window.creditsPollTimer.isTimerRunning());

    // The token expires on the upsell screen: the poll's next refresh signs out, and stops.
    unauthorizedOnce();
    window.creditsPollTimer.onTick();
    ASSERT_TRUE (pumpUntil ([&] { return signedOut(); }));
    EXPECT_FALSE (window.creditsPollTimer.isTimerRunning());

    // Signed in again there, the poll waits for the credits again; the next 401 stops it again.
    processor->auth.applyToken (hub.tokenFor ("ada@example.com"));
    window.handleSignedIn();
    EXPECT_TRUE (window.creditsPollTimer.isTimerRunning());
    unauthorizedOnce();
    window.creditsPollTimer.onTick();
    ASSERT_TRUE (pumpUntil ([&] { return signedOut(); }));
    EXPECT_FALSE (window.creditsPollTimer.isTimerRunning());

    // While the user types, neither a tick, the refresh after a finished run nor the e-mail
    // asks anything without a token, so no 401 comes back to empty the form.
    window.login.emailField.setText ("ada@exa");
    hub.clearJournal();
    window.creditsPollTimer.onTick();
    window.refreshEntitlement();
    window.refreshAccountEmail();
    pumpFor (500);
    EXPECT_TRUE (requestsEndingWith ("/entitlement").isEmpty());
    EXPECT_TRUE (requestsEndingWith ("/user-find-one").isEmpty());
    EXPECT_EQ (window.login.emailField.getText(), "ada@exa");

    // A run that meets the expired token after the sign-out ends without a second one.
    session.sessionExpired = true;
    session.setState (State::failed, "Session expired");
    EXPECT_FALSE (session.sessionExpired);
    EXPECT_TRUE (window.login.isVisible());
    EXPECT_EQ (window.login.emailField.getText(), "ada@exa");
}

TEST_F (AccountWindow, AccountRequestsCutOffByACancelAreAskedAgain)
{
    hub.fault ("GET", "/api/desktop/entitlement", R"({"action": "silence", "silenceMs": 0})");
    hub.fault ("GET", "/api/user-find-one", R"({"action": "silence", "silenceMs": 0})");
    auto& window = openSignedIn();
    ASSERT_TRUE (pumpUntil ([&] { return requestsTo ("/entitlement") == 1 && requestsTo ("/user-find-one") == 1; }));

    // Cancelling (here an idle session: nothing else is on its way) cuts both off.
    window.footer.onCancel();
    ASSERT_TRUE (pumpUntil ([&] { return window.entitlementKnown && window.avatarButton.initial == "A"; }));
    EXPECT_EQ (window.creditsPill.text, "100 credits");
    EXPECT_EQ (window.spendableCredits, 100);
    EXPECT_EQ (requestsTo ("/entitlement"), 2);
    EXPECT_EQ (requestsTo ("/user-find-one"), 2);
}

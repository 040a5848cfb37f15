#include "service/ApiClient.h"
#include "service/AuthManager.h"
#include "service/KeychainStore.h"

#include "tests/support/KeyringSession.h"
#include "tests/support/Localhub.h"
#include "tests/support/RecordingLauncher.h"
#include "tests/support/SecretStores.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace
{
juce::String utf8 (const char* text) { return juce::String (juce::CharPointer_UTF8 (text)); }

using qvtest::RecordingLauncher;
using qvtest::storedToken;

/** Restores the session and runs the message loop until the stored token's answer is applied. */
bool restoreAndWait (qv::AuthManager& auth)
{
    auto decided = std::make_shared<bool> (false);
    auth.restoreSession ([decided] { *decided = true; });
    return qvtest::pumpUntil ([decided] { return *decided; });
}

struct BrowserOutcome
{
    int calls = 0;
    bool ok = false;
    juce::String message;
};

juce::String logText (const qvtest::TempHome& home) { return home.logLines().joinIntoString ("\n"); }

int countRequests (qvtest::Localhub& hub, const juce::String& path)
{
    int count = 0;
    const auto entries = hub.journal();

    for (int i = 0; i < entries.size(); ++i)
        if (entries[i]["path"].toString() == path)
            ++count;

    return count;
}

class AuthManagerTest : public ::testing::Test
{
protected:
    qvtest::TempHome home;
    qvtest::KeyringSession keyring;
    qvtest::Localhub hub;
    const juce::String service = "test.corvane." + juce::String (::testing::UnitTest::GetInstance()->current_test_info()->name());
    qv::ApiClient api { hub.hubUrl() };
    qv::KeychainStore keychain { service };
    qv::AuthManager auth { api, keychain };
    RecordingLauncher launcher;
    BrowserOutcome outcome;

    void SetUp() override
    {
        ASSERT_TRUE (keyring.isRunning());
        auth.setUrlLauncher (&launcher);
        auth.pollIntervalMs = 40;
    }

    void beginBrowserSignIn()
    {
        auth.beginBrowserSignIn ([this] (bool ok, juce::String message)
        {
            ++outcome.calls;
            outcome.ok = ok;
            outcome.message = message;
        });
    }

    /** Waits for the sign-in page to be opened and gives its request id. */
    juce::String waitForPage()
    {
        if (! qvtest::pumpUntil ([this] { return launcher.opened.size() == 1; }))
            return {};

        return auth.requestId;
    }
};
} // namespace

TEST (UrlLauncherTest, OpensOnlyHttpsOrLoopbackHttp)
{
    qvtest::TempHome home;

    // The reason a refused address is logged with; none for an address that opens.
    const std::pair<const char*, const char*> cases[] = {
        {"https://hub.corvane.example/api/desktop-auth/page?rid=abc", ""},
        {"http://127.0.0.1:8123/api/desktop-auth/page?rid=abc", ""},
        {"http://localhost:8123/x", ""},
        {"http://hub.corvane.example/x", "plain http to a host that is not this machine"},
        {"file:///etc/passwd", "not a well-formed web address"},
        {"javascript:alert(1)", "not a well-formed web address"},
        {"https://user@hub.corvane.example/x", "not a well-formed web address"},
        {"https://hub.corvane.example/a b", "contains a blank"},
        {" https://hub.corvane.example/x", "contains a blank"},
        {"https://hub.corvane.example/x\n--new-window", "contains a control character"},
        {"-https://hub.corvane.example", "not https"},
        {"http://localhost:99999]", "not a well-formed web address"},
        {"", "empty"},
    };

    for (const auto& [url, reason] : cases)
    {
        EXPECT_EQ (qv::UrlLauncher::isOpenable (url), juce::String (reason).isEmpty()) << url;
        EXPECT_EQ (qv::UrlLauncher::refusalReason (url), reason) << url;

        if (juce::String (reason).isNotEmpty())
        {
            RecordingLauncher refusing;
            EXPECT_FALSE (refusing.open (url));
            EXPECT_EQ (home.logLines()
                           .joinIntoString ("\n")
                           .fromLastOccurrenceOf ("app: refused to open", true, false)
                           .upToFirstOccurrenceOf (" (", false, false),
                       juce::String ("app: refused to open a web address, ") + reason)
                << url;
        }
    }

    RecordingLauncher launcher;
    EXPECT_FALSE (launcher.open ("http://hub.corvane.example/x"));
    EXPECT_TRUE (launcher.open ("https://hub.corvane.example/x"));
    EXPECT_EQ (launcher.opened, juce::StringArray { "https://hub.corvane.example/x" });
}

TEST (LoginErrorTextTest, WordsEachCodeExactly)
{
    const std::pair<const char*, const char*> cases[] = {
        { "WRONG_PASSWORD", "Incorrect email or password" },
        { "USER_NOT_FOUND", "No account found with this email" },
        { "SOCIAL_LOGIN_REQUIRED", "This account uses Google sign-in \xe2\x80\x94 use \xe2\x80\x9cSign in with browser\xe2\x80\x9d above" },
        { "NO_NETWORK", "No internet connection \xe2\x80\x94 check your network and try again" },
        { "wrong_password", "Connection error \xe2\x80\x94 please try again" },
        { "", "Connection error \xe2\x80\x94 please try again" },
    };

    for (const auto& [code, text] : cases)
        EXPECT_EQ (qv::loginErrorText (code), utf8 (text)) << code;
}

TEST_F (AuthManagerTest, EmailSignInKeepsTheTokenUntilSignOut)
{
    bool ok = false;
    int calls = 0, credits = 0;

    auth.login ("ada@example.com", "correct horse", [&] (bool success, juce::String, int c)
    {
        ++calls;
        ok = success;
        credits = c;
    });

    ASSERT_TRUE (qvtest::pumpUntil ([&] { return calls > 0; }));
    EXPECT_TRUE (ok);
    EXPECT_EQ (credits, 100);
    EXPECT_TRUE (auth.signedIn);
    EXPECT_EQ (api.accountId(), "usr0001");

    const auto token = storedToken (keychain);
    EXPECT_TRUE (token.isNotEmpty());
    EXPECT_TRUE (logText (home).contains ("auth: login ok (account usr0001)"));

    // The next run: a new client and manager find the token in the secret store.
    {
        qv::ApiClient nextApi { hub.hubUrl() };
        qv::KeychainStore nextStore { service };
        qv::AuthManager next { nextApi, nextStore };
        ASSERT_TRUE (restoreAndWait (next));

        EXPECT_TRUE (next.signedIn);
        EXPECT_EQ (nextApi.accountId(), "usr0001");
        EXPECT_TRUE (logText (home).contains ("auth: session restored (account usr0001)"));

        int restoredCredits = -2;
        nextApi.fetchCredits ([&] (int c) { restoredCredits = c; });
        ASSERT_TRUE (qvtest::pumpUntil ([&] { return restoredCredits != -2; }));
        EXPECT_EQ (restoredCredits, 100);

        next.signOut();
        EXPECT_FALSE (next.signedIn);
        EXPECT_EQ (nextApi.accountId(), "");
    }

    EXPECT_EQ (storedToken (keychain), "");
    EXPECT_EQ (qvtest::KeyringSession::lookupToken (service), "");

    // Nothing left to restore: the state stays as it is and nothing is logged.
    const auto linesBefore = home.logLines().size();
    qv::AuthManager third { api, keychain };
    ASSERT_TRUE (restoreAndWait (third));
    EXPECT_FALSE (third.signedIn);
    EXPECT_EQ (home.logLines().size(), linesBefore);

    const auto log = logText (home);
    EXPECT_FALSE (log.contains (token));
    EXPECT_FALSE (log.contains ("correct horse"));
}

TEST_F (AuthManagerTest, RefusedEmailSignInsAreWordedForTheUser)
{
    hub.control ("POST", "/__localhub/accounts",
                 R"({"replace": false, "accounts": [{"email": "gina@example.com", "password": "pw", "socialOnly": true}]})");

    struct Case
    {
        const char* email;
        const char* password;
        const char* fault;   // a fault on the sign-in request, or nullptr
        const char* logCode;
        const char* text;
    };

    const Case cases[] = {
        { "ada@example.com", "wrong", nullptr, "WRONG_PASSWORD", "Incorrect email or password" },
        { "nobody@example.com", "x", nullptr, "USER_NOT_FOUND", "No account found with this email" },
        { "gina@example.com", "pw", nullptr, "SOCIAL_LOGIN_REQUIRED",
          "This account uses Google sign-in \xe2\x80\x94 use \xe2\x80\x9cSign in with browser\xe2\x80\x9d above" },
        { "ada@example.com", "correct horse", R"({"action": "drop"})", "NO_NETWORK",
          "No internet connection \xe2\x80\x94 check your network and try again" },
        { "ada@example.com", "correct horse", R"({"action": "nonjson", "status": 500})", "none",
          "Connection error \xe2\x80\x94 please try again" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.email + juce::String (" ") + c.logCode);

        if (c.fault != nullptr)
            hub.fault ("POST", "/api/user-login", c.fault);

        int calls = 0;
        bool ok = true;
        juce::String message;

        auth.login (c.email, c.password, [&] (bool success, juce::String text, int)
        {
            ++calls;
            ok = success;
            message = text;
        });

        ASSERT_TRUE (qvtest::pumpUntil ([&] { return calls > 0; }));
        EXPECT_EQ (calls, 1);
        EXPECT_FALSE (ok);
        EXPECT_EQ (message, utf8 (c.text));
        EXPECT_FALSE (auth.signedIn);
        EXPECT_EQ (storedToken (keychain), "");
        EXPECT_TRUE (logText (home).contains ("auth: login failed (code " + juce::String (c.logCode) + ")"));
    }
}

TEST_F (AuthManagerTest, BrowserSignInApprovedOpensTheHubPageAndSignsIn)
{
    beginBrowserSignIn();
    const auto rid = waitForPage();
    ASSERT_TRUE (rid.isNotEmpty());

    // The page is on the hub that the client polls, for this request id.
    EXPECT_EQ (launcher.opened[0], hub.hubUrl() + "/api/desktop-auth/page?rid=" + rid);

    // Asking again while it runs only re-binds the completion.
    BrowserOutcome second;
    auth.beginBrowserSignIn ([&] (bool ok, juce::String message)
    {
        ++second.calls;
        second.ok = ok;
        second.message = message;
    });
    EXPECT_TRUE (logText (home).contains ("auth: browser sign-in already active - onDone re-bound"));

    // A few polls answer pending before the approval.
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return countRequests (hub, "/api/desktop-auth/poll") >= 2; }));
    EXPECT_EQ (second.calls, 0);

    hub.approveBrowserSignIn (rid);
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return second.calls > 0; }));

    EXPECT_EQ (outcome.calls, 0);
    EXPECT_EQ (second.calls, 1);
    EXPECT_TRUE (second.ok);
    EXPECT_EQ (second.message, "");
    EXPECT_TRUE (auth.signedIn);
    EXPECT_FALSE (auth.browserSignInActive);
    EXPECT_EQ (api.accountId(), "usr0001");
    EXPECT_TRUE (storedToken (keychain).isNotEmpty());
    EXPECT_EQ (countRequests (hub, "/api/desktop-auth/start"), 1);

    const auto log = logText (home);
    EXPECT_TRUE (log.contains ("auth: browser sign-in start requested"));
    EXPECT_TRUE (log.contains ("auth: browser sign-in ok (rid " + rid.substring (0, 8) + ", account usr0001)"));
    EXPECT_FALSE (log.contains (rid.substring (0, 9))) << "at most 8 characters of the request id";

    // The timer has stopped: no poll follows.
    const auto polls = countRequests (hub, "/api/desktop-auth/poll");
    qvtest::pumpFor (300);
    EXPECT_EQ (countRequests (hub, "/api/desktop-auth/poll"), polls);
}

TEST_F (AuthManagerTest, BrowserSignInExpiredOnTheService)
{
    beginBrowserSignIn();
    const auto rid = waitForPage();
    ASSERT_TRUE (rid.isNotEmpty());

    hub.expireBrowserSignIn (rid);
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return outcome.calls > 0; }));

    EXPECT_EQ (outcome.calls, 1);
    EXPECT_FALSE (outcome.ok);
    EXPECT_EQ (outcome.message, utf8 ("Sign-in timed out \xe2\x80\x94 try again"));
    EXPECT_FALSE (auth.signedIn);
    EXPECT_TRUE (logText (home).contains ("auth: browser sign-in poll expired (rid " + rid.substring (0, 8) + ")"));
}

TEST_F (AuthManagerTest, CancelledBrowserSignInCallsNothingAndStopsPolling)
{
    // Cancelled before the start answer: no page opens and no timer runs.
    beginBrowserSignIn();
    auth.cancelBrowserSignIn();
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return countRequests (hub, "/api/desktop-auth/start") == 1; }));
    qvtest::pumpFor (300);
    EXPECT_TRUE (launcher.opened.isEmpty());
    EXPECT_EQ (countRequests (hub, "/api/desktop-auth/poll"), 0);

    // Cancelled while polling: the approval that follows signs nobody in.
    beginBrowserSignIn();
    const auto rid = waitForPage();
    ASSERT_TRUE (rid.isNotEmpty());
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return countRequests (hub, "/api/desktop-auth/poll") >= 1; }));

    auth.cancelBrowserSignIn();
    hub.approveBrowserSignIn (rid);
    const auto polls = countRequests (hub, "/api/desktop-auth/poll");
    qvtest::pumpFor (400);

    EXPECT_EQ (outcome.calls, 0);
    EXPECT_FALSE (auth.signedIn);
    EXPECT_FALSE (auth.browserSignInActive);
    EXPECT_EQ (storedToken (keychain), "");
    EXPECT_LE (countRequests (hub, "/api/desktop-auth/poll"), polls + 1) << "at most the poll already on its way";
}

TEST_F (AuthManagerTest, BudgetEndsTheSignInAcrossTheCounterWrap)
{
    juce::uint32 now = 0xffffff00u;
    auth.millisecondCounter = [&now] { return now; };

    beginBrowserSignIn();
    ASSERT_TRUE (waitForPage().isNotEmpty());
    EXPECT_EQ (auth.browserStartedMs, 0xffffff00u);

    // Past the wrap but well inside the budget: it keeps polling.
    now += 0x1000;
    const auto polls = countRequests (hub, "/api/desktop-auth/poll");
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return countRequests (hub, "/api/desktop-auth/poll") > polls + 1; }));
    EXPECT_EQ (outcome.calls, 0);
    EXPECT_TRUE (auth.browserSignInActive);

    now = 0xffffff00u + 600000u;
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return outcome.calls > 0; }));
    EXPECT_FALSE (outcome.ok);
    EXPECT_EQ (outcome.message, utf8 ("Sign-in timed out \xe2\x80\x94 try again"));
    EXPECT_TRUE (logText (home).contains ("auth: browser sign-in poll budget expired (rid "));
}

TEST_F (AuthManagerTest, PollDroppedByACancelIsSentAgainLongBeforeTheBudget)
{
    juce::uint32 now = 5000;
    auth.millisecondCounter = [&now] { return now; };

    // The first poll hangs; a sign-out elsewhere cancels every request, so its answer never comes.
    hub.fault ("POST", "/api/desktop-auth/poll", R"({"action": "silence"})");
    beginBrowserSignIn();
    const auto rid = waitForPage();
    ASSERT_TRUE (rid.isNotEmpty());
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return auth.pollInFlight && countRequests (hub, "/api/desktop-auth/poll") == 1; }));

    api.cancelAll();
    hub.approveBrowserSignIn (rid);
    qvtest::pumpFor (200);
    EXPECT_EQ (outcome.calls, 0);
    EXPECT_TRUE (auth.pollInFlight);

    // Once the lost poll is past its time-out, the next tick asks again and finds the approval.
    now += (juce::uint32) auth.pollLostAfterMs;
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return outcome.calls > 0; }));
    EXPECT_TRUE (outcome.ok);
    EXPECT_TRUE (auth.signedIn);
}

namespace
{
/** A timer that notes the longest wait between its ticks: how long the message loop stood still. */
struct TickGaps : private juce::Timer
{
    TickGaps() { startTimer (10); }
    ~TickGaps() override { stopTimer(); }

    void timerCallback() override
    {
        const auto now = juce::Time::getMillisecondCounterHiRes();
        longestMs = std::max (longestMs, now - lastMs);
        lastMs = now;
    }

    double lastMs = juce::Time::getMillisecondCounterHiRes();
    double longestMs = 0.0;
};
} // namespace

TEST_F (AuthManagerTest, MessageLoopRunsOnWhileTheSecretStoreTakesSeconds)
{
    // Every call takes as long as a Secret Service waiting on its prompt.
    auto backend = std::make_shared<qvtest::HeldSecretBackend>();
    backend->callMs = 2000;
    keychain.setBackend (backend);
    TickGaps ticks;

    // Signed in at once; the store gets the token a moment later.
    auto signedIn = false;
    auth.login ("ada@example.com", "correct horse", [&] (bool ok, juce::String, int) { signedIn = ok; });
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return signedIn; }));
    EXPECT_TRUE (auth.signedIn);
    EXPECT_EQ (api.accountId(), "usr0001");
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return backend->token (service).isNotEmpty(); }));

    // The next run restores it.
    qv::ApiClient nextApi { hub.hubUrl() };
    qv::KeychainStore nextStore { service };
    nextStore.setBackend (backend);
    qv::AuthManager next { nextApi, nextStore };
    ASSERT_TRUE (restoreAndWait (next));
    EXPECT_TRUE (next.signedIn);
    EXPECT_EQ (nextApi.accountId(), "usr0001");

    // Signed out at once; the store forgets the token a moment later.
    next.signOut();
    EXPECT_FALSE (next.signedIn);
    EXPECT_EQ (nextApi.accountId(), "");
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return backend->token (service).isEmpty(); }));

    EXPECT_LT (ticks.longestMs, 1000.0) << "the message loop stood still";
    EXPECT_FALSE (backend->calledOnMessageThread);
}

TEST_F (AuthManagerTest, ARestoreAnswerNeverUndoesALaterSignInOrSignOut)
{
    auto backend = std::make_shared<qvtest::HeldSecretBackend>();
    keychain.setBackend (backend);
    const auto bobToken = hub.tokenFor ("bob@example.com");

    // First a sign-in while the lookup waits, then (signed in) a sign-out while it waits.
    for (const auto signInMeanwhile : { true, false })
    {
        SCOPED_TRACE (signInMeanwhile ? "sign-in meanwhile" : "sign-out meanwhile");
        backend->seed (service, bobToken);
        backend->hold();

        auto decided = false;
        auth.restoreSession ([&] { decided = true; });
        ASSERT_TRUE (qvtest::pumpUntil ([&] { return backend->callWaiting(); }));

        if (signInMeanwhile)
        {
            auto calls = 0;
            auth.login ("ada@example.com", "correct horse", [&] (bool, juce::String, int) { ++calls; });
            ASSERT_TRUE (qvtest::pumpUntil ([&] { return calls > 0; }));
        }
        else
        {
            auth.signOut();
        }

        backend->release();
        ASSERT_TRUE (qvtest::pumpUntil ([&] { return decided; }));

        EXPECT_EQ (auth.signedIn, signInMeanwhile);
        EXPECT_EQ (api.accountId(), juce::String (signInMeanwhile ? "usr0001" : ""));

        const auto stored = storedToken (keychain);
        EXPECT_NE (stored, bobToken);
        EXPECT_EQ (stored.isNotEmpty(), signInMeanwhile);
    }
}

// Sign-in, browser sign-in, credits, e-mail, entitlement and history against localhub.

#include "tests/service/ApiTestSupport.h"

using namespace qvtest;

namespace
{
// Turns the client's callback calls into plain function calls: each helper starts one request, and
// await returns the value handed to the callback, so a test can read from top to bottom. The
// client and hub come from ApiTest.
class AccountTest : public ApiTest
{
protected:
    qv::LoginResult login (const juce::String& email, const juce::String& password)
    {
        return await<qv::LoginResult> ([&] (auto cb) { client->login (email, password, cb); });
    }

    qv::DesktopAuthStart start()
    {
        return await<qv::DesktopAuthStart> ([this] (auto cb) { client->startDesktopAuth (cb); });
    }

    qv::DesktopAuthPoll poll (const juce::String& rid)
    {
        return await<qv::DesktopAuthPoll> ([&] (auto cb) { client->pollDesktopAuth (rid, cb); });
    }

    // -1 stands for credits that are not known, which keeps them apart from an account that really
    // has 0.
    int credits()
    {
        return await<int> ([this] (auto cb) { client->fetchCredits (cb); });
    }
    // Gives an empty string when the address is missing, is not text, or could not be fetched.
    juce::String email()
    {
        return await<juce::String> ([this] (auto cb) { client->fetchAccountEmail (cb); });
    }

    qv::EntitlementResult entitlement()
    {
        return await<qv::EntitlementResult> ([this] (auto cb) { client->fetchEntitlement (cb); });
    }

    qv::ApiClient::UserConversionsResult history()
    {
        return await<qv::ApiClient::UserConversionsResult> ([this] (auto cb) { client->fetchUserConversions (cb); });
    }
};
} // namespace

TEST_F (AccountTest, SignInWithPassword)
{
    const auto result = login ("ada@example.com", "correct horse");
    EXPECT_TRUE (result.ok);
    EXPECT_TRUE (result.token.isNotEmpty());
    EXPECT_EQ (result.credits, 100);
    EXPECT_TRUE (result.code.isEmpty());
    EXPECT_EQ (client->accountId(), "usr0001"); // from the answer, before any token is set

    // The journal keeps the request body as text, so it is parsed again here. exposeToken must be
    // sent as true, since the answer is expected to carry the token itself.
    const auto body = juce::JSON::parse (requestsTo ("/api/user-login")[0]["body"].toString());
    EXPECT_EQ (body["email"].toString(), "ada@example.com");
    EXPECT_TRUE ((bool) body["exposeToken"]);

    // A refusal is told apart by its code; credits go to -1 and the token stays empty, so nothing
    // from the earlier success shows through.
    const auto refused = login ("ada@example.com", "wrong");
    EXPECT_FALSE (refused.ok);
    EXPECT_EQ (refused.code, "WRONG_PASSWORD");
    EXPECT_EQ (refused.credits, -1);
    EXPECT_TRUE (refused.token.isEmpty());
    EXPECT_EQ (lastLogLineWith ("api: sign-in failed"), "api: sign-in failed (WRONG_PASSWORD)");

    // Neither the password nor the token reaches the log.
    for (const auto& line : home.logLines())
        EXPECT_FALSE (line.contains ("correct horse") || line.contains ("wrong") || line.contains (result.token))
            << line;
}

TEST_F (AccountTest, SignInAnswers)
{
    // Gives the client a known account id to start from. The middle part of the token is Base64 of
    // a JSON object with "userId", with the "=" padding trimmed as in a JSON Web Token. The first
    // case below then shows that a sign-in without a "user" object clears it.
    client->setToken ("a." + juce::Base64::toBase64 (R"({"userId":"before"})").trimCharactersAtEnd ("=") + ".c");

    // One faked answer and what login must make of it. accountAfter is the client's account id
    // afterwards, and an empty logLine means that the log is not checked.
    struct Case
    {
        const char* fault;
        bool ok;
        juce::String token, code, message;
        int credits;
        juce::String accountAfter, logLine;
    };

    const auto noTokenText = utf8 (u8"200 but no token \u2014 exposeToken not deployed?");
    const juce::String page ("<html><body>Internal error</body></html>");

    // The order of rows matters, since all of them share one client. The t2 row sets the account
    // id to "u2", and the LOCKED row after it expects "u2" still there, so a refusal leaves the id
    // alone. In the second row a 200 with an empty token is a failure: its credits of 7 are passed
    // on, but the id "u9" is not taken.
    const Case cases[]{
        {R"({"status":200,"body":{"token":"t1","message":"Welcome"}})", true, "t1", "", "Welcome", -1, "", ""},
        {R"({"status":200,"body":{"token":"","user":{"id":"u9","credits":7},"code":"NO_EXPOSE"}})", false, "",
         "NO_EXPOSE", noTokenText, 7, "", "api: sign-in failed (NO_EXPOSE)"},
        {R"({"status":401,"body":{"code":"WRONG_PASSWORD","message":"Wrong password"}})", false, "", "WRONG_PASSWORD",
         "Wrong password", -1, "", "api: sign-in failed (WRONG_PASSWORD)"},
        {R"({"status":500,"contentType":"text/html","body":"<html><body>Internal error</body></html>"})", false, "", "",
         page, -1, "", "api: sign-in failed"},
        {R"({"action":"drop"})", false, "", "NO_NETWORK", "", -1, "", "api: sign-in failed (NO_NETWORK)"},
        // Without a message the token must not ride along in the text meant for the user.
        {R"({"status":200,"body":{"token":"t2","user":{"id":"u2","credits":3}}})", true, "t2", "", "", 3, "u2", ""},
        {R"({"status":403,"body":{"token":"t3","code":"LOCKED"}})", false, "", "LOCKED", "", -1, "u2",
         "api: sign-in failed (LOCKED)"},
    };

    for (const auto& c : cases)
    {
        // One fault serves one request, so it is armed again for each row just before the login
        // that should meet it.
        fault ("POST", "/api/user-login", c.fault);
        const auto result = login ("ada@example.com", "x");
        EXPECT_EQ (result.ok, c.ok) << c.fault;
        EXPECT_EQ (result.token, c.token) << c.fault;
        EXPECT_EQ (result.code, c.code) << c.fault;
        EXPECT_EQ (result.message, c.message) << c.fault;
        EXPECT_EQ (result.credits, c.credits) << c.fault;

        // A token without a "user" object leaves the account id empty until setToken fills it.
        EXPECT_EQ (client->accountId(), c.accountAfter) << c.fault;

        // Successful rows skip this check: the search would find the failure line of an earlier
        // row.
        if (c.logLine.isNotEmpty())
            EXPECT_EQ (lastLogLineWith ("api: sign-in failed"), c.logLine) << c.fault;
    }
}

TEST_F (AccountTest, BrowserSignIn)
{
    const auto started = start();
    ASSERT_TRUE (started.ok) << started.message;
    EXPECT_TRUE (started.requestId.isNotEmpty());

    // Pending (the hub answers 202), then signed in once, then used up.
    EXPECT_EQ (poll (started.requestId).status, qv::DesktopAuthPoll::pending);
    // Plays the part of the user approving in the browser. It has to come between the polls,
    // because the first must still find the request pending.
    hub.approveBrowserSignIn (started.requestId);

    const auto signedIn = poll (started.requestId);
    EXPECT_EQ (signedIn.status, qv::DesktopAuthPoll::signedIn);
    EXPECT_TRUE (signedIn.token.isNotEmpty());
    EXPECT_TRUE (signedIn.message.isEmpty());

    // The token is handed out once. A further poll reports expired and carries no token.
    const auto used = poll (started.requestId);
    EXPECT_EQ (used.status, qv::DesktopAuthPoll::expired);
    EXPECT_TRUE (used.token.isEmpty());

    // The start request is logged once with its status, while the request id must stay out of the
    // log.
    EXPECT_EQ (logLinesWith ("http: POST /api/desktop-auth/start" + arrow() + "200 (").size(), 1);
    EXPECT_FALSE (logged ("desktop-auth/poll")); // polls are not logged
    EXPECT_FALSE (logged (started.requestId));
}

TEST_F (AccountTest, BrowserSignInAnswers)
{
    struct StartCase
    {
        const char* fault;
        juce::String message;
    };

    // The text is chosen in steps: the server's own message if there is one, else the status code
    // for a failed answer, else a note that requestId is missing. The last also covers an empty id
    // and a body that is not JSON. A dropped connection has its own text.
    const StartCase starts[]{
        {R"({"status":503,"body":""})", "desktop-auth/start failed (503)"},
        {R"({"status":503,"body":{"message":"Maintenance"}})", "Maintenance"},
        {R"({"status":200,"body":{"requestId":""}})", "desktop-auth/start: missing requestId in response"},
        {R"({"action":"nonjson"})", "desktop-auth/start: missing requestId in response"},
        {R"({"action":"drop"})", noConnectionText()},
    };

    for (const auto& c : starts)
    {
        fault ("POST", "/api/desktop-auth/start", c.fault);
        const auto result = start();
        EXPECT_FALSE (result.ok) << c.fault;
        // A failed start must leave the id empty, so that there is nothing to poll with.
        EXPECT_TRUE (result.requestId.isEmpty()) << c.fault;
        EXPECT_EQ (result.message, c.message) << c.fault;
    }

    struct PollCase
    {
        const char* fault;
        int status;
        juce::String message;
    };

    // Pending means carry on polling, so passing trouble such as 401, 429, 500 or a lost
    // connection must not end the sign-in. Expired ends it: the hub no longer knows the request,
    // or it answered 200 without the token that should come with it.
    const PollCase polls[]{
        {R"({"status":404,"body":""})", qv::DesktopAuthPoll::expired, ""},
        {R"({"status":404,"body":{"message":"Sign-in expired"}})", qv::DesktopAuthPoll::expired, "Sign-in expired"},
        {R"({"status":200,"body":{}})", qv::DesktopAuthPoll::expired, "desktop-auth/poll: 200 without token"},
        {R"({"status":401})", qv::DesktopAuthPoll::pending, ""},
        {R"({"status":429})", qv::DesktopAuthPoll::pending, ""},
        {R"({"status":500})", qv::DesktopAuthPoll::pending, ""},
        {R"({"action":"drop"})", qv::DesktopAuthPoll::pending, ""},
    };

    for (const auto& c : polls)
    {
        fault ("POST", "/api/desktop-auth/poll", c.fault);
        // No such request was started; the faults answer before the id could matter.
        const auto result = poll ("rid-1");
        EXPECT_EQ (result.status, c.status) << c.fault;
        EXPECT_EQ (result.message, c.message) << c.fault;
        EXPECT_TRUE (result.token.isEmpty()) << c.fault;
    }

    // The faulted polls are in the journal too, so the first entry shows which id the client sent.
    EXPECT_EQ (juce::JSON::parse (requestsTo ("/api/desktop-auth/poll")[0]["body"].toString())["requestId"].toString(),
               "rid-1");
}

TEST_F (AccountTest, CreditsAndEmail)
{
    // Without an account id nothing is asked, and the answer still comes later, on the loop.
    auto delivery = std::make_shared<Delivery<int>>();
    // The count is still 0 straight after the call, which proves that the callback does not run
    // inside fetchCredits. It arrives once pumpUntil lets the loop run. The shared pointer keeps
    // the record alive for as long as the test's own copy is held.
    client->fetchCredits (recorder (delivery));
    EXPECT_EQ (delivery->count, 0);
    EXPECT_TRUE (pumpUntil ([delivery] { return delivery->count == 1; }));
    EXPECT_EQ (*delivery->result, -1);
    EXPECT_TRUE (email().isEmpty());
    // With no account id neither lookup may reach the hub, so the journal is still empty.
    EXPECT_TRUE (hub.journal().getArray()->isEmpty());
    EXPECT_FALSE (logged ("api: account"));

    signIn();
    EXPECT_EQ (credits(), 100);
    EXPECT_EQ (email(), "ada@example.com");
    EXPECT_EQ (requestsTo ("/api/user-find-one")[0]["query"]["id"].toString(), "usr0001");
    // Two lookups have been made by now but there is one such line, so a successful e-mail lookup
    // does not write it.
    EXPECT_EQ (logLinesWith ("api: account ok (credits 100)").size(), 1);

    struct Case
    {
        const char* fault;
        int credits;
        juce::String email, creditsLine;
    };

    // A negative, missing or unreadable credit value becomes -1, and the lookup still counts as ok
    // when the status is 200. 1e10 is too large for an int and becomes 2147483647, while -1e400
    // ends up negative and so gives -1. Those rows pass the body as a string, so that the number
    // reaches the client exactly as written.
    const Case cases[]{
        {R"({"status":200,"body":{"user":{"credits":-5,"email":null}}})", -1, "", "api: account ok (credits -1)"},
        {R"({"status":200,"body":{"user":{"email":42}}})", -1, "", "api: account ok (credits -1)"},
        {R"({"status":200,"body":{}})", -1, "", "api: account ok (credits -1)"},
        {R"({"action":"nonjson"})", -1, "", "api: account ok (credits -1)"},
        {R"({"status":200,"body":{"user":{"credits":3,"email":"x@y.z"}}})", 3, "x@y.z", "api: account ok (credits 3)"},
        // Numbers beyond an int are clamped, never cast.
        {R"({"status":200,"body":"{\"user\":{\"credits\":1e10}}"})", 2147483647, "", "api: account ok (credits 2147483647)"},
        {R"({"status":200,"body":"{\"user\":{\"credits\":-1e400}}"})", -1, "", "api: account ok (credits -1)"},
        {R"({"status":200,"body":"{\"user\":{\"credits\":12345678901234567890}}"})", -1, "", "api: account ok (credits -1)"},
        {R"({"status":404,"body":{"code":"USER_NOT_FOUND"}})", -1, "", "api: account lookup failed (USER_NOT_FOUND)"},
        {R"({"status":401})", -1, "", "api: account lookup failed"},
        {R"({"action":"drop"})", -1, "", "api: account lookup failed"},
    };

    for (const auto& c : cases)
    {
        fault ("GET", "/api/user-find-one", c.fault);
        EXPECT_EQ (credits(), c.credits) << c.fault;
        // Checked before email() is called, because that lookup can log a line with the same
        // beginning.
        EXPECT_EQ (lastLogLineWith ("api: account"), c.creditsLine) << c.fault;

        // Armed a second time, since the credits request has used up the first fault and the
        // e-mail lookup makes a request of its own.
        fault ("GET", "/api/user-find-one", c.fault);
        EXPECT_EQ (email(), c.email) << c.fault;
    }

    // Three rows fail: the 404, the 401 and the dropped connection. Of these the 404 alone carries
    // a code, which explains one line with it and three in total.
    EXPECT_EQ (logLinesWith ("api: account email lookup failed (USER_NOT_FOUND)").size(), 1);
    EXPECT_EQ (logLinesWith ("api: account email lookup failed").size(), 3);
}

TEST_F (AccountTest, Entitlement)
{
    signIn ("bob@example.com");
    const auto bob = entitlement();
    EXPECT_TRUE (bob.ok);
    // Covering one named app is not the same as covering all, so the flag stays false and the list
    // holds the name.
    EXPECT_FALSE (bob.coversAllApps);
    EXPECT_EQ (bob.coveredApps.joinIntoString (","), "pianozeph");
    EXPECT_EQ (bob.httpStatus, 200);
    EXPECT_EQ (lastLogLineWith ("api: entitlement ok"), "api: entitlement ok (credits 0, offer 0, coverage 1 apps)");

    // A faked body and the result expected from it. resetAt is 64 bits wide because the largest
    // row goes beyond an int.
    struct Case
    {
        const char* body;
        bool ok;
        int credits, offer, purchased;
        bool all;
        const char* apps;
        juce::int64 resetAt;
        juce::String logLine;
    };

    // Credits, offerCredits and coverage must be there with the right type, or the whole result
    // fails and stays at its zeros; purchasedCredits and creditsResetAt fall back to 0. Coverage
    // is the exact string "all" or a list, so ["all"] counts as one app of that name and "All" is
    // refused. 2.9 is cut to 2. Numbers out of range are clamped at both ends, so here an offer of
    // -1e10 becomes -2147483648 and not -1.
    const Case cases[]{
        {R"({"credits":3,"offerCredits":0,"coverage":"all"})", true, 3, 0, 0, true, "", 0,
         "api: entitlement ok (credits 3, offer 0, coverage all)"},
        {R"({"credits":1,"offerCredits":2,"purchasedCredits":5,"coverage":["pianozeph","guitarzeph"],"creditsResetAt":1798761600})",
         true, 1, 2, 5, false, "pianozeph,guitarzeph", 1798761600,
         "api: entitlement ok (credits 1, offer 2, coverage 2 apps)"},
        {R"({"credits":0,"offerCredits":0,"coverage":["all"]})", true, 0, 0, 0, false, "all", 0,
         "api: entitlement ok (credits 0, offer 0, coverage 1 apps)"},
        {R"({"credits":2.9,"offerCredits":0,"coverage":"all","creditsResetAt":"2026-01-01T00:00:00Z"})", true, 2, 0, 0,
         true, "", 0, "api: entitlement ok (credits 2, offer 0, coverage all)"},
        {R"({"credits":3,"offerCredits":0,"coverage":"All"})", false, 0, 0, 0, false, "", 0, "api: entitlement failed"},
        {R"({"credits":3,"offerCredits":0,"coverage":"pianozeph"})", false, 0, 0, 0, false, "", 0,
         "api: entitlement failed"},
        {R"({"credits":3,"offerCredits":0})", false, 0, 0, 0, false, "", 0, "api: entitlement failed"},
        {R"({"credits":"3","offerCredits":0,"coverage":"all"})", false, 0, 0, 0, false, "", 0,
         "api: entitlement failed"},
        {R"({"credits":true,"offerCredits":0,"coverage":"all"})", false, 0, 0, 0, false, "", 0,
         "api: entitlement failed"},
        {R"({"credits":3,"offerCredits":null,"coverage":"all"})", false, 0, 0, 0, false, "", 0,
         "api: entitlement failed"},
        {R"({"credits":1e10,"offerCredits":-1e10,"purchasedCredits":1e300,"coverage":"all","creditsResetAt":1e300})",
         true, 2147483647, -2147483648, 2147483647, true, "", std::numeric_limits<juce::int64>::max(),
         "api: entitlement ok (credits 2147483647, offer -2147483648, coverage all)"},
    };

    for (const auto& c : cases)
    {
        // The row's body is set into the fault text as raw JSON, so its numbers and types arrive
        // unchanged.
        fault ("GET", "/api/desktop/entitlement", juce::String (R"({"status":200,"body":)") + c.body + "}");
        const auto result = entitlement();
        EXPECT_EQ (result.ok, c.ok) << c.body;
        EXPECT_EQ (result.credits, c.credits) << c.body;
        EXPECT_EQ (result.offerCredits, c.offer) << c.body;
        EXPECT_EQ (result.purchasedCredits, c.purchased) << c.body;
        EXPECT_EQ (result.coversAllApps, c.all) << c.body;
        EXPECT_EQ (result.coveredApps.joinIntoString (","), c.apps) << c.body;
        EXPECT_EQ (result.creditsResetAt, c.resetAt) << c.body;
        // The status is 200 even in rows where ok is false, which lets a caller tell an unusable
        // body from a refused request.
        EXPECT_EQ (result.httpStatus, 200) << c.body;
        EXPECT_EQ (lastLogLineWith ("api: entitlement"), c.logLine) << c.body;
    }

    fault ("GET", "/api/desktop/entitlement", R"({"status":404,"body":{"code":"NOT_FOUND"}})");
    const auto missing = entitlement();
    EXPECT_FALSE (missing.ok);
    EXPECT_EQ (missing.httpStatus, 404);
    EXPECT_EQ (lastLogLineWith ("api: entitlement"), "api: entitlement failed (NOT_FOUND)");

    // No fault is armed now: the 401 is the hub's own answer to a token it did not issue.
    client->setToken ("expired.token.x");
    EXPECT_EQ (entitlement().httpStatus, 401);
}

TEST_F (AccountTest, History)
{
    signIn();

    // The order of creation matters, since the list is checked newest first.
    for (const auto* title : {"First", "Second"})
    {
        qv::ConversionOptions options;
        options.appName = "guitarzeph";
        options.mode = qv::Mode::extraction;
        options.isFree = true;
        ASSERT_TRUE (await<qv::CreateResult> ([&] (auto cb) { client->createConversion (title, options, cb); }).ok);
    }

    const auto list = history();
    EXPECT_TRUE (list.ok);
    EXPECT_EQ (list.httpStatus, 200);
    ASSERT_EQ (list.items.size(), 2u);
    EXPECT_EQ (list.items[0].title, "Second"); // newest first
    EXPECT_EQ (list.items[0].appName, "guitarzeph");
    // Mode::extraction, as set when creating, comes back in the history as kind 2.
    EXPECT_EQ (list.items[0].kind, 2);
    EXPECT_TRUE (list.items[0].isFree);
    // The conversion was created but never uploaded or triggered, so it has no result yet.
    EXPECT_FALSE (list.items[0].hasResult);
    EXPECT_GT (list.items[0].createdAtMs, 0);
    EXPECT_EQ (requestsTo ("/api/user-conversions")[0]["query"]["userId"].toString(), "usr0001");
    EXPECT_EQ (logLinesWith ("api: history ok (2 items)").size(), 1);

    // An entry without an id is left out, and the logged count of 1 is taken after that.
    fault ("GET", "/api/user-conversions", R"({"status":200,"body":{"conversions":[{"title":"no id"},{"id":"x1"}]}})");
    EXPECT_EQ (history().items.size(), 1u);
    EXPECT_EQ (logLinesWith ("api: history ok (1 items)").size(), 1);

    // An object where the list should be gives an empty history but no error, because the request
    // itself succeeded.
    fault ("GET", "/api/user-conversions", R"({"status":200,"body":{"conversions":{"id":"x1"}}})");
    const auto notAList = history();
    EXPECT_TRUE (notAList.ok);
    EXPECT_TRUE (notAList.items.empty());

    fault ("GET", "/api/user-conversions", R"({"status":401,"body":{"code":"UNAUTHORIZED"}})");
    const auto refused = history();
    EXPECT_FALSE (refused.ok);
    EXPECT_EQ (refused.httpStatus, 401);
    EXPECT_TRUE (refused.items.empty());
    EXPECT_EQ (lastLogLineWith ("api: history failed"), "api: history failed (UNAUTHORIZED)");

    fault ("GET", "/api/user-conversions", R"({"action":"truncate"})");
    // An answer cut off midway counts as no answer at all, so the status is 0 and not the one the
    // hub began to send.
    EXPECT_EQ (history().httpStatus, 0);

    // Signed out, the request still goes, with an empty user id.
    client->setToken ({});
    EXPECT_FALSE (history().ok);
    const auto last = requestsTo ("/api/user-conversions").getLast();
    // The property is checked on its own because a missing userId would also read as an empty
    // string on the next line.
    EXPECT_TRUE (last["query"].hasProperty ("userId"));
    EXPECT_TRUE (last["query"]["userId"].toString().isEmpty());
}

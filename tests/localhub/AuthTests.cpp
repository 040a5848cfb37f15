/*
 * Exercises the sign-in side of a local hub over HTTP: password login, token checks, entitlement
 * data, browser sign-in, the request journal and a few public pages. The fixture pairs a Localhub
 * with an HTTP client for its URL, and GoogleTest builds a new fixture for each test, so each one
 * starts with its own hub object. Tests act as the desktop client through `client`, change server
 * state through control calls on `hub`, and read the answers back as JSON. Two accounts recur:
 * ada, who starts with 100 credits, and bob, who starts with none.
 */
#include "tests/localhub/LocalhubTestSupport.h"

#include <gtest/gtest.h>

using namespace qvtest;
using namespace qvtest::hubtest;

namespace
{
struct LocalhubAuth : testing::Test
{
    // Must stay declared before `client`: members are initialised in declaration order, and the
    // client's initialiser asks the hub for its URL.
    Localhub hub;
    httplib::Client client = clientFor (hub.hubUrl());

    // A fatal assertion here makes GoogleTest skip the test body, so no test talks to a hub that
    // did not start; the hub's output goes into the failure message.
    void SetUp() override { ASSERT_TRUE (hub.isRunning()) << hub.output(); }

    // Returns the raw result rather than parsed JSON, so callers can check the status as well as
    // the body. With exposeToken false the answer carries the user but no token.
    httplib::Result loginAs (const std::string& email, const std::string& password, bool exposeToken = true)
    {
        juce::DynamicObject::Ptr body = new juce::DynamicObject();
        body->setProperty ("email", juce::String (email));
        body->setProperty ("password", juce::String (password));
        body->setProperty ("exposeToken", exposeToken);
        return client.Post ("/api/user-login", toJson (body.get()), "application/json");
    }
};

// Reads the claims of a token without checking its signature: takes the text between the first and
// second dot, turns the URL-safe base64 alphabet into the standard one, decodes it and parses the
// JSON. A text without a dot gives an empty part and so no properties.
juce::var payloadOf (const juce::String& token)
{
    auto part = token.fromFirstOccurrenceOf (".", false, false).upToFirstOccurrenceOf (".", false, false)
                    .replaceCharacter ('-', '+').replaceCharacter ('_', '/');

    // The token's part comes without padding, while the decoder works on groups of four
    // characters. A part of 38 characters gets two "=" to reach 40.
    while (part.length() % 4 != 0)
        part << "=";

    juce::MemoryOutputStream decoded;
    juce::Base64::convertFromBase64 (decoded, part);
    return juce::JSON::parse (decoded.toString());
}
} // namespace

TEST_F (LocalhubAuth, EmailSignInAnswersEveryCaseTheClientTellsApart)
{
    // Bob is the second account in the hub's list. His id is taken before another account is
    // added, and later compared with the login answer and the token's payload.
    const auto bobId = hub.control ("GET", "/__localhub/accounts").json()["accounts"][1]["id"].toString();
    // "replace": false keeps the existing accounts, which the cases below still sign in to.
    hub.control ("POST", "/__localhub/accounts",
                 R"({"replace": false, "accounts": [{"email": "sol@example.com", "socialOnly": true}]})");

    struct Case
    {
        const char* email;
        const char* password;
        int status;
        const char* code;
    };

    // The second case shows that the email is matched without regard to case. A successful answer
    // has no code, and a missing property reads as an empty string, hence "" for both 200 rows.
    for (const auto& c : { Case { "ada@example.com", "correct horse", 200, "" },
                           Case { "ADA@example.com", "correct horse", 200, "" },
                           Case { "ada@example.com", "wrong", 401, "WRONG_PASSWORD" },
                           Case { "nobody@example.com", "x", 404, "USER_NOT_FOUND" },
                           Case { "sol@example.com", "x", 403, "SOCIAL_LOGIN_REQUIRED" } })
    {
        const auto result = loginAs (c.email, c.password);
        // The result is empty when the request itself failed, so this must pass before the status
        // is read through the pointer.
        ASSERT_TRUE (result) << c.email;
        EXPECT_EQ (result->status, c.status) << c.email;
        EXPECT_EQ (json (result)["code"].toString(), juce::String (c.code)) << c.email;
    }

    const auto ok = json (loginAs ("bob@example.com", "battery staple"));
    EXPECT_EQ (ok["user"]["id"].toString(), bobId);
    EXPECT_EQ ((int) ok["user"]["credits"], 0);
    EXPECT_EQ (payloadOf (ok["token"].toString())["userId"].toString(), bobId);

    const auto noExpose = json (loginAs ("bob@example.com", "battery staple", false));
    EXPECT_FALSE (noExpose.hasProperty ("token"));
    EXPECT_TRUE (noExpose.hasProperty ("user"));
}

TEST_F (LocalhubAuth, EveryAuthenticatedCallChecksTheTokenAndTheAccountId)
{
    const auto token = hub.signInToken ("ada@example.com", "correct horse");
    const auto adaId = payloadOf (token)["userId"].toString();
    const auto bobToken = hub.tokenFor ("bob@example.com");
    ASSERT_TRUE (token.isNotEmpty());

    const auto findOne = "/api/user-find-one?id=" + adaId.toStdString();

    auto tampered = token;
    // Changes only the end of the signature, leaving header and payload intact. The choice between
    // two endings guarantees a different text: "...AA" becomes "...BB", anything else ends in
    // "AA".
    tampered = tampered.dropLastCharacters (2) + (tampered.endsWith ("AA") ? "BB" : "AA");

    // A token signed by another key: same header and payload, the other instance's signature.
    Localhub other;
    const auto foreign = other.tokenFor ("ada@example.com");

    EXPECT_EQ (client.Get (findOne.c_str())->status, 401);
    EXPECT_EQ (client.Get (findOne.c_str(), bearer (tampered))->status, 401);
    EXPECT_EQ (client.Get (findOne.c_str(), bearer (foreign))->status, 401);
    EXPECT_EQ (client.Get (findOne.c_str(), bearer ("not.a.token"))->status, 401);
    // Bob's token is genuine but names another account than the id asked for, so the answer is 403
    // rather than 401.
    EXPECT_EQ (client.Get (findOne.c_str(), bearer (bobToken))->status, 403);

    const auto answer = client.Get (findOne.c_str(), bearer (token));
    ASSERT_EQ (answer->status, 200);
    EXPECT_EQ (json (answer)["user"]["email"].toString(), "ada@example.com");
    EXPECT_EQ ((int) json (answer)["user"]["credits"], 100);

    EXPECT_EQ (client.Get (("/api/user-conversions?userId=" + adaId.toStdString()).c_str(), bearer (bobToken))->status, 403);
    // A userId without a value is refused even with a valid token: it does not fall back to the
    // token's own account.
    EXPECT_EQ (client.Get ("/api/user-conversions?userId", bearer (token))->status, 403);

    // Revocation comes after the successful calls because the same token must first be shown to
    // work; the 401s that follow are then due to the revocation.
    ASSERT_TRUE (hub.revokeToken (token));
    EXPECT_EQ (client.Get (findOne.c_str(), bearer (token))->status, 401);
    EXPECT_EQ (client.Get ("/api/desktop/entitlement", bearer (token))->status, 401);

    // A reset makes a new signing key, so every earlier token stops working.
    ASSERT_TRUE (hub.reset());
    // Bob's token was not among the revoked ones, so this 401 comes from the reset alone.
    EXPECT_EQ (client.Get ("/api/desktop/entitlement", bearer (bobToken))->status, 401);
}

TEST_F (LocalhubAuth, EntitlementAndAccountReportCreditsAndCoverage)
{
    const auto bob = hub.tokenFor ("bob@example.com");
    auto e = json (client.Get ("/api/desktop/entitlement", bearer (bob)));
    EXPECT_EQ ((int) e["credits"], 0);
    ASSERT_TRUE (e["coverage"].isArray());
    // Coverage has two shapes: a list of app names here, and the plain string "all" further down.
    EXPECT_EQ (e["coverage"][0].toString(), "pianozeph");
    EXPECT_FALSE (e.hasProperty ("email"));

    ASSERT_TRUE (hub.setAccountFields ("bob@example.com", R"({"credits": 3, "offerCredits": 2, "purchasedCredits": 1, "coverage": "all", "creditsResetAt": 1800000000})"));
    // The token from before the change is reused: it stays valid, and the answer shows the
    // account's new values.
    e = json (client.Get ("/api/desktop/entitlement", bearer (bob)));
    EXPECT_EQ ((int) e["credits"], 3);
    EXPECT_EQ ((int) e["offerCredits"], 2);
    EXPECT_EQ ((int) e["purchasedCredits"], 1);
    EXPECT_EQ (e["coverage"].toString(), "all");
    EXPECT_EQ ((juce::int64) e["creditsResetAt"], 1800000000);

    const auto bobId = payloadOf (bob)["userId"].toString();
    // The two endpoints count differently. The entitlement lists the three kinds of credit apart,
    // while this one gives their sum: 3 + 2 + 1 = 6.
    EXPECT_EQ ((int) json (client.Get (("/api/user-find-one?id=" + bobId).toRawUTF8(), bearer (bob)))["user"]["credits"], 6);
}

TEST_F (LocalhubAuth, BrowserSignInIsPendingUntilApprovedOnThePageThenHandsOutOneToken)
{
    // A start without any body or Content-Length, as a bare POST arrives.
    const auto raw = rawExchange (portOf (hub.hubUrl()), "POST /api/desktop-auth/start HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 10000);
    ASSERT_TRUE (juce::String (raw).startsWith ("HTTP/1.1 200")) << raw;
    // The exchange is raw text, so the JSON body has to be cut out after the blank line that ends
    // the headers.
    const auto rid = juce::JSON::parse (juce::String (raw).fromFirstOccurrenceOf ("\r\n\r\n", false, false))["requestId"].toString();
    ASSERT_TRUE (rid.isNotEmpty());
    EXPECT_TRUE (hub.pendingBrowserSignIns().contains (rid));

    const auto poll = [&] { return client.Post ("/api/desktop-auth/poll", toJson (juce::JSON::parse ("{\"requestId\":\"" + rid + "\"}")), "application/json"); };

    const auto pending = poll();
    // The exact status of a pending request is left open. What matters is that it differs from
    // 200, which hands out the token, and from 404, which means the request is gone.
    EXPECT_NE (pending->status, 200);
    EXPECT_NE (pending->status, 404);

    const auto page = client.Get (("/api/desktop-auth/page?rid=" + rid).toRawUTF8());
    ASSERT_EQ (page->status, 200);
    // The page has to carry the request id, because the approval form sends it back as `rid`.
    EXPECT_NE (page->body.find (rid.toStdString()), std::string::npos);
    EXPECT_NE (page->body.find ("Approve"), std::string::npos);

    // In a form body "%40" stands for "@" and "+" for a space. A wrong password must leave the
    // request pending, so that the correct attempt below can still approve it.
    const auto wrong = client.Post ("/api/desktop-auth/approve", "rid=" + rid.toStdString() + "&email=ada%40example.com&password=nope",
                                    "application/x-www-form-urlencoded");
    EXPECT_EQ (wrong->status, 401);
    EXPECT_NE (poll()->status, 200);

    const auto approved = client.Post ("/api/desktop-auth/approve", "rid=" + rid.toStdString() + "&email=ada%40example.com&password=correct+horse",
                                       "application/x-www-form-urlencoded");
    EXPECT_EQ (approved->status, 200);

    const auto signedIn = poll();
    ASSERT_EQ (signedIn->status, 200);
    const auto token = json (signedIn)["token"].toString();
    EXPECT_EQ (client.Get ("/api/desktop/entitlement", bearer (token))->status, 200);
    // The poll that returned the token also used up the request, so a second one finds nothing.
    EXPECT_EQ (poll()->status, 404);

    // The password of the page's form never reaches the journal.
    const auto journalText = juce::JSON::toString (hub.journal());
    EXPECT_FALSE (journalText.contains ("correct+horse"));
    EXPECT_FALSE (journalText.contains ("nope"));
}

TEST_F (LocalhubAuth, BrowserSignInThroughTheControlInterfaceAndExpiry)
{
    const auto start = [&] { return json (client.Post ("/api/desktop-auth/start", "", "application/json"))["requestId"].toString(); };
    const auto poll = [&] (const juce::String& rid) { return client.Post ("/api/desktop-auth/poll", "{\"requestId\":\"" + rid.toStdString() + "\"}", "application/json")->status; };

    // Two requests are open at once, which shows that approving one and expiring the other do not
    // affect each other.
    const auto first = start(), second = start();
    ASSERT_TRUE (hub.approveBrowserSignIn (first, "bob@example.com"));
    ASSERT_TRUE (hub.expireBrowserSignIn (second));

    EXPECT_EQ (poll (first), 200);
    // An expired request answers like an unknown one, both here and on its page.
    EXPECT_EQ (poll (second), 404);
    EXPECT_EQ (poll ("unknown"), 404);
    EXPECT_EQ (client.Get (("/api/desktop-auth/page?rid=" + second).toRawUTF8())->status, 404);
}

TEST_F (LocalhubAuth, TheJournalMasksPasswordsAndTokensButKeepsTheRest)
{
    const auto token = hub.signInToken ("ada@example.com", "correct horse");
    client.Get ("/api/desktop/entitlement", bearer (token));

    const auto entries = hub.journal();
    // Two entries, oldest first: the login made by signInToken and the entitlement call. Reading
    // the journal through the control interface adds none.
    ASSERT_EQ (entries.size(), 2);
    const auto& login = entries[0];
    EXPECT_EQ (login["method"].toString(), "POST");
    EXPECT_EQ (login["path"].toString(), "/api/user-login");
    EXPECT_EQ ((int) login["status"], 200);
    // Spaces are removed so that the comparisons do not depend on how the JSON was laid out.
    const auto body = login["body"].toString().removeCharacters (" ");
    EXPECT_TRUE (body.contains ("\"email\":\"ada@example.com\"")) << body;
    EXPECT_TRUE (body.contains ("\"password\":\"***\"")) << body;
    EXPECT_EQ (entries[1]["headers"]["Authorization"].toString(), "Bearer ***");

    // Searching the whole journal catches a secret in a field that the checks above do not look
    // at.
    const auto all = juce::JSON::toString (entries);
    EXPECT_FALSE (all.contains ("correct horse"));
    EXPECT_FALSE (all.contains (token));

    hub.clearJournal();
    EXPECT_EQ (hub.journal().size(), 0);
}

TEST_F (LocalhubAuth, AppVersionAnswersWhatTheControlInterfaceSet)
{
    auto v = json (client.Get ("/api/desktop/app-version?platform=linux"));
    EXPECT_EQ (v["latest"].toString(), "0.26.2");
    EXPECT_TRUE (v["downloadUrl"].toString().startsWith (hub.hubUrl()));

    // The values must come back exactly as set: the "v" prefix, the two-part "0.30" and the empty
    // URL are not normalised.
    ASSERT_TRUE (hub.setAppVersion (R"({"minSupported": "0.30", "latest": "v1.0.0", "downloadUrl": ""})"));
    v = json (client.Get ("/api/desktop/app-version?platform"));
    EXPECT_EQ (v["minSupported"].toString(), "0.30");
    EXPECT_EQ (v["latest"].toString(), "v1.0.0");
    EXPECT_EQ (v["downloadUrl"].toString(), "");

    EXPECT_EQ (client.Get ("/auth/signup")->status, 200);
    const auto promo = client.Get ("/promotional?utm_source=vst&utm_medium=plugin&utm_campaign=%3Cb%3E");
    EXPECT_EQ (promo->status, 200);
    // The campaign parameter decodes to "<b>"; the page must not contain it as a live tag.
    EXPECT_EQ (promo->body.find ("<b>"), std::string::npos);
}

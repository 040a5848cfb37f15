// The exchange itself, the log line, failures of the wire, cancellation and teardown.

#include "core/BoundedWorker.h"
#include "core/Utf8Text.h"
#include "tests/service/ApiTestSupport.h"
#include "tests/service/StalledNameLookup.h"

#include <cstring>

using namespace qvtest;

namespace
{
using CoreTest = ApiTest;

// Adapts fetchEntitlement to the callable that await takes: given a completion callback, it starts
// the request. The lambda holds the client by reference, so the client has to outlive the returned
// function; the tests here pass it straight to await.
std::function<void (std::function<void (qv::EntitlementResult)>)> entitlementOf (qv::ApiClient& client)
{
    return [&client] (auto cb) { client.fetchEntitlement (cb); };
}
} // namespace

// Sends the same request before and after signIn, so the token is the one thing that differs
// between the two journal entries. Without a token the header has to be absent, not present with
// an empty value.
TEST_F (CoreTest, EnvelopeHeadersFollowTheToken)
{
    await<qv::EntitlementResult> (entitlementOf (*client));
    signIn();
    await<qv::EntitlementResult> (entitlementOf (*client));

    const auto entries = requestsTo ("/api/desktop/entitlement");
    ASSERT_EQ (entries.size(), 2);
    EXPECT_EQ (entries[0]["headers"]["Content-Type"].toString(), "application/json");
    EXPECT_FALSE (entries[0]["headers"].hasProperty ("Authorization"));
    EXPECT_EQ (entries[1]["headers"]["Content-Type"].toString(), "application/json");
    // The journal entry holds a masked value, so this proves the header and its scheme but not the
    // token. HeaderLinesOnTheWire compares the token itself, on raw bytes.
    EXPECT_EQ (entries[1]["headers"]["Authorization"].toString(), "Bearer ***");
}

TEST_F (CoreTest, HeaderLinesOnTheWire)
{
    RawHttpServer server (
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
    qv::ApiClient raw (server.url());
    raw.setToken ("tok.en");

    const auto answer = await<qv::GenerateResult> ([&raw] (auto cb) { raw.generateArtifact ("c1", "pdf", cb); });
    EXPECT_TRUE (answer.ok);

    ASSERT_EQ (server.requests().size(), 1);
    const auto request = server.requests()[0];
    EXPECT_TRUE (request.head.startsWith ("POST /api/conversion/c1/generate HTTP/1.1\r\n"));
    EXPECT_TRUE ((request.head + "\r\n").contains ("\r\nContent-Type: application/json\r\n"));
    EXPECT_TRUE ((request.head + "\r\n").contains ("\r\nAuthorization: Bearer tok.en\r\n"));
    EXPECT_EQ (juce::JSON::parse (request.body)["format"].toString(), "pdf");
}

TEST_F (CoreTest, APostWithoutABodyAnnouncesItsLength)
{
    RawHttpServer server (
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 17\r\nConnection: close\r\n\r\n{\"requestId\":\"r\"}");
    qv::ApiClient raw (server.url());

    const auto answer = await<qv::DesktopAuthStart> ([&raw] (auto cb) { raw.startDesktopAuth (cb); });
    EXPECT_TRUE (answer.ok) << answer.message;

    ASSERT_EQ (server.requests().size(), 1);
    const auto head = server.requests()[0].head + "\r\n";
    EXPECT_TRUE (head.startsWith ("POST /api/desktop-auth/start HTTP/1.1\r\n")) << head;
    // Header names ignore case in HTTP, hence the loose comparison. A length of 0 has to be stated
    // explicitly, since the request carries no body that would show it.
    EXPECT_TRUE (head.containsIgnoreCase ("\r\nContent-Length: 0\r\n")) << head;
}

TEST_F (CoreTest, RedirectsAreNotFollowed)
{
    // The bearer token must never ride along to another host.
    RawHttpServer elsewhere ("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
    RawHttpServer hubThatRedirects ("HTTP/1.1 302 Found\r\nLocation: " + elsewhere.url() +
                                    "/steal\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    qv::ApiClient redirected (hubThatRedirects.url());
    redirected.setToken ("secret-token");

    const auto answer = await<qv::EntitlementResult> (entitlementOf (redirected));
    EXPECT_FALSE (answer.ok);
    EXPECT_EQ (answer.httpStatus, 302);
    EXPECT_EQ (hubThatRedirects.requests().size(), 1);
    EXPECT_TRUE (elsewhere.requests().empty());
}

TEST_F (CoreTest, QueryValuesArriveIntact)
{
    // Whatever the account id holds, it stays one query value.
    client->setToken (
        "a." + juce::Base64::toBase64 (utf8 (u8R"({"userId":"a b&c=d/\u00e9+"})")).trimCharactersAtEnd ("=") + ".c");
    ASSERT_EQ (client->accountId(), utf8 (u8"a b&c=d/\u00e9+"));

    await<int> ([this] (auto cb) { client->fetchCredits (cb); });

    const auto entries = requestsTo ("/api/user-find-one");
    ASSERT_EQ (entries.size(), 1);
    // Left unescaped, the & would begin a second parameter and the + could be read as a space, so
    // the client has to encode both for the hub to see this exact value.
    EXPECT_EQ (entries[0]["query"]["id"].toString(), utf8 (u8"a b&c=d/\u00e9+"));

    // The log shows the path without its query.
    EXPECT_EQ (logLinesWith ("http: GET /api/user-find-one").size(), 1);
    EXPECT_FALSE (logged ("a b&c"));
}

// Pins the form of the line: method, path, arrow, status, then the duration as digits. The scan at
// the end looks for "Bearer" and for "eyJ", which is how the Base64 of a JSON object begins when
// its first key starts with a letter.
TEST_F (CoreTest, LogLineOfAnExchange)
{
    signIn();
    await<qv::EntitlementResult> (entitlementOf (*client));

    const auto lines = logLinesWith ("http: GET /api/desktop/entitlement");
    ASSERT_EQ (lines.size(), 1);
    EXPECT_TRUE (lines[0].startsWith ("http: GET /api/desktop/entitlement" + arrow() + "200 ("));
    EXPECT_TRUE (lines[0].endsWith ("ms)"));
    EXPECT_TRUE (lines[0]
                     .fromFirstOccurrenceOf ("200 (", false, false)
                     .upToFirstOccurrenceOf ("ms)", false, false)
                     .containsOnly ("0123456789"));

    // No line of the log carries the token.
    for (const auto& line : home.logLines())
        EXPECT_FALSE (line.contains ("Bearer") || line.contains ("eyJ")) << line;
}

TEST_F (CoreTest, RefusedConnectionIsStatusZero)
{
    auto unreachable = unreachableClient();
    const auto answer = await<qv::EntitlementResult> (entitlementOf (*unreachable));

    EXPECT_FALSE (answer.ok);
    EXPECT_EQ (answer.httpStatus, 0);
    EXPECT_EQ (logLinesWith ("http: GET /api/desktop/entitlement" + arrow() + "network-error (").size(), 1);
}

TEST_F (CoreTest, FailuresOfTheWireAreNoAnswer)
{
    signIn();
    // Caps the time-outs so that the silent case gives up soon instead of waiting out the normal
    // limit.
    client->limitTimeoutsForTesting (1000);

    struct Case
    {
        const char* name;
        const char* fault;
    };

    const Case cases[]{
        {"silence (time-out)", R"({"action":"silence"})"},
        {"connection dropped", R"({"action":"drop"})"},
        {"body cut off",
         R"({"action":"truncate","status":200,"body":{"credits":3,"offerCredits":0,"coverage":"all","pad":"0123456789012345678901234567890123456789"}})"},
    };

    for (const auto& c : cases)
    {
        // The fault is set before the request it is meant for. The truncated case announces 200
        // and plausible fields, yet its status also has to read 0: a partial body is not taken as
        // an answer.
        fault ("GET", "/api/desktop/entitlement", c.fault);
        const auto answer = await<qv::EntitlementResult> (entitlementOf (*client));
        EXPECT_FALSE (answer.ok) << c.name;
        EXPECT_EQ (answer.httpStatus, 0) << c.name;
    }

    EXPECT_EQ (logLinesWith ("http: GET /api/desktop/entitlement" + arrow() + "network-error (").size(), 3);
}

TEST_F (CoreTest, ErrorStatusKeepsItsBody)
{
    fault ("GET", "/api/desktop/entitlement", R"({"status":500,"body":{"code":"BROKEN"}})");
    const auto answer = await<qv::EntitlementResult> (entitlementOf (*client));

    EXPECT_EQ (answer.httpStatus, 500);
    EXPECT_EQ (logLinesWith ("api: entitlement failed (BROKEN)").size(), 1);
}

TEST_F (CoreTest, OversizedAnswerIsNoAnswer)
{
    signIn();
    const auto padding = juce::String::repeatedString ("x", (int) qv::ApiClient::maxTextResponseBytes + 10);
    fault ("GET", "/api/desktop/entitlement",
           "{\"status\":200,\"contentType\":\"text/plain\",\"body\":\"" + padding + "\"}");

    const auto answer = await<qv::EntitlementResult> (entitlementOf (*client));
    // The hub answered 200, but the caller sees status 0: an oversized answer is dropped whole,
    // not cut to the limit.
    EXPECT_EQ (answer.httpStatus, 0);
    EXPECT_TRUE (logged ("http: GET /api/desktop/entitlement answer over the size limit"));
}

TEST_F (CoreTest, ServiceTextsAreSanitisedInTheLog)
{
    // In the raw string \r\n is a JSON escape, so the decoded code holds a real carriage return
    // and line feed. Written as they are, they would start a new log line; each becomes a space,
    // hence the two spaces expected below.
    fault ("GET", "/api/desktop/entitlement", R"({"status":500,"body":{"code":"BAD\r\n2026-01-01 forged: line"}})");
    await<qv::EntitlementResult> (entitlementOf (*client));

    for (const auto& line : home.logLines())
        EXPECT_FALSE (line.startsWith ("2026-01-01 forged")) << line;

    EXPECT_EQ (logLinesWith ("api: entitlement failed (BAD  2026-01-01 forged: line)").size(), 1);
}

//==============================================================================
TEST_F (CoreTest, ResultsArriveOnceOnTheMessageThread)
{
    auto delivery = std::make_shared<Delivery<qv::EntitlementResult>>();
    // There is no signIn here, so the request fails, and its "failed" log line tells that the job
    // is done without running the message loop.
    client->fetchEntitlement (recorder (delivery));

    // Nothing arrives while the message loop does not run, even once the job has finished.
    EXPECT_TRUE (waitWithoutDelivering ([this] { return logged ("api: entitlement failed"); }));
    EXPECT_EQ (delivery->count, 0);

    EXPECT_TRUE (pumpUntil ([delivery] { return delivery->count > 0; }));
    pumpFor (300);
    EXPECT_EQ (delivery->count, 1);
    EXPECT_TRUE (delivery->onMessageThread);
}

// Keeps the message loop still until the client is gone, so nothing can have been delivered
// earlier and the count of 0 speaks for the teardown alone.
TEST_F (CoreTest, DestroyedClientDeliversNothing)
{
    auto delivery = std::make_shared<Delivery<qv::EntitlementResult>>();
    client->fetchEntitlement (recorder (delivery));

    // The job has logged its result and posts it next; the client goes before the loop runs.
    EXPECT_TRUE (waitWithoutDelivering ([this] { return logged ("api: entitlement failed"); }));
    client.reset();
    pumpFor (300);
    EXPECT_EQ (delivery->count, 0);
}

TEST_F (CoreTest, CancelAllEndsAHeldLongPollAndDropsQueuedJobs)
{
    const auto id = uploadedConversion();

    // With the hold on, the hub leaves the triggers unanswered, so the two that run keep their
    // threads until they are cancelled.
    hub.control ("POST", "/__localhub/trigger/hold", R"({"enabled":true,"process":false})");

    // Two long-polls fill the transfer pool; the third waits in its queue.
    std::vector<DeliveryPtr<qv::TriggerResult>> triggers;

    for (int i = 0; i < 3; ++i)
    {
        triggers.push_back (std::make_shared<Delivery<qv::TriggerResult>>());
        client->triggerTranscription (id, recorder (triggers.back()));
    }

    ASSERT_TRUE (pumpUntil ([this] { return requestsTo ("/api/modal/audio-conversion").size() == 2; }));

    client->cancelAll();

    // The client hung up on both held long-polls (the hub saw the connections go).
    EXPECT_TRUE (pumpUntil (
        [this]
        {
            for (const auto& entry : requestsTo ("/api/modal/audio-conversion"))
                if ((int) entry["status"] == 0)
                    return false;

            return true;
        }));

    // Lifting the hold and pumping on gives a job that survived the cancel the chance to run and
    // be counted.
    hub.control ("POST", "/__localhub/trigger/hold", R"({"enabled":false})");
    pumpFor (500);

    for (const auto& t : triggers)
        EXPECT_EQ (t->count, 0);

    EXPECT_EQ (requestsTo ("/api/modal/audio-conversion").size(), 2); // the queued one never ran
    // Cancelled exchanges leave no trace in the log: neither an http line nor a failure.
    EXPECT_FALSE (logged ("http: POST /api/modal/audio-conversion"));
    EXPECT_FALSE (logged ("api: trigger failed"));

    // The client works on afterwards.
    const auto status = await<qv::StatusResult> ([&] (auto cb) { client->fetchStatus (id, cb); });
    EXPECT_TRUE (status.ok);
}

// Unlike a cancelled trigger, which falls silent, this check still calls back, with ok false.
TEST_F (CoreTest, CancelledVersionCheckStillAnswers)
{
    // Nobody else knows to clear the processor's in-flight flag: the check fails open instead.
    fault ("GET", "/api/desktop/app-version", R"({"action":"silence"})");

    auto delivery = std::make_shared<Delivery<qv::AppVersionResult>>();
    client->fetchAppVersion (recorder (delivery));
    ASSERT_TRUE (pumpUntil ([this] { return requestsTo ("/api/desktop/app-version").size() == 1; }));

    client->cancelAll();
    EXPECT_TRUE (pumpUntil ([delivery] { return delivery->count > 0; }));
    EXPECT_FALSE (delivery->result->ok);
    pumpFor (300);
    EXPECT_EQ (delivery->count, 1);
}

TEST_F (CoreTest, DestroyingTheClientEndsEveryWorker)
{
    const auto id = uploadedConversion();

    hub.control ("POST", "/__localhub/trigger/hold", R"({"enabled":true,"process":false})");
    fault ("GET", "/api/desktop/entitlement", R"({"action":"silence","times":2})");
    fault ("GET", "/api/conversion/*/dl-signed-url", R"({"status":404,"times":-1,"body":{"code":"NOT_READY"}})");

    // The callbacks share ownership of the counter, so a late call would still write to a live
    // int. A plain int will do because results arrive on the message thread, which also reads it.
    auto calls = std::make_shared<int> (0);

    // Both pools busy (a held long-poll, a download waiting for its artefact, two silent
    // requests) and one job queued behind them.
    client->triggerTranscription (id, [calls] (qv::TriggerResult) { ++*calls; });
    client->downloadArtifact (id, "midi", [calls] (qv::DownloadResult) { ++*calls; });
    client->fetchEntitlement ([calls] (qv::EntitlementResult) { ++*calls; });
    client->fetchEntitlement ([calls] (qv::EntitlementResult) { ++*calls; });
    client->fetchStatus (id, [calls] (qv::StatusResult) { ++*calls; });

    // All four workers have to be occupied before the teardown; otherwise a free one could take
    // the status job and the last check would fail. The download shows by its log line that it is
    // waiting.
    ASSERT_TRUE (pumpUntil (
        [this]
        {
            return requestsTo ("/api/modal/audio-conversion").size() == 1 &&
                   requestsTo ("/api/desktop/entitlement").size() == 2 && logged ("pas encore");
        }));

    client.reset(); // every worker stops at its next check
    pumpFor (500);

    EXPECT_EQ (*calls, 0);
    EXPECT_TRUE (requestsTo ("/api/conversion/" + id).isEmpty());
}

namespace
{
/** A client whose hub's name is looked up for as long as the lookup is stalled. */
std::unique_ptr<qv::ApiClient> clientOfAStalledHub()
{
    // Nothing has to listen on the port, since the lookup stalls before a connection is tried.
    return std::make_unique<qv::ApiClient> ("http://" + StalledNameLookup::host() + ":9");
}
} // namespace

// The limit of one and a half departure waits has room for one wait but not for two in a row,
// which is what separate waits for the request worker and the transfer worker would take.
TEST (ApiClientGoing, LeavesExchangesStuckInANameLookupWithinOneBound)
{
    TempHome home;
    StalledNameLookup lookup;
    auto client = clientOfAStalledHub();
    auto calls = std::make_shared<int> (0);

    // A short request and a transfer, each waiting where no cancel reaches.
    client->fetchEntitlement ([calls] (qv::EntitlementResult) { ++*calls; });
    client->generateArtifact ("c1", "pdf", [calls] (qv::GenerateResult) { ++*calls; });
    ASSERT_TRUE (pumpUntil ([&lookup] { return lookup.lookupsWaiting() == 2; }));

    // Both kinds of worker share one wait.
    EXPECT_LT (millisecondsFor ([&] { client.reset(); }), qv::BoundedWorker::departureWaitMs * 3 / 2);

    // Answered at last, the lookups let the workers end alone, and no answer reaches anyone.
    lookup.release();
    EXPECT_TRUE (
        pumpUntil ([] { return countThreadsNamed ("QV Api Request") + countThreadsNamed ("QV Api Transfer") == 0; }));
    pumpFor (200);
    EXPECT_EQ (*calls, 0);
}

TEST (ApiClientGoing, CancelAllWaitsForNoExchangeAndADroppedCheckStillAnswersOnce)
{
    TempHome home;
    StalledNameLookup lookup;
    auto client = clientOfAStalledHub();
    auto delivery = std::make_shared<Delivery<qv::AppVersionResult>>();
    client->fetchAppVersion (recorder (delivery));
    ASSERT_TRUE (pumpUntil ([&lookup] { return lookup.lookupsWaiting() == 1; }));

    // The running exchange is stuck in its lookup, so returning in less than one departure wait
    // shows that cancelAll does not block on it.
    EXPECT_LT (millisecondsFor ([&] { client->cancelAll(); }), qv::BoundedWorker::departureWaitMs);

    // Its exchange ended at last, the check fails open, once.
    lookup.release();
    EXPECT_TRUE (pumpUntil ([delivery] { return delivery->count > 0; }));
    pumpFor (300);
    EXPECT_EQ (delivery->count, 1);
    EXPECT_FALSE (delivery->result.value_or (qv::AppVersionResult{}).ok);
}

TEST (ApiClientGoing, TheProcessExitsCleanlyWhileAnExchangeItLetGoWaitsOnANameLookup)
{
    // The threadsafe style starts the child by running the test program anew instead of continuing
    // from a fork of a process that may have threads. The inner scope ends the client and its home
    // before the exit, while std::exit does not destroy local objects, so lookup is left as it is.
    // Exit code 0 requires that exactly one lookup is still waiting; another count gives 1.
    GTEST_FLAG_SET (death_test_style, "threadsafe");

    // A normal exit runs the static destructors and the leak check with the lookup still waiting.
    EXPECT_EXIT (
        {
            StalledNameLookup lookup; // never released: exit comes first

            {
                TempHome home;
                auto client = clientOfAStalledHub();
                client->fetchEntitlement ([] (qv::EntitlementResult) {});
                pumpUntil ([&lookup] { return lookup.lookupsWaiting() == 1; });
                client.reset();
            }

            std::exit (lookup.lookupsWaiting() == 1 ? 0 : 1);
        },
        ::testing::ExitedWithCode (0), "");
}

TEST_F (CoreTest, AnswersThatAreNotValidTextOrSafeJsonReadAsReplacedOrNothing)
{
    // A Latin-1 answer kept as a sign-in message: its bytes never reach a juce::String as they are.
    RawHttpServer latin1 (RawHttpServer::Bytes { "HTTP/1.1 400 Bad Request\r\nContent-Length: 18\r\nConnection: close\r\n\r\n"
                                                 "{\"message\":\"caf\xe9\"}" });
    // The accented letter is the single byte e9, which makes the body 18 bytes long and is not
    // valid UTF-8 there; the client has to turn it into the replacement character U+FFFD.
    qv::ApiClient raw (latin1.url());
    const auto refused = await<qv::LoginResult> ([&raw] (auto cb) { raw.login ("a@b.c", "pw", cb); });
    const auto* bytes = refused.message.toRawUTF8();
    EXPECT_TRUE (qv::isValidUtf8 (bytes, std::strlen (bytes)));
    EXPECT_EQ (refused.message, utf8 (u8"caf\ufffd"));

    // Nesting that would overflow the stack reads as an answer without the expected fields.
    fault ("GET", "/api/desktop/entitlement", "{\"status\":200,\"body\":\"" + juce::String::repeatedString ("[", 14000) + "\"}");
    const auto deep = await<qv::EntitlementResult> (entitlementOf (*client));
    EXPECT_FALSE (deep.ok);
    // The 14000 unclosed brackets arrive in a complete answer, so the status stays 200 while ok is
    // false, unlike an oversized answer, which reads as 0.
    EXPECT_EQ (deep.httpStatus, 200);
}

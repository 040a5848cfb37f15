/*
 * Drives a running local hub over real HTTP and checks how it misbehaves on request. The fixture
 * starts a hub and takes a token before each test; a test then arms a fault, a hold or a lateness
 * rule through the control calls, sends ordinary client requests and reads the result back from
 * the answers, the journal or the fault list. Conversions follow a fixed path: create, ask for a
 * signed URL, upload to the storage listener, then trigger. Rules must be armed before the request
 * they are meant to catch.
 */
#include "tests/localhub/LocalhubTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <future>

using namespace qvtest;
using namespace qvtest::hubtest;

namespace
{
struct LocalhubFaults : testing::Test
{
    // Must stay declared before client: members are initialised in declaration order, and client's
    // initialiser calls hub.hubUrl().
    Localhub hub;
    httplib::Client client = clientFor (hub.hubUrl());
    juce::String token;

    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on to talk
        // to a hub that did not start.
        ASSERT_TRUE (hub.isRunning()) << hub.output();
        token = hub.tokenFor ("ada@example.com");
    }

    httplib::Result entitlement() { return client.Get ("/api/desktop/entitlement", bearer (token)); }

    /** A finished-uploaded conversion of a short melody, not yet triggered. */
    juce::String uploadedConversion()
    {
        // The conversion has to exist first, because its id becomes the file name that the signed
        // upload URL is asked for.
        const auto created = client.Post ("/api/conversion-app-create", bearer (token),
                                          R"({"app_name": "pianozeph", "title": "f"})", "application/json");
        const auto id = json (created)["conversion"]["id"].toString();
        const auto signedUrl = json (client.Get (
            ("/api/upload-signed-url?where=audio&fileName=" + id + ".wav").toRawUTF8(), bearer (token)))["signedUrl"]
                                   .toString();

        // The tone goes through a temporary file because writeToneWav writes to one; the bytes are
        // then held in memory, so the file can go before the upload. Pitch 69 is 440 Hz by hzOf.
        const auto wav = juce::File::createTempFile (".wav");
        writeToneWav (wav, {{hzOf (69), 0.5}});
        juce::MemoryBlock bytes;
        wav.loadFileAsData (bytes);
        wav.deleteFile();

        // The signed URL points at the storage listener rather than the hub, so the upload needs a
        // client of its own with that base.
        const auto [base, target] = splitUrl (signedUrl);
        auto storage = clientFor (base);
        // EXPECT rather than ASSERT, since GoogleTest's fatal assertions return without a value
        // and cannot be used in a function that returns a string.
        EXPECT_EQ (
            storage.Put (target.c_str(), static_cast<const char*> (bytes.getData()), bytes.getSize(), "audio/wav")
                ->status,
            200);
        return id;
    }

    // Sends the trigger from another thread so that the test can go on polling while the hub holds
    // the request open. A future from std::async waits in its destructor, so release a held
    // trigger before letting the future go.
    std::future<httplib::Result> triggerAsync (const juce::String& id)
    {
        // The address and token are copied into the lambda, which also builds its own client, so
        // the thread shares neither the fixture's members nor the connection that the test keeps
        // using.
        const auto url = hub.hubUrl();
        const auto bearerToken = token;
        return std::async (std::launch::async,
                           [url, bearerToken, id]
                           {
                               auto c = clientFor (url);
                               return c.Post ("/api/modal/audio-conversion", bearer (bearerToken),
                                              "{\"conversionId\":\"" + id.toStdString() + "\"}", "application/json");
                           });
    }

    // Asks the hub afresh on each call, which makes it fit as a pumpUntil condition. A failed
    // request gives an empty string, because json() then returns a void var.
    juce::String statusOf (const juce::String& id)
    {
        return json (client.Get (("/api/conversion/" + id).toRawUTF8(), bearer (token)))["conversion"]["status"]
            .toString();
    }
};
} // namespace

TEST_F (LocalhubFaults, AStatusFaultAnswersForTheNextCallsThenTheEndpointIsNormalAgain)
{
    // With "times" at 2 the first two requests get the 503 and the third reaches the normal
    // endpoint again.
    ASSERT_GT (
        hub.fault ("GET", "/api/desktop/entitlement", R"({"status": 503, "body": {"code": "DOWN"}, "times": 2})"), 0);

    for (int i = 0; i < 2; ++i)
    {
        const auto r = entitlement();
        EXPECT_EQ (r->status, 503);
        EXPECT_EQ (json (r)["code"].toString(), "DOWN");
    }

    EXPECT_EQ (entitlement()->status, 200);

    // Any method matches when none is given; '*' in the path stands for any text.
    hub.fault ("*", "/api/conversion/*", R"({"status": 500, "body": "plain text", "contentType": "text/plain"})");
    // No conversion "abc" was ever created, so the 500 also shows that the fault answers ahead of
    // the normal lookup.
    const auto r = client.Get ("/api/conversion/abc", bearer (token));
    EXPECT_EQ (r->status, 500);
    EXPECT_EQ (r->body, "plain text");

    const auto journal = hub.journal();
    // Entry 0 is the oldest request, the first faulted entitlement call. Fetching the token in
    // SetUp leaves no entry before it.
    EXPECT_EQ (journal[0]["fault"].toString(), "respond") << juce::JSON::toString (journal);
    EXPECT_EQ ((int) journal[0]["status"], 503);
}

TEST_F (LocalhubFaults, DroppedSilencedAndTruncatedAnswersGiveTheClientNoUsableAnswer)
{
    // None of these faults gives "times", and one request uses each up. That is why they can be
    // armed one after another on the same path, and why the plain call near the end gets its 200
    // without clearFaults.
    hub.fault ("GET", "/api/desktop/entitlement", R"({"action": "drop"})");
    auto r = entitlement();
    EXPECT_FALSE (r);

    // 300 ms is far below the client's 30 second read timeout, so it is the hub that ends this
    // exchange, not the client.
    hub.fault ("GET", "/api/desktop/entitlement", R"({"action": "silence", "silenceMs": 300})");
    r = entitlement();
    EXPECT_FALSE (r);

    hub.fault ("GET", "/api/desktop/entitlement", R"({"action": "truncate"})");
    r = entitlement();
    // A cut answer may surface as a failed request or as a short body, so both are accepted.
    EXPECT_TRUE (!r || r->body.size() < 20) << (r ? r->body : "");

    hub.fault ("GET", "/api/desktop/entitlement", R"({"action": "nonjson", "status": 200})");
    r = entitlement();
    ASSERT_TRUE (r);
    EXPECT_EQ (r->status, 200);
    // JUCE's parser returns a void var for text that is not JSON, so the status is 200 and yet
    // there is nothing to read.
    EXPECT_TRUE (juce::JSON::parse (juce::String (r->body)).isVoid());

    EXPECT_EQ (entitlement()->status, 200);

    const auto journal = hub.journal();
    // A status of -1 in the journal marks a request that never got an answer, here the dropped
    // one.
    EXPECT_EQ ((int) journal[0]["status"], -1);
    EXPECT_EQ (journal[1]["fault"].toString(), "silence");
}

TEST_F (LocalhubFaults, ASilenceWithoutLimitLastsUntilTheClientGivesUp)
{
    hub.fault ("POST", "/api/desktop-auth/start", R"({"action": "silence"})");
    auto impatient = clientFor (hub.hubUrl());
    // The second argument is in microseconds: 400000 is 0.4 seconds, in place of the 30 seconds
    // set by clientFor. With no silenceMs in the fault, the client has to be the one to give up.
    impatient.set_read_timeout (0, 400000);
    EXPECT_FALSE (impatient.Post ("/api/desktop-auth/start", "", "application/json"));

    // The held request ends once the client has hung up, leaving the journal entry marked.
    EXPECT_TRUE (pumpUntil ([&] { return (int) hub.journal()[0]["status"] == -1; }, 10000));
}

TEST_F (LocalhubFaults, ADelayedAnswerStillComesAndTheFaultListShowsWhatIsLeft)
{
    // A fault with a delay but no status or action lets the normal answer through afterwards.
    // "times" of -1 means it never runs out, so "remaining" still reads -1 after a hit, and
    // clearFaults is needed to remove it.
    hub.fault ("GET", "/api/desktop/entitlement", R"({"delayMs": 200, "times": -1})");
    EXPECT_EQ (entitlement()->status, 200);

    const auto faults = hub.control ("GET", "/__localhub/faults").json()["faults"];
    ASSERT_EQ (faults.size(), 1);
    EXPECT_EQ ((int) faults[0]["remaining"], -1);
    hub.clearFaults();
    EXPECT_EQ (hub.control ("GET", "/__localhub/faults").json()["faults"].size(), 0);

    // A fault is refused with 400 for an action the hub does not know, and also when the path is
    // left out.
    EXPECT_EQ (hub.control ("POST", "/__localhub/faults", R"({"path": "/x", "action": "explode"})").status, 400);
    EXPECT_EQ (hub.control ("POST", "/__localhub/faults", R"({"action": "drop"})").status, 400);
}

TEST_F (LocalhubFaults, LateArtefactsAnswerNotReadyForTheFirstAsks)
{
    const auto id = uploadedConversion();
    // Waiting on the future here means the trigger has been answered before the artefacts are
    // asked for, so a 404 below comes from the lateness rule and not from a conversion still
    // running.
    ASSERT_EQ (triggerAsync (id).get()->status, 200);
    ASSERT_EQ (hub.control ("POST", "/__localhub/artifacts/late", R"({"type": "midi", "asks": 2})").status, 200);

    const auto ask = [&] (const char* type)
    {
        return client
            .Get (("/api/conversion/" + id + "/dl-signed-url?fileName=" + id + "&where=" + type).toRawUTF8(),
                  bearer (token))
            ->status;
    };

    // Asks are counted per type: the first midi ask uses one of the two, the midiNonQuantified ask
    // in between uses none, the second midi ask uses the last, and the third gets its 200.
    EXPECT_EQ (ask ("midi"), 404);
    EXPECT_EQ (ask ("midiNonQuantified"), 200);
    EXPECT_EQ (ask ("midi"), 404);
    EXPECT_EQ (ask ("midi"), 200);

    // A rule by time: not ready until that long after the first ask.
    ASSERT_EQ (hub.control ("POST", "/__localhub/artifacts/late", R"({"type": "musicxml", "ms": 300})").status, 200);
    // This ask starts the 300 ms. The polling that follows fixes no exact moment, only that the
    // artefact does turn up.
    EXPECT_EQ (ask ("musicxml"), 404);
    EXPECT_TRUE (pumpUntil ([&] { return ask ("musicxml") == 200; }, 10000));
}

TEST_F (LocalhubFaults, AHeldTriggerStaysOpenWhileTheStatusAlreadyShowsTheResult)
{
    const auto id = uploadedConversion();
    // With the second argument true the conversion runs to "completed" while its trigger is held;
    // with false, as in the failure test below, it is seen at "processing". The hold must be set
    // before the trigger goes out.
    ASSERT_TRUE (hub.holdTriggers (true, true));
    auto trigger = triggerAsync (id);

    EXPECT_TRUE (pumpUntil ([&] { return statusOf (id) == "completed"; }, 20000));
    // A wait of zero only looks at the future: timeout means the trigger request is still open
    // although the status already reads "completed".
    EXPECT_EQ (trigger.wait_for (std::chrono::milliseconds (0)), std::future_status::timeout);

    // Release comes before get(), which would otherwise block until the trigger's client gave up
    // after its 30 seconds.
    ASSERT_TRUE (hub.holdTriggers (false));
    const auto answer = trigger.get();
    ASSERT_TRUE (answer);
    EXPECT_EQ (answer->status, 200);
}

TEST_F (LocalhubFaults, AHeldTriggerWhoseClientLeftEarlyStillRunsItsTranscription)
{
    // The delay keeps the trigger in front of the hold until its client has given up.
    const auto id = uploadedConversion();
    ASSERT_TRUE (hub.holdTriggers (true, true));
    hub.fault ("POST", "/api/modal/audio-conversion", R"({"delayMs": 1500})");

    auto impatient = clientFor (hub.hubUrl());
    // 0.2 seconds against a delay of 1.5, so the client has hung up about 1.3 seconds before the
    // request gets to the hold.
    impatient.set_read_timeout (0, 200000);
    EXPECT_FALSE (impatient.Post ("/api/modal/audio-conversion", bearer (token),
                                  "{\"conversionId\":\"" + id.toStdString() + "\"}", "application/json"));

    EXPECT_TRUE (pumpUntil ([&] { return statusOf (id) == "completed"; }, 20000));
}

TEST_F (LocalhubFaults, AConversionFailedThroughControlReportsFailedAndReleasesItsTrigger)
{
    const auto id = uploadedConversion();
    ASSERT_TRUE (hub.holdTriggers (true, false));
    auto trigger = triggerAsync (id);

    // Failing waits until the conversion is seen at "processing", so that the failure lands on one
    // that is under way with its trigger held.
    EXPECT_TRUE (pumpUntil ([&] { return statusOf (id) == "processing"; }, 10000));
    ASSERT_TRUE (hub.failConversion (id));

    // Nothing calls holdTriggers (false) here: failing the conversion is what lets the trigger
    // answer.
    const auto answer = trigger.get();
    ASSERT_TRUE (answer);
    EXPECT_EQ (json (answer)["status"].toString(), "failed");
    EXPECT_EQ (statusOf (id), "failed");
    EXPECT_FALSE (json (client.Get (("/api/conversion/" + id).toRawUTF8(), bearer (token)))["conversion"].hasProperty (
        "keyObject"));
}

TEST_F (LocalhubFaults, StorageRequestsCanBeFaultedToo)
{
    // A plain upload answers 200, so the 201 proves that the fault replied and not the storage
    // itself.
    hub.fault ("PUT", "/storage/*", R"({"status": 201})");
    const auto created = client.Post ("/api/conversion-app-create", bearer (token),
                                      R"({"app_name": "pianozeph", "title": "f"})", "application/json");
    const auto id = json (created)["conversion"]["id"].toString();
    const auto signedUrl = json (client.Get (("/api/upload-signed-url?where=audio&fileName=" + id + ".wav").toRawUTF8(),
                                             bearer (token)))["signedUrl"]
                               .toString();
    const auto [base, target] = splitUrl (signedUrl);
    auto storage = clientFor (base);
    EXPECT_EQ (storage.Put (target.c_str(), "abc", "audio/wav")->status, 201);
    // Index 2 is the upload, after the create call and the signed URL request. The journal records
    // an audio body by its size, 3 bytes for "abc", and masks the signature.
    EXPECT_EQ (hub.journal()[2]["listener"].toString(), "storage");
    EXPECT_EQ (hub.journal()[2]["body"].toString(), "<3 bytes>");
    EXPECT_EQ (hub.journal()[2]["query"]["signature"].toString(), "***");
}

TEST_F (LocalhubFaults, ControlRequestsAreRefusedWhenUnknownOrMalformed)
{
    // An unknown path or conversion gives 404, while a request that is understood but cannot be
    // carried out gives 400: an account without an e-mail, or an approval for an id that was never
    // started.
    EXPECT_EQ (hub.control ("POST", "/__localhub/nothing").status, 404);
    EXPECT_EQ (hub.control ("POST", "/__localhub/accounts", R"({"accounts": [{"password": "x"}]})").status, 400);
    EXPECT_EQ (hub.control ("POST", "/__localhub/desktop-auth/approve", R"({"rid": "none"})").status, 400);
    EXPECT_EQ (hub.control ("GET", "/__localhub/conversions/none").status, 404);
    EXPECT_EQ (hub.journal().size(), 0); // control requests are not journaled
}

TEST_F (LocalhubFaults, AResetBringsBackTheSeedAndForgetsEverythingElse)
{
    const auto id = uploadedConversion();
    hub.setAccountFields ("ada@example.com", R"({"credits": 1})");
    // A fault that never runs out, so it would still answer 500 after the reset if it had
    // survived.
    hub.fault ("GET", "/api/desktop/entitlement", R"({"status": 500, "times": -1})");
    ASSERT_TRUE (hub.holdTriggers (true));

    ASSERT_TRUE (hub.reset());
    EXPECT_EQ (hub.journal().size(), 0);
    EXPECT_EQ (hub.conversions().size(), 0);
    EXPECT_EQ (hub.control ("GET", "/__localhub/faults").json()["faults"].size(), 0);

    // A new token is taken because the accounts have been rebuilt. The 200 shows the fault is
    // gone, and credits of 100 instead of 1 show the account is back to its seed.
    token = hub.tokenFor ("ada@example.com");
    const auto e = entitlement();
    ASSERT_EQ (e->status, 200);
    EXPECT_EQ ((int) json (e)["credits"], 100);
    EXPECT_EQ (client.Get (("/api/conversion/" + id).toRawUTF8(), bearer (token))->status, 404);
}

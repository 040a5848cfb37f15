// Artefact downloads, their bounded wait for artefacts not yet made, and generation.

#include "tests/service/ApiTestSupport.h"

using namespace qvtest;

namespace
{
// The fixture behind these tests, which drive the client against a local hub and check three
// things: the result handed to the callback, the requests the hub journalled and the lines the
// client logged. A download takes two steps, a request for a signed URL and then a transfer from
// that URL, and a fault set on either path decides which step fails. Tests that need real
// artefacts begin with finishedConversion(); those that fake every answer only sign in and use the
// made-up id "c1". Faults on the same path are used in the order they were set, so the setup order
// matters.
class DownloadTest : public ApiTest
{
protected:
    /** A finished free preview of the piano app, with all its artefacts but pdf and gp5. */
    juce::String finishedConversion()
    {
        // The journal is emptied last, once upload and trigger are over, so a test that counts
        // requests sees its own alone. The outcome check is an EXPECT: when it fails, the id is
        // still returned and the test goes on.
        const auto id = uploadedConversion();
        const auto triggered = await<qv::TriggerResult> ([&] (auto cb) { client->triggerTranscription (id, cb); });
        EXPECT_EQ (triggered.outcome, qv::TriggerResult::started);
        hub.control ("DELETE", "/__localhub/journal");
        return id;
    }

    qv::DownloadResult download (const juce::String& id, const juce::String& type)
    {
        return await<qv::DownloadResult> ([&] (auto cb) { client->downloadArtifact (id, type, cb); });
    }

    qv::GenerateResult generate (const juce::String& id, const juce::String& format)
    {
        return await<qv::GenerateResult> ([&] (auto cb) { client->generateArtifact (id, format, cb); });
    }

    // Reads the "where" query of each signed URL request in journal order, whatever the conversion
    // id. Repeats are kept, so the size of the list is the number of asks and its order shows a
    // fallback.
    juce::StringArray askedTypes()
    {
        juce::StringArray types;
        const auto journal = hub.journal();

        if (const auto* entries = journal.getArray())
            for (const auto& entry : *entries)
                if (entry["path"].toString().endsWith ("/dl-signed-url"))
                    types.add (entry["query"]["where"].toString());

        return types;
    }

    static juce::String signedUrlPath (const juce::String& id) { return "/api/conversion/" + id + "/dl-signed-url"; }

    // The expected log lines hold accented letters and an ellipsis, so their bytes go through
    // utf8() rather than the plain juce::String constructor, which is meant for ASCII.
    static juce::String text (const char* t) { return utf8 (t); }
};
} // namespace

TEST_F (DownloadTest, MidiOfAFinishedConversion)
{
    const auto id = finishedConversion();

    const auto midi = await<qv::DownloadResult> ([&] (auto cb) { client->downloadMidi (id, "pianozeph", cb); });
    EXPECT_TRUE (midi.ok) << midi.error;
    EXPECT_FALSE (midi.unauthorized);
    EXPECT_TRUE (midi.error.isEmpty());
    // A MIDI header chunk takes 14 bytes (4 of tag, 4 of length, 6 of data), so a file with any
    // track is longer. ASSERT stops the test here, before the tag is read from a block that may be
    // too short.
    ASSERT_GT (midi.data.getSize(), 14u);
    EXPECT_EQ (juce::String ((const char*) midi.data.getData(), 4), "MThd");

    const auto ask = requestsTo (signedUrlPath (id));
    ASSERT_EQ (ask.size(), 1);
    // The file name sent is the conversion id, while the app name passed to downloadMidi shows
    // only in the artefact type.
    EXPECT_EQ (ask[0]["query"]["fileName"].toString(), id);
    EXPECT_EQ (ask[0]["query"]["where"].toString(), "separatedMidi");

    // The storage request carries nothing of the service's.
    const auto journal = hub.journal();
    // The transfer follows the signed URL request, so it is the last entry of the journal.
    const auto transfer = journal.getArray()->getLast();
    EXPECT_EQ (transfer["listener"].toString(), "storage");
    EXPECT_FALSE (transfer["headers"].hasProperty ("Authorization"));
    EXPECT_NE (transfer["headers"]["Content-Type"].toString(), "application/json");

    EXPECT_EQ (logLinesWith ("http: GET /api/conversion/" + id + "/dl-signed-url" + arrow() + "200 (").size(), 1);
    // The storage address is logged as "<external>", which keeps the signed URL out of the log.
    EXPECT_EQ (logLinesWith ("http: GET <external>" + arrow() + "200 (").size(), 1);
    EXPECT_EQ (logLinesWith ("api: download ok (" + juce::String ((int) midi.data.getSize()) + " bytes)").size(), 1);

    const auto xml = download (id, "musicxml");
    EXPECT_TRUE (xml.ok) << xml.error;
}

TEST_F (DownloadTest, MidiArtefactFollowsTheApp)
{
    signIn();
    // A 500 ends each download at its first ask, so the four apps give exactly four entries below.
    // A 404 would start the wait and repeat the types.
    fault ("GET", "/api/conversion/*/dl-signed-url", R"({"status":500,"times":-1})");

    for (const auto* app : {"pianozeph", "bandzeph", "", "PianoZeph"})
        await<qv::DownloadResult> ([&] (auto cb) { client->downloadMidi ("c1", app, cb); });

    // Just the exact name "pianozeph" gets the separated MIDI. The match is case-sensitive, so
    // "PianoZeph" falls to the raw MIDI like an empty or different name.
    EXPECT_EQ (askedTypes().joinIntoString (","),
               "separatedMidi,midiNonQuantified,midiNonQuantified,midiNonQuantified");
}

TEST_F (DownloadTest, WaitsForAnArtefactThatIsNotReady)
{
    const auto id = finishedConversion();
    // The first three asks are answered as not ready and the fourth succeeds: four requests, with
    // three pauses of 1500 ms making the 4500 ms logged below.
    hub.control ("POST", "/__localhub/artifacts/late", R"({"type":"midi","asks":3})");

    const auto result = download (id, "midi");
    EXPECT_TRUE (result.ok) << result.error;
    EXPECT_EQ (askedTypes().size(), 4);

    const auto lines = logLinesWith ("api: midi");
    // Two lines for three pauses: the waiting line is logged once per download, not at each
    // repeat.
    ASSERT_EQ (lines.size(), 2);
    EXPECT_EQ (lines[0], text (u8"api: midi pas encore pr\u00eat, attente\u2026"));
    EXPECT_EQ (lines[1], text (u8"api: midi pr\u00eat (attente 4500ms)"));
}

TEST_F (DownloadTest, WaitEndsOnAnotherStatus)
{
    signIn();
    // The first ask takes the 404 and the second the 500. Setting them the other way round would
    // end the download without a wait.
    fault ("GET", "/api/conversion/*/dl-signed-url", R"({"status":404,"body":{"code":"NOT_READY"}})");
    fault ("GET", "/api/conversion/*/dl-signed-url", R"({"status":500,"body":{"code":"BOOM"}})");

    const auto result = download ("c1", "midiNonQuantified");
    EXPECT_FALSE (result.ok);
    EXPECT_EQ (result.error, "Invalid download (status 500)");
    EXPECT_EQ (askedTypes().size(), 2);
    // This line marks the end of the wait, one pause of 1500 ms, and comes with any status other
    // than not ready. Here the 500 still makes the download fail, as the next line shows.
    EXPECT_TRUE (logged (text (u8"api: midiNonQuantified pr\u00eat (attente 1500ms)")));
    EXPECT_TRUE (logged ("api: download prepare failed (BOOM)"));
}

TEST_F (DownloadTest, WaitIsBounded)
{
    signIn();
    // With "times" at -1 the fault never runs out, so the client's own limit has to end the wait.
    fault ("GET", "/api/conversion/*/dl-signed-url", R"({"status":404,"times":-1,"body":{"code":"NOT_READY"}})");

    const auto result = download ("c1", "musicxml");
    EXPECT_FALSE (result.ok);
    EXPECT_EQ (result.error, "Invalid download (status 404)");
    EXPECT_EQ (askedTypes().size(), 9); // the first ask and eight repeats
    EXPECT_TRUE (logged (text (u8"api: musicxml absent apr\u00e8s attente born\u00e9e")));
    EXPECT_TRUE (logged ("api: download prepare failed (NOT_READY)"));
}

TEST_F (DownloadTest, PianoMidiFallsBackToRawMidi)
{
    const auto id = finishedConversion();
    // A hundred late asks are far more than the nine the client makes, so the type stays missing
    // for the whole wait.
    hub.control ("POST", "/__localhub/artifacts/late", R"({"type":"separatedMidi","asks":100})");

    const auto result = download (id, "separatedMidi");
    EXPECT_TRUE (result.ok) << result.error;
    // The fallback comes after the full wait, not in place of it: nine asks for the piano MIDI,
    // then a single one for the raw MIDI.
    juce::StringArray expected;
    for (int i = 0; i < 9; ++i)
        expected.add ("separatedMidi");
    expected.add ("midiNonQuantified");
    EXPECT_EQ (askedTypes().joinIntoString (","), expected.joinIntoString (","));
    EXPECT_TRUE (logged (text (u8"api: separatedMidi absent apr\u00e8s attente, fallback midiNonQuantified")));

    // A fallback that fails is a failed preparation.
    hub.control ("DELETE", "/__localhub/faults");
    // Nine 404s use up the whole wait for the first type, so the 500 meets the tenth request, the
    // fallback. These 404s have no body, so the wait depends on the status and needs no NOT_READY
    // code.
    fault ("GET", "/api/conversion/*/dl-signed-url", R"({"status":404,"times":9})");
    fault ("GET", "/api/conversion/*/dl-signed-url", R"({"status":500})");
    EXPECT_EQ (download (id, "separatedMidi").error, "Invalid download (status 500)");
}

TEST_F (DownloadTest, OnDemandArtefactsDoNotWait)
{
    const auto id = finishedConversion();

    // These two types are made by generate() alone, so waiting for them would be useless: a 404 is
    // final at the first ask.
    for (const auto* type : {"pdf", "gp5"})
    {
        const auto result = download (id, type);
        EXPECT_FALSE (result.ok);
        EXPECT_EQ (result.error, "Invalid download (status 404)");
        EXPECT_FALSE (result.unauthorized);
    }

    EXPECT_EQ (askedTypes().joinIntoString (","), "pdf,gp5");
    EXPECT_FALSE (logged ("pas encore"));

    // Generated, then downloadable.
    const auto generated = generate (id, "pdf");
    EXPECT_TRUE (generated.ok);
    EXPECT_EQ (generated.httpStatus, 200);
    EXPECT_TRUE (logged ("api: generate pdf ok"));
    // The journal keeps the request body as a string, which has to be parsed before its format can
    // be read.
    EXPECT_EQ (juce::JSON::parse (requestsTo ("/api/conversion/" + id + "/generate")[0]["body"].toString())["format"]
                   .toString(),
               "pdf");
    EXPECT_TRUE (download (id, "pdf").ok);
}

TEST_F (DownloadTest, PreparationFailures)
{
    signIn();

    struct Case
    {
        const char* fault;
        bool unauthorized;
        juce::String error, logLine;
    };

    // Each fault answers one request, and "pdf" asks once, so no case leaks into the next. The
    // last three cases are 200 answers without a usable URL: no signedUrl field, a body that isn't
    // JSON, and a file: address, which is refused before any transfer. The error text still gives
    // status 200.
    const Case cases[]{
        {R"({"status":401,"body":{"code":"UNAUTHORIZED"}})", true, sessionExpiredText(), "api: download unauthorized"},
        {R"({"action":"drop"})", false, noConnectionText(), "api: download prepare failed"},
        {R"({"status":403,"body":{"code":"FORBIDDEN"}})", false, "Invalid download (status 403)",
         "api: download prepare failed (FORBIDDEN)"},
        {R"({"status":200,"body":{}})", false, "Invalid download (status 200)", "api: download prepare failed"},
        {R"({"action":"nonjson"})", false, "Invalid download (status 200)", "api: download prepare failed"},
        {R"({"status":200,"body":{"signedUrl":"file:///etc/passwd"}})", false, "Invalid download (status 200)",
         "api: download prepare failed (signed URL refused)"},
    };

    for (const auto& c : cases)
    {
        fault ("GET", "/api/conversion/*/dl-signed-url", c.fault);
        const auto result = download ("c1", "pdf");
        EXPECT_FALSE (result.ok) << c.fault;
        EXPECT_EQ (result.unauthorized, c.unauthorized) << c.fault;
        EXPECT_EQ (result.error, c.error) << c.fault;
        EXPECT_EQ (result.data.getSize(), 0u) << c.fault;
        EXPECT_EQ (lastLogLineWith ("api: download"), c.logLine) << c.fault;
    }
}

TEST_F (DownloadTest, TransferFailuresAndPayloadChecks)
{
    const auto id = finishedConversion();
    // The faults below hit the transfer alone; the hub still answers the signed URL request
    // normally.
    const juce::String storage ("/storage/*");

    struct Case
    {
        const char* type;
        const char* fault;
        bool ok;
        juce::String error, logLine;
        // Expected size of the data returned with the result, or -1 where the size is not checked.
        int bytes;
    };

    // MIDI needs more than the tag: "MThd" alone and a 24-byte text starting with it are both
    // refused. For musicxml the content type is not decisive, but size is: 5 bytes pass and 4 do
    // not. A 401 from storage is an ordinary failure and leaves unauthorized false, since it says
    // nothing about the session.
    const Case cases[]{
        {"midi", R"({"status":200,"contentType":"audio/midi","body":"MThd"})", false, "Invalid download (status 200)",
         "api: download transfer failed (bad-payload)", 4},
        {"midi", R"({"action":"nonjson"})", false, "Invalid download (status 200)",
         "api: download transfer failed (bad-payload)", -1},
        {"midi", R"({"status":200,"contentType":"audio/midi","body":"MThd but not a MIDI file"})", false,
         "Invalid download (status 200)", "api: download transfer failed (bad-payload)", 24},
        {"midi", R"({"action":"truncate"})", false, noConnectionText(), "api: download transfer failed", 0},
        {"midi", R"({"action":"drop"})", false, noConnectionText(), "api: download transfer failed", 0},
        {"midi", R"({"status":401,"body":{"code":"UNAUTHORIZED"}})", false, "Invalid download (status 401)",
         "api: download transfer failed", -1},
        {"musicxml", R"({"status":200,"contentType":"text/plain","body":"hello"})", true, "",
         "api: download ok (5 bytes)", 5},
        {"musicxml", R"({"status":200,"contentType":"text/plain","body":"hell"})", false,
         "Invalid download (status 200)", "api: download transfer failed (bad-payload)", 4},
    };

    for (const auto& c : cases)
    {
        fault ("GET", storage, c.fault);
        const auto result = download (id, c.type);
        EXPECT_EQ (result.ok, c.ok) << c.fault;
        EXPECT_FALSE (result.unauthorized) << c.fault;
        EXPECT_EQ (result.error, c.error) << c.fault;
        EXPECT_EQ (lastLogLineWith ("api: download"), c.logLine) << c.fault;

        if (c.bytes >= 0)
            EXPECT_EQ ((int) result.data.getSize(), c.bytes) << c.fault;
    }

    // A page in place of a MIDI file is handed on with the failure.
    fault ("GET", storage, R"({"action":"nonjson"})");
    // The refused bytes stay in the result, so a caller can see what came instead of the file.
    const auto page = download (id, "midi");
    EXPECT_TRUE (page.data.toString().containsIgnoreCase ("<html"));
}

TEST_F (DownloadTest, CancelAllDuringTheWait)
{
    signIn();
    fault ("GET", "/api/conversion/*/dl-signed-url", R"({"status":404,"times":-1})");

    auto delivery = std::make_shared<Delivery<qv::DownloadResult>>();
    client->downloadArtifact ("c1", "midi", recorder (delivery));
    // Cancelling must fall inside the wait, and this log line shows that the first 404 has been
    // handled.
    ASSERT_TRUE (pumpUntil ([this] { return logged ("pas encore"); }));

    client->cancelAll();
    // 2000 ms is longer than one 1500 ms pause, so a repeat that survived the cancel would have
    // time to run and show up below.
    pumpFor (2000);

    // A cancelled download never calls back, not even with a failure.
    EXPECT_EQ (delivery->count, 0);
    EXPECT_FALSE (logged ("absent"));
    EXPECT_LE (askedTypes().size(), 2);
}

TEST_F (DownloadTest, GenerationAnswers)
{
    signIn();

    struct Case
    {
        const char* fault;
        bool ok, unauthorized;
        int status;
        juce::String error, logLine;
    };

    // Success means exactly 200 here: a 202 is reported as failed. A dropped connection has no
    // status and gives 0, and a 401 is the one case that sets unauthorized.
    const Case cases[]{
        {R"({"status":200})", true, false, 200, "", "api: generate gp5 ok"},
        {R"({"status":202})", false, false, 202, "Generation failed", "api: generate gp5 failed"},
        {R"({"status":409,"body":{"code":"NOT_COMPLETED"}})", false, false, 409, "Generation failed",
         "api: generate gp5 failed (NOT_COMPLETED)"},
        {R"({"status":401})", false, true, 401, sessionExpiredText(), "api: generate gp5 failed"},
        {R"({"action":"drop"})", false, false, 0, noConnectionText(), "api: generate gp5 failed"},
    };

    for (const auto& c : cases)
    {
        fault ("POST", "/api/conversion/*/generate", c.fault);
        const auto result = generate ("c1", "gp5");
        EXPECT_EQ (result.ok, c.ok) << c.fault;
        EXPECT_EQ (result.unauthorized, c.unauthorized) << c.fault;
        EXPECT_EQ (result.httpStatus, c.status) << c.fault;
        EXPECT_EQ (result.error, c.error) << c.fault;
        EXPECT_EQ (lastLogLineWith ("api: generate"), c.logLine) << c.fault;
    }

    // Five cases, five requests: generation is sent once each time and not repeated, even after a
    // dropped connection.
    EXPECT_EQ (logLinesWith ("http: POST /api/conversion/c1/generate" + arrow()).size(), 5);
}

TEST_F (DownloadTest, SignedUrlGoesOutUnchanged)
{
    signIn();
    // A raw server keeps the request head as it was received, which lets the test compare the
    // exact request line. Content-Length is 7, the length of "<score>".
    RawHttpServer storage (
        "HTTP/1.1 200 OK\r\nContent-Type: application/xml\r\nContent-Length: 7\r\nConnection: close\r\n\r\n<score>");
    // The signature holds the escapes %2F and %2B. Decoding and encoding the URL again could turn
    // them into "/" and "+", and a signed URL altered that way may no longer match its signature.
    fault ("GET", "/api/conversion/*/dl-signed-url",
           "{\"status\":200,\"body\":{\"signedUrl\":\"" + storage.url() +
               "/storage/x.xml?expires=9&signature=a%2Fb%2Bc\"}}");

    const auto result = download ("c1", "musicxml");
    EXPECT_TRUE (result.ok) << result.error;
    EXPECT_EQ (result.data.toString(), "<score>");

    const auto received = storage.requests();
    ASSERT_EQ (received.size(), 1u);
    // The added line end lets the check below match the request line through to its end, even if
    // no header follows it.
    const auto head = received[0].head + "\r\n";
    EXPECT_TRUE (head.startsWith ("GET /storage/x.xml?expires=9&signature=a%2Fb%2Bc HTTP/1.1\r\n")) << head;
    EXPECT_FALSE (head.containsIgnoreCase ("Authorization")) << head;
    EXPECT_FALSE (head.containsIgnoreCase ("application/json")) << head;
    EXPECT_FALSE (logged ("signature"));
}

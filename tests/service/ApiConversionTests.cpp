// Creation, upload, trigger, status and full re-conversion against localhub.

#include "tests/service/ApiTestSupport.h"

#include <unistd.h>

using namespace qvtest;

namespace
{
// Wraps the client's asynchronous calls in await, so that a test reads as a sequence of plain
// calls. The lambdas capture their arguments by reference, which relies on await not returning
// before the request has called back.
class ConversionTest : public ApiTest
{
protected:
    qv::ConversionOptions options (const juce::String& app, qv::Mode mode, bool preview,
                                   const juce::String& youtube = {})
    {
        qv::ConversionOptions o;
        o.appName = app;
        o.mode = mode;
        o.isFree = preview;
        o.youtubeUrl = youtube;
        return o;
    }

    qv::CreateResult create (const qv::ConversionOptions& o, const juce::String& title = "Song")
    {
        return await<qv::CreateResult> ([&] (auto cb) { client->createConversion (title, o, cb); });
    }

    qv::UploadResult upload (const juce::String& id, const juce::File& file)
    {
        return await<qv::UploadResult> ([&] (auto cb) { client->uploadAudio (id, file, cb); });
    }

    qv::TriggerResult trigger (const juce::String& id)
    {
        return await<qv::TriggerResult> ([&] (auto cb) { client->triggerTranscription (id, cb); });
    }

    qv::StatusResult status (const juce::String& id)
    {
        return await<qv::StatusResult> ([&] (auto cb) { client->fetchStatus (id, cb); });
    }

    qv::CreateResult reconvert (const juce::String& id)
    {
        return await<qv::CreateResult> ([&] (auto cb) { client->reconvertFull (id, cb); });
    }

    // The bytes follow i * 7 cut to a char, a pattern that repeats after 256 bytes; the tests look
    // at the size alone. The product stays within int up to about 306 million bytes, far above the
    // 16 MiB of the largest caller. A file of the same name is overwritten.
    juce::File fileOfSize (const juce::String& name, int bytes)
    {
        const auto file = home.tempDir().getChildFile (name);
        juce::MemoryBlock block ((size_t) bytes);
        for (int i = 0; i < bytes; ++i)
            block[i] = (char) (i * 7);
        file.replaceWithData (block.getData(), block.getSize());
        return file;
    }

    // Lists the names in the order they stand in the body, so a comparison with the joined text
    // checks both which keys are sent and their order. A body that is no JSON object gives an
    // empty list.
    static juce::StringArray keysOf (const juce::var& entry)
    {
        juce::StringArray keys;
        const auto body = bodyOf (entry);
        if (auto* object = body.getDynamicObject())
            for (const auto& p : object->getProperties())
                keys.add (p.name.toString());
        return keys;
    }

    // The journal keeps a request body as text, so it has to be parsed a second time before its
    // fields can be read.
    static juce::var bodyOf (const juce::var& entry) { return juce::JSON::parse (entry["body"].toString()); }
};

const juce::String createPath ("/api/conversion-app-create");
} // namespace

//==============================================================================
TEST_F (ConversionTest, CreateBodyFollowsTheOptions)
{
    signIn();

    struct Case
    {
        qv::ConversionOptions options;
        const char* keys;
    };

    auto guitar = options ("guitarzeph", qv::Mode::solo, false);
    guitar.guitarType = "electric";

    // An option that is off leaves its keys out instead of sending false: the full solo row for
    // bandzeph sends just app_name and title. The preview row adds isFree together with the cut
    // and its start and end times. The second row expects guitarType although the test sets none
    // there.
    const Case cases[]{
        {options ("pianozeph", qv::Mode::solo, true), "app_name,title,isFree,isMusicCut,startTime,endTime"},
        {options ("guitarzeph", qv::Mode::extraction, false, "https://youtu.be/lhMelody001"),
         "app_name,title,youtubeUrl,isInstrumentsExtracted,guitarType"},
        {guitar, "app_name,title,guitarType"},
        {options ("bandzeph", qv::Mode::solo, false), "app_name,title"},
    };

    for (const auto& c : cases)
    {
        const auto result = create (c.options, "My Song");
        EXPECT_TRUE (result.ok) << result.error;
        EXPECT_TRUE (qv::isValidConversionId (result.conversionId));
        EXPECT_TRUE (result.error.isEmpty());

        const auto entry = requestsTo (createPath).getLast();
        EXPECT_EQ (keysOf (entry).joinIntoString (","), c.keys);

        const auto body = bodyOf (entry);
        EXPECT_EQ (body["app_name"].toString(), c.options.appName);
        EXPECT_EQ (body["title"].toString(), "My Song");
    }

    // The indexes 0 to 2 follow the rows above, because each create sends one request to this
    // path: 0 is the preview, 1 the video address, 2 the guitar with its type.
    const auto preview = bodyOf (requestsTo (createPath)[0]);
    EXPECT_TRUE ((bool) preview["isFree"] && (bool) preview["isMusicCut"]);
    EXPECT_EQ ((int) preview["startTime"], 0);
    EXPECT_EQ ((int) preview["endTime"], 30);
    EXPECT_EQ (bodyOf (requestsTo (createPath)[1])["youtubeUrl"].toString(), "https://youtu.be/lhMelody001");
    EXPECT_EQ (bodyOf (requestsTo (createPath)[2])["guitarType"].toString(), "electric");
}

// Creating an arrangement takes two requests: the POST that makes the conversion, then a PUT that
// marks it as arranged, using the id from the first answer.
TEST_F (ConversionTest, ArrangementIsSetUpAfterCreation)
{
    signIn();
    auto o = options ("pianozeph", qv::Mode::arrangement, true);
    o.arrangedDifficulty = "simplified";

    const auto ok = create (o);
    ASSERT_TRUE (ok.ok) << ok.error;

    const auto setup = requestsTo ("/api/conversion-update");
    ASSERT_EQ (setup.size(), 1);
    EXPECT_EQ (setup[0]["method"].toString(), "PUT");
    EXPECT_EQ (keysOf (setup[0]).joinIntoString (","), "id,isArranged,arrangedDifficulty");
    EXPECT_EQ (bodyOf (setup[0])["id"].toString(), ok.conversionId);
    EXPECT_EQ (bodyOf (setup[0])["arrangedDifficulty"].toString(), "simplified");

    // A failed setup keeps the new id; the texts name the setup.
    struct Case
    {
        const char* fault;
        juce::String error;
        bool unauthorized;
    };

    const Case cases[]{
        {R"({"status":500,"body":{"code":"DB"}})", "Arrangement setup failed (500)", false},
        {R"({"status":401})", sessionExpiredText(), true},
        {R"({"action":"drop"})", noConnectionText(), false},
    };

    for (const auto& c : cases)
    {
        // The fault hits the PUT alone, so the conversion already exists when create fails. ok is
        // false yet conversionId is filled, so a caller must not take an id as a sign of success.
        fault ("PUT", "/api/conversion-update", c.fault);
        const auto failed = create (o);
        EXPECT_FALSE (failed.ok);
        EXPECT_TRUE (qv::isValidConversionId (failed.conversionId));
        EXPECT_EQ (failed.error, c.error);
        EXPECT_EQ (failed.unauthorized, c.unauthorized);
        EXPECT_FALSE (failed.insufficientCredits);
    }

    EXPECT_EQ (logLinesWith ("http: PUT /api/conversion-update" + arrow() + "500 (").size(), 1);
    EXPECT_EQ (logLinesWith ("api: arrangement setup failed (DB)").size(), 1);
    // The shorter text also matches the (DB) line, so 3 is that one plus one each for the 401 and
    // the dropped connection.
    EXPECT_EQ (logLinesWith ("api: arrangement setup failed").size(), 3);
}

TEST_F (ConversionTest, CreateFailures)
{
    signIn();

    struct Case
    {
        const char* fault;
        bool insufficient, unauthorized;
        juce::String code, error, logLine;
    };

    // A 402 sets insufficientCredits even with an empty body. The error is the body's message if
    // there is one, else the server text with the status, or the connection text when no whole
    // answer came; a 401 has its own text. A 200 still fails without a valid id: "../../etc" is
    // refused like a missing one. The code goes to the log in both rows that carry one, but
    // reaches the result for the 402 alone.
    const Case cases[]{
        {R"({"status":401,"body":{"code":"UNAUTHORIZED"}})", false, true, "", sessionExpiredText(),
         "api: create failed (UNAUTHORIZED)"},
        {R"({"status":402,"body":{"code":"PLAN_NOT_COVERING_APP","message":"Your plan does not cover this instrument"}})",
         true, false, "PLAN_NOT_COVERING_APP", "Your plan does not cover this instrument",
         "api: create failed (PLAN_NOT_COVERING_APP)"},
        {R"({"status":402,"body":""})", true, false, "", utf8 (u8"Server error (402) \u2014 please try again"),
         "api: create failed"},
        {R"({"status":500,"body":{"message":"Database down"}})", false, false, "", "Database down",
         "api: create failed"},
        {R"({"status":200,"body":{}})", false, false, "", utf8 (u8"Server error (200) \u2014 please try again"),
         "api: create failed"},
        {R"({"status":200,"body":{"conversion":{"id":"../../etc"}}})", false, false, "",
         utf8 (u8"Server error (200) \u2014 please try again"), "api: create failed"},
        {R"({"action":"nonjson"})", false, false, "", utf8 (u8"Server error (200) \u2014 please try again"),
         "api: create failed"},
        {R"({"action":"drop"})", false, false, "", noConnectionText(), "api: create failed"},
        {R"({"action":"truncate"})", false, false, "", noConnectionText(), "api: create failed"},
    };

    for (const auto& c : cases)
    {
        fault ("POST", createPath, c.fault);
        const auto result = create (options ("pianozeph", qv::Mode::solo, false));
        EXPECT_FALSE (result.ok) << c.fault;
        EXPECT_EQ (result.insufficientCredits, c.insufficient) << c.fault;
        EXPECT_EQ (result.unauthorized, c.unauthorized) << c.fault;
        EXPECT_EQ (result.code, c.code) << c.fault;
        EXPECT_EQ (result.error, c.error) << c.fault;
        EXPECT_TRUE (result.conversionId.isEmpty()) << c.fault;
        EXPECT_EQ (lastLogLineWith ("api: create failed"), c.logLine) << c.fault;
    }
}

//==============================================================================
TEST_F (ConversionTest, UploadSendsTheFileToItsSignedUrl)
{
    signIn();
    const auto conversion = create (options ("pianozeph", qv::Mode::solo, true));
    ASSERT_TRUE (conversion.ok);
    const auto& id = conversion.conversionId;

    // The stored name is the conversion id plus the extension of the file with its case kept:
    // take.WAV ends up as the id followed by .WAV, and the rest of the name is not used.
    const auto uploaded = upload (id, fileOfSize ("take.WAV", 2048));
    EXPECT_TRUE (uploaded.ok) << uploaded.error;
    EXPECT_EQ (uploaded.key, "audio/" + id + ".WAV");
    EXPECT_TRUE (uploaded.error.isEmpty());

    const auto prepare = requestsTo ("/api/upload-signed-url").getLast();
    EXPECT_EQ (prepare["query"]["where"].toString(), "audio");
    EXPECT_EQ (prepare["query"]["fileName"].toString(), id + ".WAV");

    const auto put = requestsTo ("/storage/audio/" + id + ".WAV");
    ASSERT_EQ (put.size(), 1);
    EXPECT_EQ (put[0]["method"].toString(), "PUT");
    EXPECT_EQ (put[0]["body"].toString(), "<2048 bytes>");
    // The signed URL itself grants access to the storage, so the session's token has to stay with
    // the hub.
    EXPECT_FALSE (put[0]["headers"].hasProperty ("Authorization"));

    EXPECT_EQ (logLinesWith ("http: GET /api/upload-signed-url" + arrow() + "200 (").size(), 1);
    // The log shows a placeholder for the storage address, so no signature ends up in this line.
    // 2048 bytes give 2 KB.
    EXPECT_EQ (logLinesWith ("http: PUT <external>" + arrow() + "200 (2 KB, ").size(), 1);

    // 500 bytes show as 0 KB; no extension asks for the bare id.
    EXPECT_TRUE (upload (id, fileOfSize ("noextension", 500)).ok);
    EXPECT_EQ (requestsTo ("/api/upload-signed-url").getLast()["query"]["fileName"].toString(), id);
    EXPECT_EQ (logLinesWith ("http: PUT <external>" + arrow() + "200 (0 KB, ").size(), 1);
}

TEST_F (ConversionTest, UploadFailures)
{
    signIn();
    const auto id = create (options ("pianozeph", qv::Mode::solo, true)).conversionId;
    // 4000 / 1024 is 3.9, cut to the 3 KB in the last two log lines below.
    const auto file = fileOfSize ("take.wav", 4000);

    struct Case
    {
        const char* method;
        const char* path;
        const char* fault;
        juce::String error, logLine;
    };

    // The GET rows stop at the first step and send nothing to the storage; the PUT rows get their
    // signed URL and fail at the second. A 201 from the storage is a failure too, although HTTP
    // counts it as success. The ftp address is refused with the status of the answer that carried
    // it, 200.
    const Case cases[]{
        {"GET", "/api/upload-signed-url", R"({"status":500,"body":{"code":"S3"}})", "Upload failed (500)",
         "api: upload prepare failed (S3)"},
        {"GET", "/api/upload-signed-url", R"({"action":"drop"})", noConnectionText(), "api: upload prepare failed"},
        {"GET", "/api/upload-signed-url", R"({"status":200,"body":{"key":"k"}})", "Upload failed (200)",
         "api: upload prepare failed"},
        {"GET", "/api/upload-signed-url", R"({"status":200,"body":{"signedUrl":"ftp://127.0.0.1/x","key":"k"}})",
         "Upload failed (200)", "api: upload prepare failed (signed URL refused)"},
        {"PUT", "/storage/*", R"({"status":201})", "Upload failed (201)",
         "http: PUT <external>" + arrow() + "201 (3 KB, "},
        {"PUT", "/storage/*", R"({"action":"drop"})", noConnectionText(),
         "http: PUT <external>" + arrow() + "network-error (3 KB, "},
    };

    for (const auto& c : cases)
    {
        fault (c.method, c.path, c.fault);
        const auto result = upload (id, file);
        EXPECT_FALSE (result.ok) << c.fault;
        EXPECT_EQ (result.error, c.error) << c.fault;
        EXPECT_EQ (result.unauthorized, c.error == "Upload failed (401)") << c.fault;
        EXPECT_TRUE (logged (c.logLine)) << c.logLine;
    }

    EXPECT_EQ (upload (id, fileOfSize ("k.wav", 10)).key, "audio/" + id + ".wav");

    // Only the upload of the dropped PUT and the one of 201 reached the storage, besides the last.
    EXPECT_EQ (requestsTo ("/storage/audio/" + id + ".wav").size(), 3);

    // An expired signature is the storage's refusal.
    hub.control ("POST", "/__localhub/settings", R"({"signedUrlTtlMs":-1})");
    // A negative lifetime puts the end of the signature before its issue, so asking for the URL
    // works and the PUT gets the 403.
    EXPECT_EQ (upload (id, file).error, "Upload failed (403)");
}

TEST_F (ConversionTest, UploadOfAnUnreadableFile)
{
    signIn();
    const auto id = create (options ("pianozeph", qv::Mode::solo, true)).conversionId;

    for (const auto& file : {home.tempDir().getChildFile ("missing.wav"), home.tempDir()})
    {
        const auto result = upload (id, file);
        EXPECT_FALSE (result.ok);
        EXPECT_EQ (result.error, "Could not read the audio file");
        // The key is already filled when the file turns out to be unreadable, so a key alone does
        // not mean that anything was uploaded.
        EXPECT_EQ (result.key, "audio/" + id + file.getFileExtension());
    }

    EXPECT_EQ (logLinesWith ("api: upload aborted (could not read the audio file)").size(), 2);
    EXPECT_FALSE (logged ("http: PUT"));
}

TEST_F (ConversionTest, UploadAboveTwoGibibytesStreamsFromDisk)
{
    signIn();

    // A storage of our own counts what arrives; a sparse file is large on the wire only.
    RawHttpServer storage ("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
    // Makes the hub hand out a URL at the test's own server, with a query whose %2F has to reach
    // the wire exactly as written.
    fault ("GET", "/api/upload-signed-url",
           "{\"status\":200,\"body\":{\"signedUrl\":\"" + storage.url() +
               "/storage/audio/c1.wav?expires=1&signature=ab%2Fcd\",\"key\":\"audio/c1.wav\"}}");

    const auto file = home.tempDir().getChildFile ("huge.wav");
    // The cast comes before the shift because 2 << 30 is 2147483648, one more than a 32-bit int
    // can hold. The 3 extra bytes make the size 2147483651, so a length cut to 32 bits or rounded
    // would show.
    const juce::int64 size = ((juce::int64) 2 << 30) + 3;
    ASSERT_TRUE (file.create().wasOk());
    // truncate lengthens the empty file without writing data; the gap reads as zeros and need not
    // take up disk space.
    ASSERT_EQ (::truncate (file.getFullPathName().toRawUTF8(), (off_t) size), 0);

    const auto result = upload ("c1", file);
    EXPECT_TRUE (result.ok) << result.error;
    EXPECT_EQ (result.key, "audio/c1.wav");

    const auto received = storage.requests();
    ASSERT_EQ (received.size(), 1u);
    const auto head = received[0].head + "\r\n";
    EXPECT_TRUE (head.startsWith ("PUT /storage/audio/c1.wav?expires=1&signature=ab%2Fcd HTTP/1.1\r\n")) << head;
    EXPECT_TRUE (head.containsIgnoreCase ("\r\nContent-Length: " + juce::String (size) + "\r\n")) << head;
    EXPECT_TRUE (head.contains ("\r\nContent-Type: application/x-www-form-urlencoded\r\n")) << head;
    EXPECT_FALSE (head.containsIgnoreCase ("Authorization")) << head;
    // With Expect: 100-continue a sender holds back the body until it gets an interim answer, so
    // the header has to be absent for the body to go out at once.
    EXPECT_FALSE (head.containsIgnoreCase ("100-continue")) << head;
    EXPECT_EQ (received[0].bodyBytes, size);
    // 2147483651 / 1024 gives 2097152 KB, with the 3 odd bytes dropped.
    EXPECT_TRUE (logged ("http: PUT <external>" + arrow() + "200 (" + juce::String (size / 1024) + " KB, "));
}

TEST_F (ConversionTest, CancelAllDuringAnUpload)
{
    signIn();
    const auto id = create (options ("pianozeph", qv::Mode::solo, true)).conversionId;
    fault ("PUT", "/storage/*", R"({"action":"silence"})");

    auto delivery = std::make_shared<Delivery<qv::UploadResult>>();
    client->uploadAudio (id, fileOfSize ("big.wav", 16 << 20), recorder (delivery));
    ASSERT_TRUE (pumpUntil ([&] { return requestsTo ("/storage/audio/" + id + ".wav").size() == 1; }));

    client->cancelAll();
    pumpFor (500);

    EXPECT_EQ (delivery->count, 0);
    // A cancelled upload calls nobody back and leaves no http line, unlike a dropped connection,
    // which is logged as network-error.
    EXPECT_FALSE (logged ("http: PUT"));
}

TEST_F (ConversionTest, InvalidConversionIdsNeverReachTheService)
{
    signIn();
    const auto file = fileOfSize ("a.wav", 100);
    // Pasted into a request path, this id would lead to another address than the conversion's.
    const juce::String bad ("../other/c1");

    EXPECT_EQ (upload (bad, file).error, utf8 (u8"Server error (invalid conversion id) \u2014 please try again"));
    EXPECT_EQ (trigger (bad).outcome, qv::TriggerResult::failed);
    EXPECT_FALSE (status (bad).ok);
    EXPECT_FALSE (reconvert (bad).ok);

    // An empty journal shows that the check comes before the first request of each call, for the
    // upload even before the signed URL is asked for. Four calls give four refusals in the log.
    EXPECT_TRUE (hub.journal().getArray()->isEmpty());
    EXPECT_EQ (logLinesWith ("api: refused an invalid conversion id").size(), 4);
}

//==============================================================================
TEST_F (ConversionTest, TriggerRunsTheTranscription)
{
    signIn();
    const auto id = create (options ("pianozeph", qv::Mode::solo, true)).conversionId;
    // The trigger makes the hub work on this audio, so the file holds real tones instead of the
    // byte pattern of fileOfSize.
    const auto wav = writeToneWav (home.tempDir().getChildFile ("tone.wav"), {{440.0, 1.0}, {660.0, 1.0}});
    ASSERT_TRUE (upload (id, wav).ok);

    const auto result = trigger (id);
    EXPECT_EQ (result.outcome, qv::TriggerResult::started);
    EXPECT_EQ (result.httpStatus, 200);
    EXPECT_EQ (bodyOf (requestsTo ("/api/modal/audio-conversion")[0])["conversionId"].toString(), id);
    EXPECT_FALSE (logged ("api: trigger failed"));

    const auto after = status (id);
    EXPECT_TRUE (after.ok);
    EXPECT_EQ (after.status, "completed");
    EXPECT_TRUE (after.keyObject.isNotEmpty());
}

TEST_F (ConversionTest, TriggerOutcomes)
{
    signIn();
    client->limitTimeoutsForTesting (1000);
    const auto failedText = utf8 (u8"The transcription service failed \u2014 please try again");

    struct Case
    {
        const char* fault;
        int outcome, httpStatus;
        juce::String message, logLine;
    };

    // The outcome follows the status: 200 is 0, the started value, even when the body is not JSON;
    // 202 is 1; 500, 502, 503 and 504 are 2; the remaining statuses here, 201 and 401 among them,
    // are 3; an exchange without a complete answer is 4. The 200 and 202 rows pass on the
    // service's own message, the others get a fixed text.
    const Case cases[]{
        {R"({"status":200,"body":{"message":"done"}})", 0, 200, "done", ""},
        {R"({"action":"nonjson"})", 0, 200, "", ""},
        {R"({"status":202,"body":{"message":"audio never received"}})", 1, 202, "audio never received",
         "api: trigger failed"},
        {R"({"status":503,"body":{"code":"DOWN"}})", 2, 503, failedText, "api: trigger failed (DOWN)"},
        {R"({"status":500})", 2, 500, failedText, "api: trigger failed"},
        {R"({"status":502})", 2, 502, failedText, "api: trigger failed"},
        {R"({"status":504})", 2, 504, failedText, "api: trigger failed"},
        {R"({"status":501})", 3, 501, failedText, "api: trigger failed"},
        {R"({"status":404,"body":{"code":"NOT_FOUND"}})", 3, 404, failedText, "api: trigger failed (NOT_FOUND)"},
        {R"({"status":401})", 3, 401, failedText, "api: trigger failed"},
        {R"({"status":201})", 3, 201, failedText, "api: trigger failed"},
        {R"({"action":"silence"})", 4, 0, "reseau/timeout long-poll -- recovery via polling", "api: trigger failed"},
        {R"({"action":"truncate","status":200,"body":{"message":"cut"}})", 4, 0,
         "reseau/timeout long-poll -- recovery via polling", "api: trigger failed"},
    };

    for (const auto& c : cases)
    {
        // Earlier rows leave their lines in the log, so a row that must not log a failure is
        // checked against the count taken before it.
        const auto failuresBefore = logLinesWith ("api: trigger failed").size();
        fault ("POST", "/api/modal/audio-conversion", c.fault);

        const auto result = trigger ("c1");
        EXPECT_EQ (result.outcome, c.outcome) << c.fault;
        EXPECT_EQ (result.httpStatus, c.httpStatus) << c.fault;
        EXPECT_EQ (result.message, c.message) << c.fault;

        const auto failures = logLinesWith ("api: trigger failed");

        if (c.logLine.isEmpty())
            EXPECT_EQ (failures.size(), failuresBefore) << c.fault;
        else
            EXPECT_EQ (failures[failures.size() - 1], c.logLine) << c.fault;
    }

    EXPECT_EQ (logLinesWith ("http: POST /api/modal/audio-conversion" + arrow() + "network-error (").size(), 2);
}

TEST_F (ConversionTest, StatusAnswers)
{
    signIn();
    const auto id = create (options ("pianozeph", qv::Mode::solo, true)).conversionId;
    EXPECT_EQ (status (id).status, "created");

    struct Case
    {
        const char* fault;
        bool ok, unauthorized;
        juce::String status, keyObject, message;
    };

    // A 200 is ok even without a conversion or without JSON; status and keyObject are then empty,
    // and a caller has to allow for that. The 500 row is the reverse: ok is false but the status
    // in its body is still read. A 401 replaces the service's message with the session text.
    const Case cases[]{
        {R"({"status":200,"body":{"conversion":{"status":"failed"}}})", true, false, "failed", "", ""},
        {R"({"status":200,"body":{"conversion":{"status":"completed","keyObject":"midi/c1.mid"}}})", true, false,
         "completed", "midi/c1.mid", ""},
        {R"({"status":200,"body":{}})", true, false, "", "", ""},
        {R"({"action":"nonjson"})", true, false, "", "", ""},
        {R"({"status":404,"body":{"message":"No such conversion","code":"NOT_FOUND"}})", false, false, "", "",
         "No such conversion"},
        {R"({"status":500,"body":{"conversion":{"status":"processing"}}})", false, false, "processing", "", ""},
        {R"({"status":401,"body":{"message":"x"}})", false, true, "", "", sessionExpiredText()},
        {R"({"action":"drop"})", false, false, "", "", noConnectionText()},
    };

    for (const auto& c : cases)
    {
        fault ("GET", "/api/conversion/*", c.fault);
        const auto result = status (id);
        EXPECT_EQ (result.ok, c.ok) << c.fault;
        EXPECT_EQ (result.unauthorized, c.unauthorized) << c.fault;
        // The expectation is read from the row's own fault text, so notFound has to be true for
        // the 404 row and false for the rest.
        EXPECT_EQ (result.notFound, juce::String (c.fault).contains ("\"status\":404")) << c.fault;
        EXPECT_EQ (result.status, c.status) << c.fault;
        EXPECT_EQ (result.keyObject, c.keyObject) << c.fault;
        EXPECT_EQ (result.message, c.message) << c.fault;
    }

    EXPECT_EQ (logLinesWith ("api: status failed (NOT_FOUND)").size(), 1);
    // Counts the rows with ok false: 404, 500, 401 and the dropped connection. The 404 line with
    // its code matches too.
    EXPECT_EQ (logLinesWith ("api: status failed").size(), 4);
    EXPECT_FALSE (logged ("http: GET /api/conversion/")); // polls are not logged
}

//==============================================================================
TEST_F (ConversionTest, ReconvertFullAnswers)
{
    signIn();
    const auto path = "/api/conversion/c1/reconvert-full";

    struct Case
    {
        const char* fault;
        bool ok, insufficient, unauthorized;
        juce::String id, code, error, logLine;
    };

    // The new id has to sit in conversion.id and be valid; an id at the top level or one like
    // a/../b fails although the status is 200, and the rows that fail this way log no unlock line.
    // For a 402 the code is passed on beside a fixed text; for the 422 it appears in the log, but
    // the result's code stays empty.
    const Case cases[]{
        {R"({"status":200,"body":{"conversion":{"id":"new1"}}})", true, false, false, "new1", "", "",
         "api: unlock ok (conv new1)"},
        {R"({"status":200,"body":{"id":"top"}})", false, false, false, "", "",
         "reconvert-full: missing conversion.id in response", ""},
        {R"({"status":200,"body":""})", false, false, false, "", "",
         "reconvert-full: missing conversion.id in response", ""},
        {R"({"status":200,"body":{"conversion":{"id":"a/../b"}}})", false, false, false, "", "",
         "reconvert-full: missing conversion.id in response", ""},
        {R"({"status":402,"body":{"code":"PLAN_NOT_COVERING_APP"}})", false, true, false, "", "PLAN_NOT_COVERING_APP",
         "Insufficient credits", "api: unlock refused (insufficient-credits)"},
        {R"({"status":402,"body":""})", false, true, false, "", "", "Insufficient credits",
         "api: unlock refused (insufficient-credits)"},
        {R"({"status":422,"body":{"code":"AUDIO_EXPIRED"}})", false, false, false, "", "",
         utf8 (u8"The audio for this preview has expired \u2014 please drop your file again"),
         "api: unlock failed (AUDIO_EXPIRED)"},
        {R"({"status":500})", false, false, false, "", "",
         utf8 (u8"Full transcription failed (500) \u2014 please try again"), "api: unlock failed"},
        {R"({"action":"drop"})", false, false, false, "", "", noConnectionText(), "api: unlock failed"},
        {R"({"status":401})", false, false, true, "", "", sessionExpiredText(), "api: unlock unauthorized"},
    };

    for (const auto& c : cases)
    {
        const auto linesBefore = logLinesWith ("api: unlock").size();
        fault ("POST", path, c.fault);

        const auto result = reconvert ("c1");
        EXPECT_EQ (result.ok, c.ok) << c.fault;
        EXPECT_EQ (result.insufficientCredits, c.insufficient) << c.fault;
        EXPECT_EQ (result.unauthorized, c.unauthorized) << c.fault;
        EXPECT_EQ (result.conversionId, c.id) << c.fault;
        EXPECT_EQ (result.code, c.code) << c.fault;
        EXPECT_EQ (result.error, c.error) << c.fault;

        const auto lines = logLinesWith ("api: unlock");

        if (c.logLine.isEmpty())
            EXPECT_EQ (lines.size(), linesBefore) << c.fault;
        else
            EXPECT_EQ (lines[lines.size() - 1], c.logLine) << c.fault;
    }

    EXPECT_EQ (requestsTo (path)[0]["body"].toString(), "{}");
}

TEST_F (ConversionTest, ReconvertFullOfARealPreview)
{
    signIn();
    const auto id = create (options ("pianozeph", qv::Mode::solo, true)).conversionId;
    // The preview goes through upload and trigger first, since the full conversion works from its
    // audio, as the drop below shows.
    ASSERT_TRUE (upload (id, writeToneWav (home.tempDir().getChildFile ("t.wav"), {{440.0, 1.0}})).ok);
    ASSERT_EQ (trigger (id).outcome, qv::TriggerResult::started);

    const auto full = reconvert (id);
    EXPECT_TRUE (full.ok) << full.error;
    EXPECT_NE (full.conversionId, id);

    // Removing the audio at the hub brings about the expired text by a real refusal;
    // ReconvertFullAnswers gets it from a fault.
    hub.control ("POST", "/__localhub/conversions/" + id + "/drop-audio");
    EXPECT_EQ (reconvert (id).error,
               utf8 (u8"The audio for this preview has expired \u2014 please drop your file again"));
}

TEST_F (ConversionTest, ReleasingATriggerEndsOnlyThatLongPoll)
{
    EXPECT_EQ (client->hubUrl(), hub.hubUrl());

    const auto first = uploadedConversion();
    const auto second = uploadedConversion();
    // With process on, the hub transcribes but keeps back the answer, so the first conversion can
    // reach completed while the long-polls are held.
    hub.control ("POST", "/__localhub/trigger/hold", R"({"enabled":true,"process":true})");

    auto released = std::make_shared<Delivery<qv::TriggerResult>>();
    auto kept = std::make_shared<Delivery<qv::TriggerResult>>();
    client->triggerTranscription (first, recorder (released));
    client->triggerTranscription (second, recorder (kept));
    // Both transfer threads are now taken, so the download below can run only on the one that
    // releaseTrigger gives back.
    ASSERT_TRUE (pumpUntil ([this] { return requestsTo ("/api/modal/audio-conversion").size() == 2; }));

    client->releaseTrigger (first);
    EXPECT_TRUE (logged ("api: trigger released (conv " + first + ")"));

    // The released long-poll's thread is free again: a download gets through meanwhile.
    EXPECT_TRUE (pumpUntil ([this, &first] { return status (first).status == "completed"; }, 60000));
    const auto midi = await<qv::DownloadResult> ([&] (auto cb) { client->downloadMidi (first, "pianozeph", cb); });
    EXPECT_TRUE (midi.ok) << midi.error;

    // The download ran on that thread, so anything the released job posted has arrived.
    EXPECT_EQ (released->count, 0);

    hub.control ("POST", "/__localhub/trigger/hold", R"({"enabled":false})");
    EXPECT_TRUE (pumpUntil ([kept] { return kept->count == 1; }));
    EXPECT_EQ (kept->result->outcome, qv::TriggerResult::started);
    EXPECT_FALSE (logged ("api: trigger failed"));
    // The one line is the kept trigger's; the released one ends without an http line.
    EXPECT_EQ (logLinesWith ("http: POST /api/modal/audio-conversion").size(), 1);

    // A trigger released before its job ran never asks at all.
    hub.control ("POST", "/__localhub/trigger/hold", R"({"enabled":true,"process":false})");
    const auto a = uploadedConversion(), b = uploadedConversion(), c = uploadedConversion();
    // The two blockers share one Delivery because just the sum matters: no released trigger may
    // call back.
    auto blockers = std::make_shared<Delivery<qv::TriggerResult>>();
    client->triggerTranscription (a, recorder (blockers));
    client->triggerTranscription (b, recorder (blockers));
    // Four is the two entries from the first half plus the two blockers, so the third trigger has
    // to queue.
    ASSERT_TRUE (pumpUntil ([this] { return requestsTo ("/api/modal/audio-conversion").size() == 4; }));

    auto queued = std::make_shared<Delivery<qv::TriggerResult>>();
    client->triggerTranscription (c, recorder (queued));
    // The queued trigger is released first. Releasing a or b before it would free a thread that
    // could start it while it is still wanted.
    client->releaseTrigger (c);
    client->releaseTrigger (a);
    client->releaseTrigger (b);

    // The pool takes its jobs in order: a download queued last starts only after the queued
    // trigger's job has started, on a thread one of the released long-polls gave back.
    EXPECT_TRUE (await<qv::DownloadResult> ([&] (auto cb) { client->downloadMidi (first, "pianozeph", cb); }).ok);

    // Still four entries: the job for c ended without sending its request.
    EXPECT_EQ (requestsTo ("/api/modal/audio-conversion").size(), 4);
    EXPECT_EQ (queued->count + blockers->count, 0);
}

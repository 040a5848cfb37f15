// The update check (client and processor) and the YouTube endpoints against localhub.

#include "plugin/PluginProcessor.h"
#include "tests/service/ApiTestSupport.h"

using namespace qvtest;

namespace
{
// Drives the update check and the YouTube calls against a private localhub and compares the result
// fields, the log lines and the requests in the hub's journal. The fixtures wrap the client's
// asynchronous calls so that a test reads them as plain return values, with the message loop
// running until the callback arrives. Tests change the hub's answers beforehand, either through
// its control paths or with a fault for a path, then make the call. The processor tests go one
// level up and watch when a check is started, repeated or given up.
class VersionTest : public ApiTest
{
protected:
    qv::AppVersionResult version()
    {
        return await<qv::AppVersionResult> ([this] (auto cb) { client->fetchAppVersion (cb); });
    }
};

class YoutubeTest : public ApiTest
{
protected:
    qv::YoutubeInfoResult info (const juce::String& idOrLink)
    {
        return await<qv::YoutubeInfoResult> ([&] (auto cb) { client->fetchYoutubeInfo (idOrLink, cb); });
    }

    qv::YoutubeConvertResult convert (const juce::String& id, const juce::String& link, bool preview)
    {
        return await<qv::YoutubeConvertResult> ([&] (auto cb) { client->convertYoutubeToMp3 (id, link, preview, cb); });
    }

    // Reads the newest journal entry, so call it right after the lookup in question. An empty
    // string can mean that the parameter was sent empty, that it was missing, or that there was no
    // request at all.
    juce::String askedVideoId()
    {
        return requestsTo ("/api/youtube-video-info").getLast()["query"]["videoId"].toString();
    }
};

const juce::String failOpen (" -- fail open");
} // namespace

TEST_F (VersionTest, AnswersOfTheService)
{
    const auto ok = version();
    EXPECT_TRUE (ok.ok);
    EXPECT_EQ (ok.minSupported, "0.1.0");
    EXPECT_EQ (ok.latest, "0.26.2");
    EXPECT_EQ (ok.downloadUrl, hub.hubUrl() + "/download");
    // The expected platform is fixed, so this test passes where the client reports itself as
    // linux.
    EXPECT_EQ (requestsTo ("/api/desktop/app-version")[0]["query"]["platform"].toString(), "linux");
    EXPECT_EQ (lastLogLineWith ("api: version check"), "api: version check ok (minSupported 0.1.0, latest 0.26.2)");

    struct Case
    {
        // JSON posted to the hub's control path. Fields left out keep their seeded values, which
        // is why the last row changes the address alone and still expects latest 0.26.2.
        const char* fields;
        bool ok;
        // Expected exactly as the service sent it: the row with " 1.0 " is accepted and keeps its
        // blanks.
        const char* latest;
        const char* refusal = nullptr; // the reason the refused download address is logged with
    };

    // The hub here is plain http on this machine, so the service would hand out plain http
    // addresses; the browser launcher still refuses them for another host.
    const Case cases[]{
        {R"({"latest":"v0.27.0"})", true, "v0.27.0"},
        {R"({"latest":" 1.0 "})", true, " 1.0 "},
        {R"({"latest":"0.27-beta"})", false, ""},
        {R"({"minSupported":""})", false, ""},
        {R"({"downloadUrl":""})", false, "", "empty"},
        {R"({"downloadUrl":"javascript:alert-1"})", false, "", "not an address of the service"},
        {R"({"downloadUrl":"ftp://127.0.0.1/app"})", false, "", "not an address of the service"},
        {R"({"downloadUrl":"http://downloads.example.com/app.deb"})", false, "",
         "plain http to a host that is not this machine"},
        {R"({"downloadUrl":"https://downloads.example.com/my app.deb"})", false, "", "contains a blank"},
        {R"({"downloadUrl":"https://downloads.example.com/app.deb"})", true, "0.26.2"},
    };

    for (const auto& c : cases)
    {
        // Undoes the previous row. Without it, the empty minSupported of the fourth row would
        // still be there and the final row could not succeed.
        hub.control ("POST", "/__localhub/reset");
        hub.control ("POST", "/__localhub/app-version", c.fields);

        const auto result = version();
        EXPECT_EQ (result.ok, c.ok) << c.fields;
        EXPECT_EQ (result.latest, c.latest) << c.fields;

        if (! c.ok)
        {
            // A refused answer comes back with no usable part: one bad field empties the other
            // strings too, even where the service sent valid ones.
            EXPECT_TRUE (result.minSupported.isEmpty() && result.downloadUrl.isEmpty()) << c.fields;
            // The status is 200 because the answer did arrive and was rejected for its content.
            // The log grows over the whole test, so the last matching line is the one that belongs
            // to this row.
            EXPECT_EQ (lastLogLineWith ("api: version check"),
                       "api: version check failed or invalid (status 200)" + failOpen);
        }

        // The trailing " (" pins the end of the reason, while the detail logged after it is left
        // open.
        if (c.refusal != nullptr)
            EXPECT_TRUE (lastLogLineWith ("download address refused")
                             .contains (juce::String ("download address refused, ") + c.refusal + " ("))
                << lastLogLineWith ("download address refused");
    }

    fault ("GET", "/api/desktop/app-version", R"({"status":503})");
    EXPECT_FALSE (version().ok);
    EXPECT_EQ (lastLogLineWith ("api: version check"), "api: version check failed or invalid (status 503)" + failOpen);

    // A dropped connection has no HTTP status, so it is reported as 0.
    fault ("GET", "/api/desktop/app-version", R"({"action":"drop"})");
    EXPECT_FALSE (version().ok);
    EXPECT_EQ (lastLogLineWith ("api: version check"), "api: version check failed or invalid (status 0)" + failOpen);
}

TEST_F (VersionTest, ProcessorChecksOnceUntilAnAnswerIsGood)
{
    // Set before the processor is constructed, so that its client talks to this hub, and restored
    // after the processor is gone because locals are destroyed in reverse order.
    ScopedEnv hubUrl ("QV_HUB_URL", hub.hubUrl());
    // The test relies on this fault being spent on one request: the second check below gets the
    // hub's normal answer without any clearing.
    fault ("GET", "/api/desktop/app-version", R"({"status":503})");

    QuavrelProcessor processor;
    int answers = 0;
    processor.onAppVersion = [&answers] { ++answers; };

    // Two editors in a row while the first check runs: one request.
    processor.startVersionCheck();
    processor.startVersionCheck();
    // The flag is up as soon as the call returns, before the message loop has run. That is what
    // lets the second call above see a check under way.
    EXPECT_TRUE (processor.versionCheckInFlight);
    ASSERT_TRUE (pumpUntil ([&] { return answers == 1; }));
    EXPECT_FALSE (processor.versionCheckInFlight);
    // A failed answer is stored as well, so a value being present does not mean that the check
    // succeeded; callers have to look at ok.
    ASSERT_TRUE (processor.appVersion.has_value());
    EXPECT_FALSE (processor.appVersion->ok);

    // A failed answer is asked again; a good one never.
    processor.startVersionCheck();
    ASSERT_TRUE (pumpUntil ([&] { return answers == 2; }));
    EXPECT_TRUE (processor.appVersion->ok);

    processor.startVersionCheck();
    // Gives a wrongly started third check time to reach the hub and answer before the counts are
    // compared.
    pumpFor (300);
    EXPECT_EQ (answers, 2);
    // One request for the failed check and one for the good one. The doubled call at the start and
    // the call after the good answer added none.
    EXPECT_EQ (requestsTo ("/api/desktop/app-version").size(), 2);
}

TEST_F (VersionTest, SignOutDuringTheCheckDoesNotStrandTheProcessor)
{
    ScopedEnv hubUrl ("QV_HUB_URL", hub.hubUrl());
    fault ("GET", "/api/desktop/app-version", R"({"action":"silence"})");

    QuavrelProcessor processor;
    processor.startVersionCheck();
    // Waits until the hub has the request, so that the cancel hits a call in flight and the silent
    // fault is already used up.
    ASSERT_TRUE (pumpUntil ([this] { return requestsTo ("/api/desktop/app-version").size() == 1; }));

    processor.api.cancelAll();
    // If the flag stayed up after a cancel, every later start would be taken for a duplicate and
    // no check would run again.
    EXPECT_TRUE (pumpUntil ([&] { return ! processor.versionCheckInFlight; }));

    processor.startVersionCheck(); // the next editor tries again
    EXPECT_TRUE (pumpUntil ([&] { return processor.appVersion.has_value() && processor.appVersion->ok; }));
}

//==============================================================================
TEST_F (YoutubeTest, VideoInformation)
{
    signIn();

    const auto known = info ("lhMelody001");
    EXPECT_TRUE (known.ok);
    EXPECT_TRUE (known.found);
    EXPECT_EQ (known.title, "Localhub Melody");
    EXPECT_EQ (known.durationSeconds, 40);
    EXPECT_EQ (known.httpStatus, 200);
    EXPECT_TRUE (known.error.isEmpty());
    EXPECT_EQ (askedVideoId(), "lhMelody001");

    // The id is taken out of a full link despite the surrounding blanks and the extra t parameter.
    EXPECT_TRUE (info ("  https://www.youtube.com/watch?v=lhShortTune&t=3 ").found);
    EXPECT_EQ (askedVideoId(), "lhShortTune");

    const auto unknown = info ("https://youtu.be/zzzzzzzzzzz");
    // A video that does not exist is still an answered lookup: ok says that the service replied,
    // found says whether there is a video.
    EXPECT_TRUE (unknown.ok);
    EXPECT_FALSE (unknown.found);

    info ("not a link at all");
    // Text without an id is still sent, with an empty videoId. The property is checked first
    // because a missing one would also read as empty.
    EXPECT_TRUE (requestsTo ("/api/youtube-video-info").getLast()["query"].hasProperty ("videoId"));
    EXPECT_TRUE (askedVideoId().isEmpty());

    // All four lookups above count, including the unknown video and the text that is no link.
    EXPECT_EQ (logLinesWith ("http: GET /api/youtube-video-info" + arrow() + "200 (").size(), 4);
}

TEST_F (YoutubeTest, VideoInformationAnswers)
{
    struct Case
    {
        const char* fault;
        bool ok, found, unauthorized;
        int status;
        juce::String title;
        // Whole seconds, cut and not rounded: 212.9 gives 212. A value too large for an int, such
        // as 1e10, ends at 2147483647.
        int duration;
        // The body's text where there is one, as in the 401 row; an empty 500 and a dropped
        // connection both give "network error".
        juce::String error;
    };

    const Case cases[]{
        {R"({"status":200,"body":{"found":true,"videoInfo":{"title":"  Spaced  ","duration":212.9}}})", true, true,
         false, 200, "Spaced", 212, ""},
        {R"({"status":200,"body":{"found":true}})", true, true, false, 200, "", 0, ""},
        {R"({"status":200,"body":{"found":true,"videoInfo":{"duration":1e10}}})", true, true, false, 200, "",
         2147483647, ""},
        {R"({"action":"nonjson"})", true, false, false, 200, "", 0, ""},
        {R"({"status":401,"contentType":"text/plain","body":"Unauthorized"})", false, false, true, 401, "", 0,
         "Unauthorized"},
        {R"({"status":500,"body":""})", false, false, false, 500, "", 0, "network error"},
        {R"({"action":"drop"})", false, false, false, 0, "", 0, "network error"},
    };

    for (const auto& c : cases)
    {
        fault ("GET", "/api/youtube-video-info", c.fault);
        const auto result = info ("lhMelody001");
        EXPECT_EQ (result.ok, c.ok) << c.fault;
        EXPECT_EQ (result.found, c.found) << c.fault;
        EXPECT_EQ (result.unauthorized, c.unauthorized) << c.fault;
        EXPECT_EQ (result.httpStatus, c.status) << c.fault;
        EXPECT_EQ (result.title, c.title) << c.fault;
        EXPECT_EQ (result.durationSeconds, c.duration) << c.fault;
        EXPECT_EQ (result.error, c.error) << c.fault;
    }
}

TEST_F (YoutubeTest, AudioOfALinkForAConversion)
{
    signIn();
    qv::ConversionOptions options;
    options.isFree = true;
    options.youtubeUrl = "https://youtu.be/lhShortTune";
    const auto id =
        await<qv::CreateResult> ([&] (auto cb) { client->createConversion ("Short", options, cb); }).conversionId;

    const auto fetched = convert (id, options.youtubeUrl, true);
    EXPECT_TRUE (fetched.ok);
    EXPECT_FALSE (fetched.unauthorized);
    EXPECT_EQ (fetched.httpStatus, 200);
    EXPECT_TRUE (fetched.jobId.isNotEmpty());

    const auto entry = requestsTo ("/api/convert-yt-to-mp3")[0];
    const auto body = juce::JSON::parse (entry["body"].toString());
    juce::StringArray keys;
    for (const auto& p : body.getDynamicObject()->getProperties())
        keys.add (p.name.toString());
    // The properties keep the order in which they were parsed, so this checks the order of the
    // fields and that there are no others.
    EXPECT_EQ (keys.joinIntoString (","), "ytUrl,fileName,isFree,conversionId");
    EXPECT_EQ (body["fileName"].toString(), id + ".mp3");
    // The preview argument travels as isFree.
    EXPECT_TRUE ((bool) body["isFree"]);
    EXPECT_EQ (body["conversionId"].toString(), id);

    // This refusal comes from localhub itself, with no fault set. The user-facing text has to come
    // along with the 403.
    const auto privateVideo = convert (id, "https://youtu.be/lhPrivate01", true);
    EXPECT_FALSE (privateVideo.ok);
    EXPECT_EQ (privateVideo.httpStatus, 403);
    EXPECT_TRUE (privateVideo.text.isNotEmpty());

    struct Case
    {
        const char* fault;
        // Any of the 2xx rows counts as ok, even the page that is not JSON, so a caller can get ok
        // together with an empty jobId.
        bool ok, unauthorized;
        int status;
        juce::String jobId, text;
    };

    const Case cases[]{
        {R"({"status":202,"body":{"jobId":"j2"}})", true, false, 202, "j2", ""},
        {R"({"status":402,"body":{"text":"No credits left"}})", false, false, 402, "", "No credits left"},
        {R"({"status":401})", false, true, 401, "", ""},
        {R"({"action":"nonjson"})", true, false, 200, "", ""},
        {R"({"action":"drop"})", false, false, 0, "", ""},
    };

    for (const auto& c : cases)
    {
        fault ("POST", "/api/convert-yt-to-mp3", c.fault);
        const auto result = convert (id, options.youtubeUrl, false);
        EXPECT_EQ (result.ok, c.ok) << c.fault;
        EXPECT_EQ (result.unauthorized, c.unauthorized) << c.fault;
        EXPECT_EQ (result.httpStatus, c.status) << c.fault;
        EXPECT_EQ (result.jobId, c.jobId) << c.fault;
        EXPECT_EQ (result.text, c.text) << c.fault;
    }

    EXPECT_FALSE (convert ("bad id", options.youtubeUrl, false).ok);
    // Two calls before the table and five from it, the dropped one included. The id with a blank
    // adds none, so it was turned down before anything was sent.
    EXPECT_EQ (requestsTo ("/api/convert-yt-to-mp3").size(), 2 + 5);
}

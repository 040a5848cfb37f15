// Every operation under every failure of the wire: no answer, a time-out, a body cut off, and
// an answer that is not JSON. Each row sums up the fields its callers act on.

#include "tests/service/ApiTestSupport.h"

using namespace qvtest;

namespace
{
// Runs a table of client operations against a hub that fails in one chosen way, and compares each
// outcome as a short text. A row names the request to break, a function that makes the call and
// joins the result's fields with "|", and the two texts to expect. The test is repeated for four
// kinds of fault, and for each row it sets the fault, runs the call, compares and clears the
// fault. At the end it counts the log lines that the whole run left behind.
struct Operation
{
    const char* name;
    const char* method;
    // The request that gets the fault, which need not be the whole operation: for uploadAudio it
    // is the request for the signed address, not the transfer of the audio.
    const char* path;
    // Gets the fixture for its await and the client to call. The functions capture nothing from
    // operations(), so the rows stay valid after it returns.
    std::function<juce::String (ApiTest&, qv::ApiClient&)> run;
    // The first text holds for drop, silence and truncate alike; the second is for status 200 with
    // a body that is not JSON.
    juce::String withoutAnswer, withPage;
};

juce::String b (bool v) { return v ? "1" : "0"; }

// The parameter is the hub's name for the fault, and it also becomes the last part of the test's
// name.
class WireFaultTest : public ApiTest, public ::testing::WithParamInterface<const char*>
{
};

std::vector<Operation> operations()
{
    const auto noConnection = noConnectionText();

    return {
        {"login", "POST", "/api/user-login",
         [] (ApiTest& t, qv::ApiClient& c)
         {
             const auto r =
                 t.template await<qv::LoginResult> ([&] (auto cb) { c.login ("ada@example.com", "pw", cb); });
             // The message is cut to 16 characters, exactly the length of "200 but no token", so
             // the rest of its wording is free to change. Credits of -1 mean unknown here, not an
             // empty balance.
             return b (r.ok) + "|" + r.code + "|" + juce::String (r.credits) + "|" + r.message.substring (0, 16);
         },
         "0|NO_NETWORK|-1|", "0||-1|200 but no token"},
        {"createConversion", "POST", "/api/conversion-app-create",
         [] (ApiTest& t, qv::ApiClient& c)
         {
             const auto r = t.template await<qv::CreateResult> ([&] (auto cb) { c.createConversion ("t", {}, cb); });
             // A 200 alone does not make a conversion: without readable content it is reported as
             // a server error, and neither special flag is set.
             return b (r.ok) + "|" + b (r.insufficientCredits) + "|" + b (r.unauthorized) + "|" + r.error;
         },
         "0|0|0|" + noConnection, "0|0|0|" + utf8 (u8"Server error (200) \u2014 please try again")},
        {"uploadAudio", "GET", "/api/upload-signed-url",
         [] (ApiTest& t, qv::ApiClient& c)
         {
             const auto r = t.template await<qv::UploadResult> (
                 [&] (auto cb) { c.uploadAudio ("c1", juce::File ("/dev/null"), cb); });
             return b (r.ok) + "|" + r.error;
         },
         "0|" + noConnection, "0|Upload failed (200)"},
        {"triggerTranscription", "POST", "/api/modal/audio-conversion",
         [] (ApiTest& t, qv::ApiClient& c)
         {
             const auto r = t.template await<qv::TriggerResult> ([&] (auto cb) { c.triggerTranscription ("c1", cb); });
             // The outcome is compared as its number, so reordering its values changes the
             // expected text. No answer gives 4, which is kept apart from a plain failure because
             // polling can still recover the conversion.
             return juce::String (r.outcome) + "|" + juce::String (r.httpStatus) + "|" + r.message;
         },
         "4|0|reseau/timeout long-poll -- recovery via polling", "0|200|"},
        {"fetchStatus", "GET", "/api/conversion/c1",
         [] (ApiTest& t, qv::ApiClient& c)
         {
             const auto r = t.template await<qv::StatusResult> ([&] (auto cb) { c.fetchStatus ("c1", cb); });
             // An unreadable 200 gives ok with an empty status, so callers must cope with a status
             // that says nothing.
             return b (r.ok) + "|" + b (r.unauthorized) + "|" + r.status + "|" + r.message;
         },
         "0|0||" + noConnection, "1|0||"},
        {"downloadMidi", "GET", "/api/conversion/c1/dl-signed-url",
         [] (ApiTest& t, qv::ApiClient& c)
         {
             const auto r =
                 t.template await<qv::DownloadResult> ([&] (auto cb) { c.downloadMidi ("c1", "pianozeph", cb); });
             // This row and the next break the same path, which is one reason why faults are
             // cleared between rows.
             return b (r.ok) + "|" + b (r.unauthorized) + "|" + r.error;
         },
         "0|0|" + noConnection, "0|0|Invalid download (status 200)"},
        {"downloadArtifact", "GET", "/api/conversion/c1/dl-signed-url",
         [] (ApiTest& t, qv::ApiClient& c)
         {
             const auto r =
                 t.template await<qv::DownloadResult> ([&] (auto cb) { c.downloadArtifact ("c1", "pdf", cb); });
             return b (r.ok) + "|" + b (r.unauthorized) + "|" + r.error;
         },
         "0|0|" + noConnection, "0|0|Invalid download (status 200)"},
        {"generateArtifact", "POST", "/api/conversion/c1/generate",
         [] (ApiTest& t, qv::ApiClient& c)
         {
             const auto r =
                 t.template await<qv::GenerateResult> ([&] (auto cb) { c.generateArtifact ("c1", "pdf", cb); });
             // Success follows the HTTP status alone here; the unreadable body does not turn it
             // into an error.
             return b (r.ok) + "|" + juce::String (r.httpStatus) + "|" + r.error;
         },
         "0|0|" + noConnection, "1|200|"},
        {"reconvertFull", "POST", "/api/conversion/c1/reconvert-full",
         [] (ApiTest& t, qv::ApiClient& c)
         {
             const auto r = t.template await<qv::CreateResult> ([&] (auto cb) { c.reconvertFull ("c1", cb); });
             // Unlike generateArtifact, this call needs an id from the body, so an unreadable 200
             // is a failure with its own message.
             return b (r.ok) + "|" + r.conversionId + "|" + r.error;
         },
         "0||" + noConnection, "0||reconvert-full: missing conversion.id in response"},
        {"fetchCredits", "GET", "/api/user-find-one",
         [] (ApiTest& t, qv::ApiClient& c)
         { return juce::String (t.template await<int> ([&] (auto cb) { c.fetchCredits (cb); })); },
         "-1", "-1"},
        {"fetchAccountEmail", "GET", "/api/user-find-one",
         [] (ApiTest& t, qv::ApiClient& c)
         { return "[" + t.template await<juce::String> ([&] (auto cb) { c.fetchAccountEmail (cb); }) + "]"; },
         "[]", "[]"},
        {"fetchEntitlement", "GET", "/api/desktop/entitlement",
         [] (ApiTest& t, qv::ApiClient& c)
         {
             const auto r = t.template await<qv::EntitlementResult> ([&] (auto cb) { c.fetchEntitlement (cb); });
             // Credits are 0 on failure here, where fetchCredits gives -1, so the number means
             // something only when ok is set. The status tells the two failures apart: 0 without
             // an answer, 200 with a page.
             return b (r.ok) + "|" + juce::String (r.httpStatus) + "|" + juce::String (r.credits);
         },
         "0|0|0", "0|200|0"},
        {"fetchYoutubeInfo", "GET", "/api/youtube-video-info",
         [] (ApiTest& t, qv::ApiClient& c)
         {
             const auto r =
                 t.template await<qv::YoutubeInfoResult> ([&] (auto cb) { c.fetchYoutubeInfo ("lhMelody001", cb); });
             // With an unreadable page the lookup is ok but found stays false, the same result as
             // for a video that does not exist.
             return b (r.ok) + "|" + b (r.found) + "|" + juce::String (r.httpStatus) + "|" + r.title + "|" + r.error;
         },
         "0|0|0||network error", "1|0|200||"},
        {"convertYoutubeToMp3", "POST", "/api/convert-yt-to-mp3",
         [] (ApiTest& t, qv::ApiClient& c)
         {
             const auto r = t.template await<qv::YoutubeConvertResult> (
                 [&] (auto cb) { c.convertYoutubeToMp3 ("c1", "https://youtu.be/lhMelody001", true, cb); });
             // An unreadable 200 is ok with an empty jobId; without an answer the text stays empty
             // too, so the status of 0 is the one hint at the cause.
             return b (r.ok) + "|" + juce::String (r.httpStatus) + "|" + r.jobId + "|" + r.text;
         },
         "0|0||", "1|200||"},
        {"fetchAppVersion", "GET", "/api/desktop/app-version",
         [] (ApiTest& t, qv::ApiClient& c)
         {
             const auto r = t.template await<qv::AppVersionResult> ([&] (auto cb) { c.fetchAppVersion (cb); });
             return b (r.ok) + "|" + r.latest;
         },
         "0|", "0|"},
        {"startDesktopAuth", "POST", "/api/desktop-auth/start",
         [] (ApiTest& t, qv::ApiClient& c)
         {
             const auto r = t.template await<qv::DesktopAuthStart> ([&] (auto cb) { c.startDesktopAuth (cb); });
             return b (r.ok) + "|" + r.requestId + "|" + r.message;
         },
         "0||" + noConnection, "0||desktop-auth/start: missing requestId in response"},
        {"pollDesktopAuth", "POST", "/api/desktop-auth/poll",
         [] (ApiTest& t, qv::ApiClient& c)
         {
             const auto r = t.template await<qv::DesktopAuthPoll> ([&] (auto cb) { c.pollDesktopAuth ("rid", cb); });
             // Without an answer the status is 0 and there is no message, while a 200 that lacks a
             // token gives 2 and says why.
             return juce::String (r.status) + "|" + r.token + "|" + r.message;
         },
         "0||", "2||desktop-auth/poll: 200 without token"},
        {"fetchUserConversions", "GET", "/api/user-conversions",
         [] (ApiTest& t, qv::ApiClient& c)
         {
             const auto r = t.template await<qv::ApiClient::UserConversionsResult> ([&] (auto cb)
                                                                                    { c.fetchUserConversions (cb); });
             // A page that is not JSON reads as a successful, empty list, so zero items does not
             // prove that the account has no conversions.
             return b (r.ok) + "|" + juce::String (r.httpStatus) + "|" + juce::String ((int) r.items.size());
         },
         "0|0|0", "1|200|0"},
    };
}
} // namespace

TEST_P (WireFaultTest, EveryOperation)
{
    const juce::String kind (GetParam());
    signIn();
    // Caps the client's waits at one second. Otherwise "silence" would hold up each row for the
    // normal time-out, and await gives up after 30 seconds.
    client->limitTimeoutsForTesting (1000);

    // Truncation needs a status and a body to cut off. Although that status is 200, the rows
    // expect the same result as for no answer: half a body is not accepted.
    const auto faultJson =
        kind == "truncate"
            ? juce::String (R"({"action":"truncate","status":200,"body":{"message":"0123456789abcdef"}})")
            : "{\"action\":\"" + kind + "\"}";

    for (const auto& op : operations())
    {
        fault (op.method, op.path, faultJson);
        const auto summary = op.run (*this, *client);
        EXPECT_EQ (summary, kind == "nonjson" ? op.withPage : op.withoutAnswer) << op.name << " under " << kind;
        // Removes whatever is left of the fault, so that it cannot hit the next row; fetchCredits
        // and fetchAccountEmail, for example, share a path.
        hub.clearFaults();
    }

    // Every one of them wrote its "http: " line, with the status or "network-error".
    const auto expectedStatus = kind == "nonjson" ? juce::String ("200 (") : juce::String ("network-error (");
    const auto lines = logLinesWith ("http: ");
    int matching = 0;

    for (const auto& line : lines)
        if (line.contains (arrow() + expectedStatus))
            ++matching;

    // With 18 rows, at least 16 lines must match. It is a lower bound, so an operation that logs
    // more than one request does not fail the test.
    EXPECT_GE (matching, (int) operations().size() - 2); // the status and the poll are not logged
}

// The generator makes names such as Faults/WireFaultTest.EveryOperation/drop. GoogleTest accepts
// letters, digits and underscores there, so a new fault name has to keep to these.
INSTANTIATE_TEST_SUITE_P (Faults, WireFaultTest, ::testing::Values ("drop", "silence", "truncate", "nonjson"),
                          [] (const auto& info) { return std::string (info.param); });

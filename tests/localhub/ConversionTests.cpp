/*
 * Drives audio conversions through a local hub, from creation to the downloaded result, and checks
 * notes, files, credits and refusals. A run follows a set path: create gives an id, upload gets a
 * signed URL and PUTs the audio to storage, triggerStatus starts the transcription, and download
 * fetches a rendering through another signed URL. The request helpers share the fixture's `token`,
 * and test audio goes to a temporary folder that is removed afterwards. The last tests use raw
 * sockets instead of the HTTP client, because there the timing or size of a request body matters.
 */
#include "tests/localhub/LocalhubTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace qvtest;
using namespace qvtest::hubtest;

namespace
{
struct LocalhubConversions : testing::Test
{
    // Declared before `client`, whose initialiser needs the hub's URL.
    Localhub hub;
    httplib::Client client = clientFor (hub.hubUrl());
    // The request helpers read this at each call, so a test can switch accounts midway by
    // assigning another token.
    juce::String token;
    // The process id in the name keeps test processes running side by side out of each other's
    // folders, and getNonexistentChildFile avoids leftovers of earlier runs.
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getNonexistentChildFile ("lh-audio-" + juce::String ((int) getpid()) + "-", "", false);

    void SetUp() override
    {
        ASSERT_TRUE (hub.isRunning()) << hub.output();
        token = hub.tokenFor ("ada@example.com");
        folder.createDirectory();
    }

    // GoogleTest calls this after a failed assertion too, so the audio files do not pile up.
    void TearDown() override { folder.deleteRecursively(); }

    // Sends JSON as the current account and returns the parsed answer. A wrong status is reported
    // but does not stop the test, and refusals are parsed as well, so callers can pass 402 and
    // then check the `code`. Status 0 stands for no answer at all.
    juce::var post (const std::string& path, const juce::String& body, int expectedStatus = 200)
    {
        const auto result = client.Post (path.c_str(), bearer (token), body.toStdString(), "application/json");
        EXPECT_TRUE (result) << path;
        EXPECT_EQ (result ? result->status : 0, expectedStatus) << path << ": " << (result ? result->body : "");
        return json (result);
    }

    juce::var put (const std::string& path, const juce::String& body, int expectedStatus = 200)
    {
        const auto result = client.Put (path.c_str(), bearer (token), body.toStdString(), "application/json");
        EXPECT_EQ (result ? result->status : 0, expectedStatus) << path << ": " << (result ? result->body : "");
        return json (result);
    }

    juce::var get (const std::string& path, int expectedStatus = 200)
    {
        const auto result = client.Get (path.c_str(), bearer (token));
        EXPECT_TRUE (result) << path;
        EXPECT_EQ (result ? result->status : 0, expectedStatus) << path << ": " << (result ? result->body : "");
        return json (result);
    }

    // Gives the new conversion's id. If the hub refuses, the properties are missing and the id is
    // empty, which callers can assert on.
    juce::String create (const juce::String& bodyJson)
    {
        return post ("/api/conversion-app-create", bodyJson)["conversion"]["id"].toString();
    }

    // Uploads in two steps: the hub signs a URL for the file name, then the bytes go to storage
    // with a separate client. That second request carries no bearer token, since storage answers
    // 400 when one is sent along with a signed URL. The file is named after the conversion, so a
    // .wav is stored under "audio/<id>.wav".
    int upload (const juce::String& id, const juce::File& audio)
    {
        const auto fileName = id + audio.getFileExtension();
        const auto answer = get ("/api/upload-signed-url?where=audio&fileName=" + fileName.toStdString());
        const auto [base, target] = splitUrl (answer["signedUrl"].toString());
        EXPECT_EQ (answer["key"].toString(), "audio/" + fileName);

        juce::MemoryBlock bytes;
        audio.loadFileAsData (bytes);
        auto storage = clientFor (base);
        const auto result = storage.Put (target.c_str(), static_cast<const char*> (bytes.getData()), bytes.getSize(),
                                         "application/x-www-form-urlencoded");
        return result ? result->status : 0;
    }

    // Returns the status instead of expecting 200, because tests need to tell 202, audio not there
    // yet, from 200.
    int triggerStatus (const juce::String& id)
    {
        const auto result = client.Post ("/api/modal/audio-conversion", bearer (token),
                                         "{\"conversionId\":\"" + id.toStdString() + "\"}", "application/json");
        return result ? result->status : 0;
    }

    /** The bytes of an artefact through its signed URL; empty when the hub has none. */
    std::string download (const juce::String& id, const juce::String& type, int expectedStatus = 200)
    {
        // expectedStatus applies to the signing request only; once a URL is granted, storage has
        // to answer 200.
        const auto answer = get ("/api/conversion/" + id.toStdString() + "/dl-signed-url?fileName=" + id.toStdString() +
                                     "&where=" + type.toStdString(),
                                 expectedStatus);

        // A refused request has no signed URL to follow, so the download ends here.
        if (expectedStatus != 200)
            return {};

        const auto [base, target] = splitUrl (answer["signedUrl"].toString());
        auto storage = clientFor (base);
        const auto result = storage.Get (target.c_str());
        EXPECT_TRUE (result && result->status == 200);
        return result ? result->body : std::string();
    }

    /** A melody of known notes, each 0.4 s with a 0.1 s rest. */
    juce::File melody (const std::vector<int>& pitches, const juce::String& name = "melody.wav")
    {
        std::vector<std::pair<double, double>> parts;

        for (auto p : pitches)
        {
            // A frequency of 0 makes the rest. Tone and rest fill 0.5 s together, so note i starts
            // at 0.5 * i seconds, which the timing checks rely on.
            parts.emplace_back (hzOf (p), 0.4);
            parts.emplace_back (0.0, 0.1);
        }

        return writeToneWav (folder.getChildFile (name), parts);
    }
};

// Keeps the notes' order and drops their timing, so a melody can be compared with a plain list of
// pitches.
std::vector<int> pitchesOf (const std::vector<MidiNote>& notes)
{
    std::vector<int> p;

    for (const auto& n : notes)
        p.push_back (n.pitch);

    return p;
}
} // namespace

TEST_F (LocalhubConversions, AMelodyGoesUpIsTranscribedAndComesBackAsMidiWithItsNotes)
{
    const std::vector<int> pitches{69, 72, 76, 67, 60};
    const auto id = create (R"({"app_name": "pianozeph", "title": "Test melody"})");
    ASSERT_TRUE (id.isNotEmpty());
    // The credit is taken at creation, before any audio exists: 100 becomes 99.
    EXPECT_EQ ((int) get ("/api/desktop/entitlement")["credits"], 99); // a full run costs one credit

    EXPECT_EQ (get ("/api/conversion/" + id.toStdString())["conversion"]["status"].toString(), "created");
    EXPECT_EQ (upload (id, melody (pitches)), 200);
    EXPECT_EQ (triggerStatus (id), 200);

    // The status is read straight after the trigger without polling, so the transcription must be
    // finished by the time the trigger answers.
    const auto status = get ("/api/conversion/" + id.toStdString())["conversion"];
    EXPECT_EQ (status["status"].toString(), "completed");
    EXPECT_TRUE (status["keyObject"].toString().isNotEmpty());

    for (const auto* type : {"midiNonQuantified", "separatedMidi", "midi"})
    {
        const auto tracks = readMidiNotes (download (id, type));
        ASSERT_EQ (tracks.size(), 2u) << type; // tempo track and the piano
        EXPECT_EQ (pitchesOf (tracks[1]), pitches) << type;

        // The loop is bounded by both sizes because the pitch comparison above does not stop the
        // test when the counts differ.
        for (size_t i = 0; i < tracks[1].size() && i < pitches.size(); ++i)
        {
            EXPECT_NEAR (tracks[1][i].start, 0.5 * (double) i, 0.07) << type << " note " << i;
            // The tolerance has to admit the quantized rendering too. On a grid of 0.125 s, a note
            // of 0.4 s becomes 0.375 or 0.5, at most 0.1 off.
            EXPECT_NEAR (tracks[1][i].duration, 0.4, 0.13) << type << " note " << i;
        }
    }

    // The quantized rendering sits on sixteenths of 120 BPM.
    const auto quantized = readMidiNotes (download (id, "midi"));
    ASSERT_EQ (quantized.size(), 2u);

    // At 120 BPM a beat lasts 0.5 s and a sixteenth 0.125 s. The small amount added before fmod
    // guards against rounding: a start of 0.4999999 would otherwise leave a remainder near 0.125
    // instead of near 0.
    for (const auto& n : quantized[1])
        EXPECT_NEAR (std::fmod (n.start + 1e-6, 0.125), 0.0, 1e-3);

    const auto xml = juce::parseXML (juce::String (download (id, "musicxml")));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "score-partwise");
    int pitched = 0;

    // Counts notes that have a pitch and no tie, which leaves out rests and the pieces of notes
    // split by ties. Since quantizing may split notes, only a lower bound is checked afterwards.
    for (auto* measure : xml->getChildByName ("part")->getChildIterator())
        for (auto* note : measure->getChildWithTagNameIterator ("note"))
            pitched += note->getChildByName ("pitch") != nullptr && note->getChildByName ("tie") == nullptr ? 1 : 0;

    EXPECT_GE (pitched, 1);
}

TEST_F (LocalhubConversions, ThePdfAndGuitarProFilesExistOnlyOnceGenerated)
{
    const auto id = create (R"({"app_name": "guitarzeph", "title": "Riff", "guitarType": "electric"})");
    ASSERT_EQ (upload (id, melody ({64, 67, 69})), 200);

    // The audio is uploaded but not yet triggered, so there is nothing to render and the hub
    // answers 409.
    post ("/api/conversion/" + id.toStdString() + "/generate", R"({"format": "pdf"})", 409); // not transcribed yet
    ASSERT_EQ (triggerStatus (id), 200);

    // These checks must come before the generate calls below, which create the first two files.
    download (id, "pdf", 404);
    download (id, "gp5", 404);
    download (id, "separatedMidi", 404); // the piano app's rendering only
    post ("/api/conversion/" + id.toStdString() + "/generate", R"({"format": "mp3"})", 400);

    post ("/api/conversion/" + id.toStdString() + "/generate", R"({"format": "pdf"})");
    post ("/api/conversion/" + id.toStdString() + "/generate", R"({"format": "gp5"})");

    const auto pdf = download (id, "pdf");
    // rfind with position 0 can only match at the start, so this is a test for the prefix.
    EXPECT_EQ (pdf.rfind ("%PDF-1.4", 0), 0u);
    EXPECT_NE (pdf.find ("%%EOF"), std::string::npos);

    // The cross-reference table points at each object exactly.
    const auto xref = (size_t) std::stoul (pdf.substr (pdf.rfind ("startxref") + 10));
    // The offset was read 10 characters after the start of "startxref": nine for the word and one
    // for the line break. It has to lead to the table itself.
    EXPECT_EQ (pdf.compare (xref, 4, "xref"), 0);
    // Skips to the entry of object 1: 5 characters for "xref" and its line break, 4 for the line
    // with the object range, 20 for the entry of object 0. The next 10 digits are the offset. With
    // the table at 900, they start at 929.
    const auto firstObject = (size_t) std::stoul (pdf.substr (xref + 5 + 4 + 20, 10));
    EXPECT_EQ (pdf.compare (firstObject, 7, "1 0 obj"), 0);

    const auto gp5 = download (id, "gp5");
    // The 24 characters of the version text start at byte 1; byte 0 is left out of the comparison.
    EXPECT_EQ (gp5.substr (1, 24), "FICHIER GUITAR PRO v5.00");
    EXPECT_GT (gp5.size(), 200u);
}

TEST_F (LocalhubConversions, AFullBandRunWritesSeveralNamedTracks)
{
    const auto id = create (R"({"app_name": "bandzeph", "title": "Band", "isInstrumentsExtracted": true})");
    ASSERT_EQ (upload (id, melody ({60, 64, 67})), 200);
    ASSERT_EQ (triggerStatus (id), 200);

    juce::StringArray names;
    // The names are indexed like the tracks, so names[1] belongs to tracks[1]. Index 0 is the
    // tempo track, which makes four tracks for three instruments.
    const auto tracks = readMidiNotes (download (id, "midiNonQuantified"), &names);
    ASSERT_EQ (tracks.size(), 4u);
    EXPECT_EQ (names[1], "Lead");
    EXPECT_EQ (names[2], "Bass");
    EXPECT_EQ (names[3], "Drums");
    EXPECT_EQ (pitchesOf (tracks[1]), (std::vector<int>{60, 64, 67}));
    // The bass and drum parts are checked by count alone: one note for each of the three melody
    // notes.
    EXPECT_EQ (tracks[2].size(), 3u);
    EXPECT_EQ (tracks[3].size(), 3u);
}

TEST_F (LocalhubConversions, AFreePreviewCoversOnlyTheFirstThirtySeconds)
{
    // 35 s of alternating notes, one per second (0.9 s tone, 0.1 s rest).
    std::vector<std::pair<double, double>> parts;

    // Two alternating pitches keep neighbouring notes distinct, and one note per second makes the
    // number of notes equal to the seconds covered.
    for (int i = 0; i < 35; ++i)
    {
        parts.emplace_back (hzOf (i % 2 == 0 ? 60 : 64), 0.9);
        parts.emplace_back (0.0, 0.1);
    }

    const auto audio = writeToneWav (folder.getChildFile ("long.wav"), parts);
    const auto id = create (
        R"({"app_name": "pianozeph", "title": "Long", "isFree": true, "isMusicCut": true, "startTime": 0, "endTime": 30})");
    EXPECT_EQ ((int) get ("/api/desktop/entitlement")["credits"], 100); // previews are free

    ASSERT_EQ (upload (id, audio), 200);
    ASSERT_EQ (triggerStatus (id), 200);

    const auto notes = readMidiNotes (download (id, "midiNonQuantified"))[1];
    // Notes start at 0, 1, ... 29 s inside the preview, which makes 30. The lower bound allows for
    // one lost at the cut.
    EXPECT_GE (notes.size(), 29u);
    EXPECT_LE (notes.size(), 30u);

    for (const auto& n : notes)
        EXPECT_LT (n.start, 30.0);

    // The full transcription of the preview needs no new upload and covers the whole audio.
    const auto full =
        post ("/api/conversion/" + id.toStdString() + "/reconvert-full", "{}")["conversion"]["id"].toString();
    ASSERT_TRUE (full.isNotEmpty());
    // Unlocking makes a new conversion and leaves the preview's id alone. The credit is taken at
    // this call, before the new run is triggered.
    EXPECT_NE (full, id);
    EXPECT_EQ ((int) get ("/api/desktop/entitlement")["credits"], 99);
    ASSERT_EQ (triggerStatus (full), 200);
    // All 35 notes appear although only the preview's audio was ever uploaded, so the hub must
    // have kept the whole file and not just its first 30 s.
    EXPECT_EQ (readMidiNotes (download (full, "midiNonQuantified"))[1].size(), 35u);
}

TEST_F (LocalhubConversions, FullRunsAreRefusedForCreditsAndAPreviewWithoutAudioCannotBeUnlocked)
{
    token = hub.tokenFor ("bob@example.com"); // no credits; plan covers the piano only

    // A preview is allowed even though bob has no credits and his plan does not cover this app.
    const auto preview = create (R"({"app_name": "guitarzeph", "title": "p", "isFree": true})");
    ASSERT_EQ (upload (preview, melody ({64})), 200);

    // Both reasons for refusal apply here, no credits and an uncovered app, and the answer names
    // the credits. Once he has credits, the same request names the plan instead.
    EXPECT_EQ (
        post ("/api/conversion-app-create", R"({"app_name": "guitarzeph", "title": "t"})", 402)["code"].toString(),
        "INSUFFICIENT_CREDITS");
    hub.setAccountFields ("bob@example.com", R"({"credits": 2})");
    EXPECT_EQ (
        post ("/api/conversion-app-create", R"({"app_name": "guitarzeph", "title": "t"})", 402)["code"].toString(),
        "PLAN_NOT_COVERING_APP");
    EXPECT_EQ (post ("/api/conversion/" + preview.toStdString() + "/reconvert-full", "{}", 402)["code"].toString(),
               "PLAN_NOT_COVERING_APP");
    EXPECT_TRUE (create (R"({"app_name": "pianozeph", "title": "t"})").isNotEmpty());
    // Only the covered piano run was charged, 2 - 1 = 1; the refused requests cost nothing.
    EXPECT_EQ ((int) get ("/api/desktop/entitlement")["credits"], 1);

    // An app name the hub does not know is a bad request, not a matter of credits or plan.
    post ("/api/conversion-app-create", R"({"app_name": "kazoozeph", "title": "t"})", 400);

    hub.setAccountFields ("bob@example.com", R"({"offerCredits": 1})");
    // Dropping the audio comes last because the earlier refusal was checked on a preview that
    // still had it. The same reconvert call that answered 402 now answers 422.
    hub.control ("POST", "/__localhub/conversions/" + preview + "/drop-audio");
    EXPECT_EQ (post ("/api/conversion/" + preview.toStdString() + "/reconvert-full", "{}", 422)["code"].toString(),
               "AUDIO_EXPIRED");
}

TEST_F (LocalhubConversions, TheTriggerAnswers202OnlyForAFileRunWhoseAudioNeverArrived)
{
    const auto fileRun = create (R"({"app_name": "pianozeph", "title": "f"})");
    // An early trigger does no lasting harm: the same run answers 200 once its audio has arrived.
    EXPECT_EQ (triggerStatus (fileRun), 202);
    EXPECT_EQ (upload (fileRun, melody ({62})), 200);
    EXPECT_EQ (triggerStatus (fileRun), 200);

    // A YouTube run is fetched by the service: never 202, even without the fetch request.
    const auto tubeRun =
        create (R"({"app_name": "pianozeph", "title": "y", "youtubeUrl": "https://youtu.be/lhShortTune"})");
    EXPECT_EQ (triggerStatus (tubeRun), 200);
    // The run completes although convert-yt-to-mp3 was not called for it.
    EXPECT_EQ (get ("/api/conversion/" + tubeRun.toStdString())["conversion"]["status"].toString(), "completed");

    // A re-converted preview whose audio has meanwhile gone fails instead.
    const auto preview = create (R"({"app_name": "pianozeph", "title": "p", "isFree": true})");
    ASSERT_EQ (upload (preview, melody ({65})), 200);
    const auto full =
        post ("/api/conversion/" + preview.toStdString() + "/reconvert-full", "{}")["conversion"]["id"].toString();
    // The audio is dropped for the new run's id, after the reconversion was accepted; dropping it
    // earlier would have the reconvert call itself refused.
    hub.control ("POST", "/__localhub/conversions/" + full + "/drop-audio");
    // The trigger still answers 200, so the failure shows only in the conversion's status.
    EXPECT_EQ (triggerStatus (full), 200);
    EXPECT_EQ (get ("/api/conversion/" + full.toStdString())["conversion"]["status"].toString(), "failed");
}

TEST_F (LocalhubConversions, ArrangementUpdateAndHistory)
{
    const auto first = create (R"({"app_name": "guitarzeph", "title": "One", "guitarType": "acoustic"})");
    const auto second = create (R"({"app_name": "pianozeph", "title": "Two", "isFree": true})");
    put ("/api/conversion-update",
         R"({"id": ")" + second + R"(", "isArranged": true, "arrangedDifficulty": "simplified"})");
    // Only the first conversion is uploaded and transcribed, so the list below holds one finished
    // and one unfinished entry.
    EXPECT_EQ (upload (first, melody ({60})), 200);
    EXPECT_EQ (triggerStatus (first), 200);

    const auto adaId = hub.control ("GET", "/__localhub/accounts").json()["accounts"][0]["id"].toString();
    const auto list = get ("/api/user-conversions?userId=" + adaId.toStdString())["conversions"];
    ASSERT_EQ (list.size(), 2);
    // The history runs from oldest to newest.
    EXPECT_EQ (list[0]["id"].toString(), first);
    EXPECT_TRUE (list[0]["keyObject"].toString().isNotEmpty());
    // For a conversion that was not transcribed the key is absent altogether, not present and
    // empty.
    EXPECT_FALSE (list[1].hasProperty ("keyObject"));
    EXPECT_TRUE ((bool) list[1]["isArranged"]);
    EXPECT_TRUE ((bool) list[1]["isFree"]);

    for (int i = 0; i < 2; ++i)
    {
        const auto created = list[i]["createdAt"].toString();
        // A date of 10 characters, "T", a time of 12 with milliseconds and "Z" add up to 24.
        EXPECT_EQ (created.length(), 24) << created;
        EXPECT_TRUE (created.matchesWildcard ("????"
                                              "-??"
                                              "-??T??:??:??.???Z",
                                              false))
            << created;
        // A minute of slack covers a slow run, yet still catches local time written as if it were
        // UTC in a zone that is hours away.
        EXPECT_NEAR ((double) juce::Time::fromISO8601 (created).toMilliseconds(),
                     (double) juce::Time::currentTimeMillis(), 60000.0);
    }

    // The added "x" makes it an id other than the token's own. A refusal has no list, and the size
    // of a value that is not an array is 0.
    EXPECT_EQ (get ("/api/user-conversions?userId=" + adaId.toStdString() + "x", 403).size(), 0);
    put ("/api/conversion-update", R"({"id": "nope", "isArranged": true})", 404);
}

TEST_F (LocalhubConversions, YoutubeTableAnswersFoundUnknownAndPrivate)
{
    const auto info = get ("/api/youtube-video-info?videoId=lhMelody001");
    EXPECT_TRUE ((bool) info["found"]);
    EXPECT_EQ (info["videoInfo"]["title"].toString(), "Localhub Melody");
    EXPECT_EQ ((int) info["videoInfo"]["duration"], 40);
    // An unknown video is an ordinary answer with status 200 and found set to false; the same goes
    // for a missing id.
    EXPECT_FALSE ((bool) get ("/api/youtube-video-info?videoId=zzzzzzzzzzz")["found"]);
    EXPECT_FALSE ((bool) get ("/api/youtube-video-info?videoId")["found"]);

    // Creates a conversion for the link first, because the fetch request has to name one, then
    // returns the fetch's answer for the given status.
    const auto fetch = [&] (const juce::String& link, int status)
    {
        const auto id = create (R"({"app_name": "pianozeph", "title": "t", "youtubeUrl": ")" + link + "\"}");
        return post ("/api/convert-yt-to-mp3",
                     "{\"ytUrl\":\"" + link + "\",\"fileName\":\"" + id +
                         ".mp3\",\"isFree\":false,\"conversionId\":\"" + id + "\"}",
                     status);
    };

    // The three calls also cover three link forms: a watch page with an extra parameter, a short
    // link and a shorts link. Refusals carry a `text`.
    EXPECT_TRUE (fetch ("https://www.youtube.com/watch?v=lhShortTune&t=3", 200)["jobId"].toString().isNotEmpty());
    EXPECT_TRUE (fetch ("https://youtu.be/zzzzzzzzzzz", 404)["text"].toString().isNotEmpty());
    EXPECT_TRUE (fetch ("https://youtube.com/shorts/lhPrivate01", 403)["text"].toString().isNotEmpty());

    const auto id = create (R"({"app_name": "pianozeph", "title": "t", "youtubeUrl": "https://youtu.be/lhShortTune"})");
    post ("/api/convert-yt-to-mp3", "{\"ytUrl\":\"https://youtu.be/lhShortTune\",\"fileName\":\"" + id +
                                        ".mp3\",\"isFree\":true,\"conversionId\":\"" + id + "\"}");
    ASSERT_EQ (triggerStatus (id), 200);
    // Nothing was uploaded here, so these pitches come from the audio the hub itself supplies for
    // the video.
    EXPECT_EQ (pitchesOf (readMidiNotes (download (id, "midiNonQuantified"))[1]), (std::vector<int>{67, 64, 60, 72}));
}

TEST_F (LocalhubConversions, StorageUrlsNeedTheirSignatureAndNoBearerToken)
{
    const auto id = create (R"({"app_name": "pianozeph", "title": "s"})");
    const auto url =
        get ("/api/upload-signed-url?where=audio&fileName=" + id.toStdString() + ".wav")["signedUrl"].toString();
    const auto [base, target] = splitUrl (url);
    auto storage = clientFor (base);

    auto badSignature = target;
    // The signature ends the URL. Swapping its last character for "1" if it is "0", and for "0"
    // otherwise, always gives a different one.
    badSignature.back() = badSignature.back() == '0' ? '1' : '0';
    EXPECT_EQ (storage.Put (badSignature.c_str(), "abc", "application/octet-stream")->status, 403);
    // The signature also covers the path, so it cannot be carried over to another file name. The
    // temporary string lives until the end of the full expression, which keeps the raw pointer
    // valid during the request.
    EXPECT_EQ (
        storage
            .Put (juce::String (target).replace ("/audio/", "/audio/x").toRawUTF8(), "abc", "application/octet-stream")
            ->status,
        403);
    EXPECT_EQ (storage.Put (target.c_str(), bearer (token), "abc", "application/octet-stream")->status, 400);
    EXPECT_EQ (storage.Get (target.c_str())->status, 403); // signed for PUT only

    // A negative lifetime makes new URLs expire a second before they are issued, so the test need
    // not wait.
    hub.control ("POST", "/__localhub/settings", R"({"signedUrlTtlMs": -1000})");
    const auto expired =
        splitUrl (
            get ("/api/upload-signed-url?where=audio&fileName=" + id.toStdString() + ".wav")["signedUrl"].toString())
            .second;
    const auto refused = storage.Put (expired.c_str(), "abc", "application/octet-stream");
    EXPECT_EQ (refused->status, 403);
    EXPECT_EQ (json (refused)["code"].toString(), "EXPIRED");

    // The first URL still works: its expiry was fixed when it was signed, and the refused attempts
    // did not use it up.
    EXPECT_EQ (storage.Put (target.c_str(), "abc", "application/octet-stream")->status, 200);

    // The name decodes to "../x.wav", which would lead out of the audio folder, and is rejected as
    // malformed. The next name is well formed but belongs to no conversion, hence 404.
    get ("/api/upload-signed-url?where=audio&fileName=..%2Fx.wav", 400);
    get ("/api/upload-signed-url?where=audio&fileName=cnv999999.wav", 404);
    get ("/api/upload-signed-url?where=video&fileName=" + id.toStdString() + ".wav", 400);
}

TEST_F (LocalhubConversions, UploadsAcceptExpectContinueAtOnce)
{
    const auto id = create (R"({"app_name": "pianozeph", "title": "e"})");
    const auto url = get ("/api/upload-signed-url?where=audio&fileName=" + id.toStdString())["signedUrl"].toString();
    const auto target = splitUrl (url).second;
    const auto port = portOf (hub.storageUrl());

    // A raw socket lets the test hold the body back and see the interim answer as a message of its
    // own.
    juce::StreamingSocket socket;
    ASSERT_TRUE (socket.connect ("127.0.0.1", port, 5000));
    // The announced length of 5 matches the "hello" sent later; a mismatch would leave the server
    // waiting for more or cut the body short.
    const std::string head =
        "PUT " + target +
        " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 5\r\nExpect: 100-continue\r\nConnection: close\r\n\r\n";
    socket.write (head.data(), (int) head.size());

    // The interim answer comes without the body having been sent.
    std::string interim;
    // One deadline of 10 s covers both loops. Waiting in steps of 50 ms lets them check it
    // regularly, so a silent server fails the test instead of hanging it.
    const auto deadline = juce::Time::getMillisecondCounter() + 10000;

    while (interim.find ("\r\n\r\n") == std::string::npos && juce::Time::getMillisecondCounter() < deadline)
    {
        if (socket.waitUntilReady (true, 50) == 1)
        {
            char buffer[256];
            // The last argument makes read return what has arrived instead of waiting for a full
            // buffer.
            const auto n = socket.read (buffer, sizeof (buffer), false);

            if (n <= 0)
                break;

            interim.append (buffer, (size_t) n);
        }
    }

    EXPECT_EQ (interim.rfind ("HTTP/1.1 100", 0), 0u) << interim;
    // The body goes out only after the interim answer was read.
    socket.write ("hello", 5);

    std::string rest;

    while (juce::Time::getMillisecondCounter() < deadline && rest.find ("\r\n\r\n") == std::string::npos)
    {
        // Returns 1 when data can be read, 0 on a timeout and a negative value on an error; only
        // the error ends the loop early.
        const auto ready = socket.waitUntilReady (true, 50);

        if (ready < 0)
            break;

        if (ready == 0)
            continue; // the answer may take a while on a loaded machine

        char buffer[256];
        const auto n = socket.read (buffer, sizeof (buffer), false);

        if (n <= 0)
            break;

        rest.append (buffer, (size_t) n);
    }

    // Searching the joined text makes it irrelevant which of the two loops read the final status
    // line.
    EXPECT_NE ((interim + rest).find ("HTTP/1.1 200"), std::string::npos) << interim << rest;
}

TEST_F (LocalhubConversions, UploadsGoToDiskWholeWhileOtherBodiesOverTheLimitAreRefused)
{
    const auto id = create (R"({"app_name": "pianozeph", "title": "big"})");
    // The file name has no extension here, so the stored file is later looked up by the bare id.
    const auto url = get ("/api/upload-signed-url?where=audio&fileName=" + id.toStdString())["signedUrl"].toString();

    // One byte over what localhub keeps in memory.
    const juce::int64 length = (juce::int64) 512 * 1024 * 1024 + 1;

    struct Case
    {
        const char* name;
        juce::String baseUrl;
        std::string target;
        const char* expected;
    };

    // The same body size goes to both servers: storage has to take it, while the hub has to refuse
    // it as too large.
    const Case cases[]{
        {"upload to storage", hub.storageUrl(), splitUrl (url).second, "HTTP/1.1 200"},
        {"body to the hub", hub.hubUrl(), "/api/conversion-app-create", "HTTP/1.1 413"},
    };

    for (const auto& c : cases)
    {
        juce::StreamingSocket socket;
        ASSERT_TRUE (socket.connect ("127.0.0.1", portOf (c.baseUrl), 5000)) << c.name;

        const auto verb = c.baseUrl == hub.storageUrl() ? "PUT " : "POST ";
        const std::string head = verb + c.target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: "
                                 + std::to_string (length) + "\r\nConnection: close\r\n\r\n";
        socket.write (head.data(), (int) head.size());

        // One block of 1 MiB is sent again and again, so the test does not hold the whole body in
        // memory. The body makes 512 such blocks and a final single byte.
        std::vector<char> zeros (1 << 20, 0);

        for (juce::int64 sent = 0; sent < length;)
        {
            const auto n = (int) std::min<juce::int64> ((juce::int64) zeros.size(), length - sent);
            // A write may take fewer bytes than offered, so progress is counted by what was
            // written and not by the block size.
            const auto written = socket.write (zeros.data(), n);

            if (written <= 0)
                break; // the server may answer and close before the whole body is sent

            sent += written;
        }

        std::string answer;
        const auto deadline = juce::Time::getMillisecondCounter() + 20000;

        // The first line is enough, since only the status is compared.
        while (juce::Time::getMillisecondCounter() < deadline && answer.find ("\r\n") == std::string::npos)
        {
            const auto ready = socket.waitUntilReady (true, 50);

            if (ready < 0)
                break;

            if (ready == 0)
                continue;

            char buffer[256];
            const auto n = socket.read (buffer, sizeof (buffer), false);

            if (n <= 0)
                break;

            answer.append (buffer, (size_t) n);
        }

        EXPECT_EQ (answer.rfind (c.expected, 0), 0u) << c.name << ": " << answer;
    }

    // Stored whole, and nothing left of its spooling.
    EXPECT_EQ (hub.dataFolder().getChildFile ("storage/audio").getChildFile (id).getSize(), length);
    // Counts the files directly inside the folder; one left behind would mean that an upload was
    // copied rather than moved, or not cleaned up.
    EXPECT_EQ (hub.dataFolder().getChildFile ("storage/.incoming").getNumberOfChildFiles (juce::File::findFiles), 0);
}

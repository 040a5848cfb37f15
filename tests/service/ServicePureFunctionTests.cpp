/*
 * Checks the parts of the service layer that turn text or bytes into an answer without needing a
 * server: version strings, video links and ids, error codes, conversion ids, tokens, the
 * conversion history, page addresses, MIDI data and file names. Most tests walk a table of inputs
 * and expected results and print the input when a case fails. The account id test does build an
 * ApiClient, but it only hands it tokens and reads the id back. Its tokens come from two helpers
 * that encode a JSON payload the way accountId has to decode it.
 */
#include "service/ApiClient.h"
#include "service/ConversionHistory.h"
#include "service/TempLayout.h"
#include "service/UrlLauncher.h"
#include "service/VersionCompare.h"
#include "service/YoutubeLinks.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
juce::String utf8 (const char* text) { return juce::String (juce::CharPointer_UTF8 (text)); }

// base64url without padding, as tokens carry their payload.
juce::String base64Url (const juce::String& text)
{
    // The encoder works on bytes, so it gets the UTF-8 byte count. The character count would cut
    // off text with accented letters.
    auto encoded = juce::Base64::toBase64 (text.toRawUTF8(), text.getNumBytesAsUTF8());
    // Three edits turn standard base64 into base64url: "+" becomes "-", "/" becomes "_", and the
    // "=" at the end goes. A reader has to undo all three.
    return encoded.replaceCharacter ('+', '-').replaceCharacter ('/', '_').trimCharactersAtEnd ("=");
}

// The payload is the middle of three parts joined by dots. The last part is the plain text "sig"
// and signs nothing, so these tokens work here because accountId reads the payload alone.
juce::String tokenWithPayload (const juce::String& json) { return "eyJhbGciOiJIUzI1NiJ9." + base64Url (json) + ".sig"; }
} // namespace

TEST (VersionCompare, IsVersionString)
{
    // One "v" or "V" may come first and outer spaces are ignored. After that, each part between
    // dots must be digits and must not be empty, which rules out "1..2", "1." and ".1".
    const std::vector<std::pair<juce::String, bool>> cases{
        {"1.2.3", true},     {"v1.2.3", true}, {"V2", true},    {" 1.0 ", true}, {"", false},
        {"v", false},        {"vv1", false},   {"1..2", false}, {"1.", false},   {".1", false},
        {"1.2-beta", false}, {"+1", false},    {"1,2", false},
    };

    for (const auto& [text, expected] : cases)
        EXPECT_EQ (qv::isVersionString (text), expected) << "'" << text << "'";
}

TEST (VersionCompare, CompareVersions)
{
    // The comparison is more lenient than isVersionString. Parts compare as numbers, so 1.10 is
    // above 1.9; a missing part counts as 0, so 1.2 equals 1.2.0; "2beta" counts as 2 and "x" as
    // 0. The twenty nines don't fit in 64 bits, yet must still rank above 1 instead of wrapping
    // round.
    const std::vector<std::tuple<juce::String, juce::String, int>> cases{
        {"1.2", "1.2.0", 0},    {"v1.10", "1.9", 1},
        {"0.26.2", "0.27", -1}, {"2beta", "2", 0},
        {"1.2.x", "1.2", 0},    {"", "0", 0},
        {"V3", "3", 0},         {"-1", "0", -1},
        {"0.27", "0.26.2", 1},  {"99999999999999999999", "1", 1},
    };

    for (const auto& [a, b, expected] : cases)
        EXPECT_EQ (qv::compareVersions (a, b), expected) << "'" << a << "' vs '" << b << "'";
}

TEST (YoutubeLinks, VideoIdFromLinks)
{
    const juce::String id ("dQw4w9WgXcQ");

    // The host matches in any letter case, but the path doesn't: "/Watch" gives nothing. The first
    // "v" decides, so a bad one isn't made up for by a good one after it. A fragment stuck to the
    // id spoils it, and so does a second address inside a parameter, even when the first id is
    // well formed.
    const std::vector<std::pair<juce::String, juce::String>> cases{
        {"https://www.youtube.com/watch?v=" + id, id},
        {"www.youtube.com/watch?feature=share&v=" + id + "&t=10", id},
        {"HTTPS://M.YOUTUBE.COM/watch?v=" + id, id},
        {"https://youtu.be/" + id + "?si=abc", id},
        {"youtu.be/" + id + "/", id},
        {"https://music.youtube.com/watch?v=" + id + "&list=x", id},
        {"https://youtube.com/shorts/" + id + "?feature=share", id},
        {"https://www.youtube.com/embed/" + id + "/", id},
        {"https://user:pw@youtube.com:443/live/" + id, id},
        {"  https://www.youtube.com/v/" + id + "  ", id},
        {"ftp://youtube.com/watch?v=" + id, ""},
        {"https://www.youtube.com/Watch?v=" + id, ""},
        {"https://www.example.com/embed/" + id, ""},
        {"https://youtube.com.example.com/embed/" + id, ""},
        {"https://www.youtube.com/watch?v=" + id + "#t=30", ""},
        {"https://www.youtube.com/watch?v=bad&v=" + id, ""},
        {"youtube.com/watch?v=" + id + "&next=https://youtu.be/" + id, ""},
        {"https://www.youtube.com/watch?list=x", ""},
        {"https://www.youtube.com/channel/" + id, ""},
        {"", ""},
        {"   ", ""},
    };

    for (const auto& [link, expected] : cases)
        EXPECT_EQ (qv::youtubeVideoId (link), expected) << link;
}

TEST (YoutubeLinks, ValidIds)
{
    EXPECT_TRUE (qv::isValidYoutubeId ("dQw4w9WgXcQ"));
    // Besides letters and digits, "-" and "_" belong to the alphabet of an id.
    EXPECT_TRUE (qv::isValidYoutubeId ("a-b_c-d_e-f"));

    // The first two miss the length of 11 by one in either direction. The others have 11
    // characters with one that isn't allowed; in the last it is a leading space, so ids are not
    // trimmed before the check.
    for (const auto* bad : {"dQw4w9WgXc", "dQw4w9WgXcQQ", "dQw4w9 gXcQ", "dQw4w9+gXcQ", "dQw4w9/gXcQ", " dQw4w9WgXc"})
        EXPECT_FALSE (qv::isValidYoutubeId (bad)) << bad;

    EXPECT_FALSE (qv::isValidYoutubeId (utf8 (u8"dQw4w9WgX\u00e9Q"))); // 11 characters, one not ASCII
}

TEST (ServiceClient, SlugSuffix)
{
    // 40 characters is the longest code that is shown. The table also tries 41, which gives no
    // suffix at all rather than a shortened one.
    const auto forty = juce::String::repeatedString ("A", 40);

    // "code" wins over "error", but an empty "code" counts as absent and lets "error" through. A
    // body that isn't JSON, or holds neither, gives an empty suffix, so the result can be appended
    // to a message without a check.
    const std::vector<std::pair<juce::String, juce::String>> cases{
        {R"({"code":"PLAN_NOT_COVERING_APP","error":"x"})", " (PLAN_NOT_COVERING_APP)"},
        {R"({"code":"","error":"not_found"})", " (not_found)"},
        {R"({"error":"not_found"})", " (not_found)"},
        {"{\"code\":\"" + forty + "\"}", " (" + forty + ")"},
        {"{\"code\":\"" + forty + "A\"}", ""},
        {"<html>oops</html>", ""},
        {"", ""},
        {"{}", ""},
    };

    for (const auto& [body, expected] : cases)
        EXPECT_EQ (qv::slugSuffix (body), expected) << body;

    // Characters, not bytes: forty accented letters still fit.
    const auto accented = juce::String::repeatedString (utf8 (u8"\u00e9"), 40);
    // Each of these letters takes two bytes in UTF-8, so the code is 80 bytes long. A limit
    // counted in bytes would drop it.
    EXPECT_EQ (qv::slugSuffix ("{\"code\":\"" + accented + "\"}"), " (" + accented + ")");
}

TEST (ServiceClient, ConversionIds)
{
    EXPECT_TRUE (qv::isValidConversionId ("c1"));
    EXPECT_TRUE (qv::isValidConversionId ("65f1a2b3-c4d5_E6"));
    // 128 characters is the upper limit; 129 is refused at the end of the test.
    EXPECT_TRUE (qv::isValidConversionId (juce::String::repeatedString ("a", 128)));

    // An id becomes part of request paths and the name of a folder, so characters that could end
    // or change a path are refused, even percent-encoded. The trailing line break shows that the
    // end of the text is checked as strictly as the rest.
    for (const auto* bad : {"", "../etc", "a/b", "a?b", "a#b", "a b", "a%2Fb", "a.b", "c1\n"})
        EXPECT_FALSE (qv::isValidConversionId (bad)) << bad;

    EXPECT_FALSE (qv::isValidConversionId (juce::String::repeatedString ("a", 129)));
}

TEST (ServiceClient, AccountIdFromToken)
{
    // Nothing is sent to this address. The account id comes from the token alone, and without a
    // token it is empty.
    qv::ApiClient client ("http://127.0.0.1:9");
    EXPECT_TRUE (client.accountId().isEmpty());

    client.setToken (tokenWithPayload (R"({"userId":"usr0001","exp":1})"));
    EXPECT_EQ (client.accountId(), "usr0001");

    // Payloads whose length needs one or two "=" of padding decode alike.
    client.setToken (tokenWithPayload (R"({"userId":"u2"})"));
    EXPECT_EQ (client.accountId(), "u2");
    client.setToken (tokenWithPayload (R"({"userId":"u33"})"));
    // This payload is 16 bytes, one more than a multiple of three, so two "=" were trimmed from
    // its encoding.
    EXPECT_EQ (client.accountId(), "u33");

    // A number gives its decimal text.
    client.setToken (tokenWithPayload (R"({"userId":4711})"));
    EXPECT_EQ (client.accountId(), "4711");

    // A token that names no user names nobody: never the account of the one before, or a
    // sign-in by someone else would count as the same account.
    for (const auto& token : {juce::String ("no-dots-at-all"), juce::String ("a.!!!not base64!!!.c"),
                              tokenWithPayload (R"({"sub":"x"})"), tokenWithPayload ("not json"),
                              juce::String ("x.e30.y")})
    {
        // Each bad token follows one that names a user. An empty id afterwards therefore shows
        // that the old one was cleared, not that none was ever set.
        client.setToken (tokenWithPayload (R"({"userId":4711})"));
        client.setToken (token);
        EXPECT_TRUE (client.accountId().isEmpty()) << token;
    }

    // The base64url alphabet ("-" and "_") is read.
    const auto payload = juce::String (R"({"userId":"~~~?>>>"})");
    // Guards the test itself: if the encoded payload held neither character, the check below would
    // pass without proving anything about them.
    ASSERT_TRUE (base64Url (payload).containsAnyOf ("-_"));
    client.setToken (tokenWithPayload (payload));
    EXPECT_EQ (client.accountId(), "~~~?>>>");

    client.setToken ({});
    EXPECT_TRUE (client.accountId().isEmpty());
}

TEST (ConversionHistory, ParsingAndOrder)
{
    const auto text = R"({"conversions":[
        {"id":"old","title":"Old","app_name":"pianozeph","createdAt":"2026-01-01T10:00:00Z","keyObject":"midi/old.mid"},
        {"id":"","_id":"under","title":"Underscore","createdAt":"2026-03-01T10:00:00Z","keyObject":null},
        {"title":"no id at all","createdAt":"2026-05-01T10:00:00Z"},
        {"id":"../../evil","createdAt":"2026-05-01T10:00:00Z"},
        {"id":"nodate1","isInstrumentsExtracted":true,"isArranged":true},
        {"id":"utc","createdAt":"2026-02-01T12:00:00Z","isArranged":true,"isFree":true},
        "not an object",
        {"id":"offset","createdAt":"2026-02-01T13:00:00+01:00"},
        {"id":"baddate","createdAt":"yesterday"},
        {"id":"nodate2"}
    ]})";

    // Seven of the ten entries survive. The one without an id, the one whose id isn't valid and
    // the bare string are skipped without spoiling the rest, and an empty "id" falls back to
    // "_id".
    const auto items = qv::parseUserConversions (text);

    juce::StringArray order;
    for (const auto& item : items)
        order.add (item.id);

    // Newest first; equal instants (two zones) and undated entries keep the service's order.
    EXPECT_EQ (order.joinIntoString (","), "under,utc,offset,old,nodate1,baddate,nodate2");

    // The indexes from here on are positions in the sorted order above, not in the JSON: items[3]
    // is "old", items[1] is "utc" and items[4] is "nodate1".
    const auto& old = items[3];
    EXPECT_EQ (old.title, "Old");
    EXPECT_EQ (old.appName, "pianozeph");
    EXPECT_TRUE (old.hasResult);
    EXPECT_EQ (old.kind, 0);
    EXPECT_EQ (old.createdAtMs, juce::Time::fromISO8601 ("2026-01-01T10:00:00Z").toMilliseconds());

    EXPECT_FALSE (items[0].hasResult); // null keyObject
    EXPECT_EQ (items[1].kind, 1);
    EXPECT_TRUE (items[1].isFree);
    // 13:00 at +01:00 is 12:00 UTC, the same instant as the entry before it. Comparing the texts
    // would have put "offset" first.
    EXPECT_EQ (items[1].createdAtMs, items[2].createdAtMs);
    EXPECT_EQ (items[4].kind, 2); // extraction wins over arrangement
    // A date that can't be read counts as 0, just like a missing one, which is why it sorts among
    // the undated entries at the end.
    EXPECT_EQ (items[5].createdAtMs, 0);

    EXPECT_TRUE (qv::parseUserConversions (R"({"conversions":{"id":"x"}})").empty());
    EXPECT_TRUE (qv::parseUserConversions ("<html>").empty());
    EXPECT_TRUE (qv::parseUserConversions ("[]").empty());
}

TEST (ConversionHistory, RowLabel)
{
    qv::ConversionHistoryItem item;
    // The label drops "zeph" wherever it occurs in lower case, so "zephzeph" leaves nothing and
    // "Zeph" stays whole. Kind 1 has no label outside the band row here; a kind outside the known
    // ones, such as 7, reads as "Solo".
    const std::vector<std::tuple<juce::String, int, juce::String>> cases{
        {"pianozeph", 0, "piano - Solo"},
        {"guitarzeph", 2, "guitar - Extraction"},
        {"bandzeph", 1, "band"}, // the band has no modes, whatever the service says
        {"zephzeph", 7, " - Solo"},
        {"Zeph", 0, "Zeph - Solo"},
    };

    for (const auto& [app, kind, expected] : cases)
    {
        item.appName = app;
        item.kind = kind;
        EXPECT_EQ (qv::historyRowLabel (item), expected);
    }
}

TEST (WebPageAddressTest, SignupAndUpgradePagesHangOffTheHub)
{
    EXPECT_EQ (qv::signupPageUrl ("https://hub.corvane.example"), "https://hub.corvane.example/auth/signup");

    for (const auto* campaign : { "account_menu", "upgrade_header", "out_of_credits" })
        EXPECT_EQ (qv::upgradePageUrl ("https://hub.corvane.example", campaign),
                   juce::String ("https://hub.corvane.example/promotional?utm_source=vst&utm_medium=plugin&utm_campaign=")
                       + campaign);

    // A campaign can never add parameters of its own.
    EXPECT_TRUE (qv::upgradePageUrl ("https://hub.corvane.example", "a&b=c").endsWith ("utm_campaign=a%26b%3Dc"));
}

// The part after the slash, "abcdefghijk", has the right length and alphabet for an id, so it is
// the broken bytes that must cause the refusal. The first two inputs stop inside a multi-byte
// sequence; the third opens with an overlong form of "/".
TEST (YoutubeLinks, MalformedTextFromTheClipboardGivesNoId)
{
    // A truncated sequence at the end: JUCE's string functions read past the terminator.
    for (const auto* bytes : { "https://youtu.be/\xe6\x97", "youtu.be/abcdefghijk\xf0", "\xc0\xafyoutu.be/abcdefghijk" })
        EXPECT_TRUE (qv::youtubeVideoId (juce::String::fromUTF8 (bytes, (int) std::strlen (bytes))).isEmpty()) << bytes;
}

TEST (ServiceClient, MidiPayloadCheck)
{
    const auto bytes = [] (const char* hex)
    {
        juce::MemoryBlock block;
        block.loadFromHexString (hex);
        return block;
    };

    // SMPTE timing with 0 ticks per frame: every event time becomes infinite or NaN.
    EXPECT_FALSE (qv::isCompleteMidiFile (bytes ("4d546864000000060000000194004d54726b0000000c00903c4010803c0000ff2f00")));
    // The same with 25 frames of 40 ticks, and with 480 ticks per quarter note.
    EXPECT_TRUE (qv::isCompleteMidiFile (bytes ("4d54686400000006000000019828" "4d54726b0000000c00903c4010803c0000ff2f00")));
    // The header ends in 01e0, which is 480. The track announces 0c, 12 bytes, and 12 follow. In
    // the cut-off case below the same 12 are announced but only 4 are there.
    EXPECT_TRUE (qv::isCompleteMidiFile (bytes ("4d546864000000060000000101e0" "4d54726b0000000c00903c4010803c0000ff2f00")));
    // A track announced but cut off.
    EXPECT_FALSE (qv::isCompleteMidiFile (bytes ("4d546864000000060000000101e0" "4d54726b0000000c00903c40")));
}

TEST (TempLayoutNames, FitTheFileSystemAndKeepTheEmptyTitleForms)
{
    // The title alone would fit in 255 bytes, but "-trumpet.mid" adds 12 and makes 258, and
    // "-trumpet-quantized.mid" adds 22 and makes 268. Both names therefore have to shorten the
    // title.
    const auto longTitle = juce::String::repeatedString (utf8 (u8"\u97f3"), 82); // 246 bytes

    for (const auto& name : { qv::TempLayout::resultMidiName (longTitle, "trumpetzeph"),
                              qv::TempLayout::quantizedMidiName (longTitle, "trumpetzeph") })
    {
        EXPECT_LE (name.getNumBytesAsUTF8(), 255u) << name;
        // The name must still begin with whole characters of the title. A cut in the middle of
        // one, or a fallback name, would not do.
        EXPECT_TRUE (name.startsWith (utf8 (u8"\u97f3\u97f3"))) << name;
    }

    // Characters a file name can't hold are dropped, not replaced. If nothing is left, the raw
    // name simply starts with "-", while the quantized name puts "transcription" in the title's
    // place.
    EXPECT_EQ (qv::TempLayout::resultMidiName ("Scale: C/E?", "pianozeph"), "Scale CE-piano.mid");
    EXPECT_EQ (qv::TempLayout::resultMidiName (" ./. ", "pianozeph"), "-piano.mid");
    EXPECT_EQ (qv::TempLayout::quantizedMidiName ("", "pianozeph"), "transcription-piano-quantized.mid");
    EXPECT_EQ (qv::TempLayout::quantizedMidiName ("?", "pianozeph"), "transcription-piano-quantized.mid");
}

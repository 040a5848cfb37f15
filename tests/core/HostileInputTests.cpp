// Outside bytes at the core's boundaries: JSON text, UTF-8 text, numbers and file names.

#include "core/AppConfig.h"
#include "core/ConversionOptions.h"
#include "core/FileNames.h"
#include "core/SafeJson.h"
#include "core/Utf8Text.h"
#include "plugin/PluginProcessor.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

namespace
{
// The length comes from strlen, so a literal ends at its first zero byte. The tests use this for
// malformed bytes, such as a lead byte with nothing after it.
juce::String raw (const char* bytes) { return juce::String::fromUTF8 (bytes, (int) std::strlen (bytes)); }

juce::String repeated (const char* text, int times) { return juce::String::repeatedString (text, times); }

// Checks the bytes a String actually holds, up to its terminating zero, so a result is judged by
// its encoding and not by how it compares or prints.
bool isValidText (const juce::String& text)
{
    return qv::isValidUtf8 (text.toRawUTF8(), std::strlen (text.toRawUTF8()));
}
} // namespace

TEST (SafeJson, ValidDocumentsParseAsTheFrameworkParsesThem)
{
    // Inputs that a strict guard might wrongly refuse. The long runs of zeros have more digits
    // than an int64 can hold, yet their values are only 12. The brackets inside the quoted string
    // must not count as nesting.
    const char* documents[] = {
        R"({"a":1,"b":[true,false,null],"c":{"d":"e\u00e9\n"}})",
        R"([1.5, -2, -0.25e-3, 9223372036854775807, -9223372036854775807, 2147483648])",
        R"({"n": 1e308, "m": 1E-5, "z": 000000000000000000000012, "x": 1e000000000000000012})",
        R"({"key": 'single quoted', "s": "[[[[ not nesting {{{{"})",
        "[- 5]", // JUCE reads a blank between the sign and the digits
        "{}  trailing text is ignored",
    };

    for (const auto* document : documents)
    {
        // The framework must accept the document first. Otherwise two failed parses, both void,
        // would compare as equal.
        juce::var expected;
        ASSERT_TRUE (juce::JSON::parse (juce::String::fromUTF8 (document), expected).wasOk()) << document;
        const auto parsed = qv::parseJson (juce::String::fromUTF8 (document));
        // Each parse makes its own objects and juce::var compares objects by pointer, so the
        // single-line text of both results is compared instead.
        EXPECT_EQ (juce::JSON::toString (parsed, true), juce::JSON::toString (expected, true)) << document;
    }

    // Checks the exact integer. A detour through double would round it up to 2^63, which no longer
    // fits.
    EXPECT_EQ ((juce::int64) qv::parseJson ("[9223372036854775807]")[0], std::numeric_limits<juce::int64>::max());
}

TEST (SafeJson, RefusesWhatTheFrameworkCannotTakeSafely)
{
    // Opens and closes the same number of arrays, so depth is the only possible ground for
    // refusal.
    const auto nested = [] (int depth) { return repeated ("[", depth) + repeated ("]", depth); };

    // The limit is inclusive: maxJsonDepth levels parse, one more gives a void result.
    EXPECT_TRUE (qv::parseJson (nested (qv::maxJsonDepth)).isArray());
    EXPECT_TRUE (qv::parseJson (nested (qv::maxJsonDepth + 1)).isVoid());
    EXPECT_TRUE (qv::parseJson (repeated ("[", 14000)).isVoid()); // overflowed the stack
    // Nested objects count towards the depth as well as arrays.
    EXPECT_TRUE (qv::parseJson (repeated ("{\"a\":", 20000)).isVoid());

    // Numbers outside what the reader can hold, then minus signs with no digit after them. None
    // has a member that could be dropped on its own, except the bare minus, which is not a number
    // at all.
    const char* refused[] = {
        "[9223372036854775808]",     // one past int64: signed overflow while reading digits
        "[-12345678901234567890]",
        "[12345678901234567890.5]",  // the integer part is read as an int64 first
        "[1e2147483648]",            // the exponent overflows an int
        "[1.5e-99999999999]",
        "[-",                        // read past the end of the text
        "[- ",
        "{\"a\":-}",
        "[-x]",
    };

    for (const auto* text : refused)
        EXPECT_TRUE (qv::parseJson (text).isVoid()) << text;

    // Malformed UTF-8 inside a string value: JUCE's reader walks past the end of it.
    EXPECT_TRUE (qv::parseJson (raw ("{\"a\":\"\xe0\xa0")).isVoid());
    // Here the string and the array are properly closed, so only the overlong blank can cause the
    // refusal.
    EXPECT_TRUE (qv::parseJson (raw ("[\"\xc0\xa0\"]")).isVoid());
}

TEST (SafeJson, AMemberJuceCannotHoldIsLeftOutAlone)
{
    // "kept" is the document that must remain once the members with oversized numbers are gone.
    struct Case { const char* text; const char* kept; };

    // 18446744073709551615 is 2^64 - 1, above the int64 maximum, so "big" disappears together with
    // its comma and "a" and "c" stay. The same must work for a first member, for the last ones and
    // inside nested objects. Digits within quotes, single or double, are text and stay.
    const Case cases[] = {
        { R"({"a":1,"big":18446744073709551615,"c":"x"})", R"({"a":1,"c":"x"})" },
        { R"({"o":{"n":- 99999999999999999999,"k":[true]},"e":1.5e99999999999,"f":99999999999999999999.5})", R"({"o":{"k":[true]}})" },
        { R"({"list":[{"id":"a","size":12345678901234567890},{"id":"b","size":3}]})", R"({"list":[{"id":"a"},{"id":"b","size":3}]})" },
        { R"({"s":"99999999999999999999","t":'1e99999999999'})", R"({"s":"99999999999999999999","t":"1e99999999999"})" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (juce::JSON::toString (qv::parseJson (c.text), true), juce::JSON::toString (juce::JSON::parse (c.kept), true)) << c.text;

    // Where the number is not a member's value, or its text is not JSON once it is gone, the
    // whole text is refused as before.
    const char* refused[] = {
        R"({"a":[1,18446744073709551615]})",
        R"({18446744073709551615:1})",
        R"({"a":18446744073709551615e})",
        R"({"a":18446744073709551615x})",
        R"({"a":18446744073709551615 "b":1})",
        R"({"a":18446744073709551615,"a":1})",
        R"({} 18446744073709551615)",
        R"({"a":-})",
    };

    // An array element is not dropped, as that would move the ones after it. A repeated key is
    // refused too, although {"a":1} would be left after the cut.
    for (const auto* text : refused)
        EXPECT_TRUE (qv::parseJson (text).isVoid()) << text;

    // Dropping a member does not excuse the rest of the text. What remains still has to pass the
    // nesting check here and the UTF-8 check in the next line.
    EXPECT_TRUE (qv::parseJson ("{\"a\":99999999999999999999,\"d\":" + repeated ("[", 200)).isVoid());
    EXPECT_TRUE (qv::parseJson (raw ("{\"a\":99999999999999999999,\"d\":\"\xc0\xa0\"}")).isVoid());
}

TEST (SafeJson, NumbersFromOutsideAreClampedBeforeConversion)
{
    // One input with the result expected from each conversion. Where a value has no number to
    // give, the expected result is the fallback, -1.
    struct Case { juce::var value; int asInt; juce::int64 asInt64; };
    constexpr auto intMax = std::numeric_limits<int>::max();
    constexpr auto intMin = std::numeric_limits<int>::min();
    constexpr auto bigMax = std::numeric_limits<juce::int64>::max();
    constexpr auto bigMin = std::numeric_limits<juce::int64>::min();

    // Fractions are cut towards zero, so -7.9 gives -7. 1e10 is too large for an int and is
    // clamped there, but fits an int64 unchanged. Infinity is clamped like a large number, while
    // NaN, void and an array give the fallback. An oversized negative string stops at -bigMax, one
    // above the int64 minimum that the double -1e300 reaches.
    const Case cases[] = {
        { 42, 42, 42 },
        { -7.9, -7, -7 },
        { 1e10, intMax, 10000000000 },
        { -1e10, intMin, -10000000000 },
        { 1e300, intMax, bigMax },
        { -1e300, intMin, bigMin },
        { (juce::int64) 1 << 40, intMax, (juce::int64) 1 << 40 },
        { std::numeric_limits<double>::infinity(), intMax, bigMax },
        { std::numeric_limits<double>::quiet_NaN(), -1, -1 },
        { "123abc", 123, 123 },
        { "-99999999999999999999999", intMin, -bigMax },
        { true, 1, 1 },
        { juce::var(), -1, -1 },
        { juce::var (juce::Array<juce::var>()), -1, -1 },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (qv::jsonToInt (c.value, -1), c.asInt) << c.value.toString();
        EXPECT_EQ (qv::jsonToInt64 (c.value, -1), c.asInt64) << c.value.toString();
    }
}

TEST (SafeJson, HostileSavedStateAndConfigFileGiveDefaults)
{
    // Declared before the processor, so it is destroyed after it.
    qvtest::TempHome home;
    QuavrelProcessor processor;

    // One state for each kind of damage: nesting that is too deep, a minus sign at the very end
    // and a UTF-8 sequence cut short. The last two name a valid app first, which must not be taken
    // over.
    const juce::String states[] = {
        repeated ("[", 14000),
        "{\"appName\":\"pianozeph\",\"x\":-",
        raw ("{\"appName\":\"pianozeph\",\"mode\":\"\xf0\x9f\""),
    };

    for (const auto& state : states)
    {
        // Set again on each pass to something other than the default, so "bandzeph" afterwards
        // proves a reset and not a state that was simply ignored.
        qv::ConversionOptions guitar;
        guitar.appName = "guitarzeph";
        processor.setOptions (guitar);
        processor.setStateInformation (state.toRawUTF8(), (int) std::strlen (state.toRawUTF8()));
        EXPECT_EQ (processor.getOptions().appName, "bandzeph");
    }

    // The folder has to exist before the file can be written into it.
    qv::AppConfig::configFile().getParentDirectory().createDirectory();
    qv::AppConfig::configFile().replaceWithText ("{\"termsAccepted\":true,\"x\":" + repeated ("[", 14000));
    // The accepted terms stand before the damage in the file, yet they must not count: a file that
    // can't be parsed as a whole contributes nothing.
    EXPECT_FALSE (qv::AppConfig::load().termsAccepted);
    EXPECT_EQ (qv::AppConfig::load().hubUrl, qv::AppConfig::defaultHubUrl());
}

TEST (Utf8Text, ValidationFollowsTheStandard)
{
    struct Case { const char* bytes; bool valid; };

    const Case cases[] = {
        { "plain ascii", true },
        { "\xc3\xa9t\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x8e\xb5", true },
        { "\xf4\x8f\xbf\xbf", true },   // U+10FFFF
        { "\x80", false },              // stray continuation byte
        { "\xc3", false },              // truncated
        { "\xe6\x97", false },
        { "\xc0\xa0", false },          // overlong blank
        { "\xc1\xbf", false },
        { "\xe0\x80\xaf", false },      // overlong "/"
        { "\xf0\x80\x80\xaf", false },
        { "\xed\xa0\x80", false },      // surrogate
        { "\xf4\x90\x80\x80", false },  // above U+10FFFF
        { "\xf8\x88\x80\x80\x80", false },
        { "\xff", false },
    };

    for (const auto& c : cases)
    {
        // The bytes are reported in hex, since malformed ones can't be printed as text.
        EXPECT_EQ (qv::isValidUtf8 (c.bytes, std::strlen (c.bytes)), c.valid) << juce::String::toHexString (c.bytes, (int) std::strlen (c.bytes));
        // Whatever goes in, the converted text must be valid UTF-8, including for the rows marked
        // invalid.
        EXPECT_TRUE (isValidText (qv::textFromUtf8 (c.bytes, std::strlen (c.bytes))));
    }

    // Each bad byte gets its own replacement character: \xc0 and \xa0 become two, and the "a" and
    // "z" around them survive.
    EXPECT_EQ (qv::textFromUtf8 ("a\xc0\xa0z", 4), juce::String::fromUTF8 (u8"a\ufffd\ufffdz"));
    // All 9 bytes are passed, but the text ends at the zero byte after "ok".
    EXPECT_EQ (qv::textFromUtf8 ("ok\0hidden", 9), "ok");
    EXPECT_EQ (qv::validatedText (raw ("x\xe6\x97")), juce::String::fromUTF8 (u8"x\ufffd\ufffd"));
}

TEST (Utf8Text, MalformedHubAddressFromTheEnvironmentIsIgnored)
{
    qvtest::TempHome home;
    const auto* previous = std::getenv ("QV_HUB_URL");
    // Copied before the first setenv, which may invalidate the pointer that getenv returned.
    const std::string saved = previous != nullptr ? previous : "";

    // A truncated sequence at the end: JUCE's string functions read past the terminator.
    for (const auto* value : { "http://localhost:1\xf0", "http://\xe0\xa0", "http://localhost/\xc0\xaf" })
    {
        ::setenv ("QV_HUB_URL", value, 1);
        EXPECT_EQ (qv::AppConfig::load().hubUrl, qv::AppConfig::defaultHubUrl()) << value;
    }

    // "previous" only tells whether the variable was set at all; the value comes from the copy. An
    // unset variable is removed again and not left behind as an empty one.
    if (previous != nullptr)
        ::setenv ("QV_HUB_URL", saved.c_str(), 1);
    else
        ::unsetenv ("QV_HUB_URL");
}

TEST (FileNames, StemsFitTheFileSystem)
{
    // 82 characters make 246 bytes, and the 10 bytes of "-piano.mid" bring the name to 256, one
    // over the limit. The stem has to give way, not the suffix.
    const auto cjk = repeated (u8"\u97f3", 82); // 3 bytes each
    const auto name = qv::fileNameFromTitle (juce::String::fromUTF8 (cjk.toRawUTF8()), "-piano.mid");
    EXPECT_LE (name.getNumBytesAsUTF8(), 255u);
    EXPECT_TRUE (name.endsWith ("-piano.mid"));
    EXPECT_TRUE (isValidText (name));

    // Cut at a character boundary, never inside one.
    const auto stem = qv::safeFileStem (juce::String::fromUTF8 (u8"ab\u97f3\u97f3"), 6);
    // Of the 6 bytes allowed, "ab" takes 2 and the first character 3. The second would end at byte
    // 8, so the stem stops at 5 bytes.
    EXPECT_EQ (stem, juce::String::fromUTF8 (u8"ab\u97f3"));

    struct Case { juce::String title; juce::String stem; };

    // Forbidden characters are removed, not replaced, and blanks and dots are trimmed from both
    // ends. A title made only of such characters gives an empty stem. The 300 letters are cut to
    // 128 although 255 bytes are allowed, so a separate limit applies besides the one passed in.
    const Case cases[] = {
        { "My Song", "My Song" },
        { "a/b\\c:d*e?f\"g<h>i|j#k@l,m;n^o", "abcdefghijklmno" },
        { "line\nbreak\ttab\x7f", "linebreaktab" },
        { " ..hidden. ", "hidden" },
        { "..", "" },
        { "///", "" },
        { repeated ("x", 300), repeated ("x", 128) },
        { raw ("bad\xc3"), juce::String::fromUTF8 (u8"bad\ufffd") },
    };

    for (const auto& c : cases)
        EXPECT_EQ (qv::safeFileStem (c.title, 255), c.stem) << c.title;
}

#include "core/SafeJson.h"

#include "core/Utf8Text.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace qv
{
namespace
{
bool isDigit (char c) noexcept { return c >= '0' && c <= '9'; }

bool isBlank (char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

/** The integer digits at p fit JUCE's int64 accumulator (leading zeros are free). */
bool integerFits (const char* p, const char* end, const char*& after) noexcept
{
    while (p < end && *p == '0')
        ++p;

    const auto* first = p;

    while (p < end && isDigit (*p))
        ++p;

    after = p;
    const auto count = p - first;
    static constexpr char int64Max[] = "9223372036854775807";

    if (count < 19)
        return true;

    return count == 19 && std::memcmp (first, int64Max, 19) <= 0;
}

enum class NumberReading
{
    safe,
    outOfRange, // a whole number token JUCE would overflow on: one value, skipped on its own
    unsafe      // JUCE would read past what the text holds
};

/** Walks a number token the way JUCE's parser will read it; tokenEnd is where JUCE's reading of
    it stops. */
NumberReading readNumber (const char*& p, const char* end, const char*& tokenEnd) noexcept
{
    if (*p == '-')
    {
        ++p;

        // JUCE skips blanks after the sign and then takes the next character as a digit.
        while (p < end && isBlank (*p))
            ++p;

        if (p == end || ! isDigit (*p))
            return NumberReading::unsafe;
    }

    auto inRange = integerFits (p, end, p);

    if (p < end && *p == '.')
        while (++p < end && isDigit (*p)) {}

    tokenEnd = p;

    if (p < end && (*p == 'e' || *p == 'E'))
    {
        ++p;

        if (p < end && (*p == '+' || *p == '-'))
            ++p;

        const auto* digits = p;

        while (p < end && *p == '0')
            ++p;

        const auto* first = p;

        while (p < end && isDigit (*p))
            ++p;

        if (p - first > 9)
            inRange = false;

        // JUCE leaves an exponent without digits unread, as text after the number.
        if (p > digits)
            tokenEnd = p;
    }

    return inRange ? NumberReading::safe : NumberReading::outOfRange;
}

/** Where a guarded text holds numbers out of range, as byte offsets of each token. */
struct GuardedText
{
    bool safe = false;
    std::vector<std::pair<size_t, size_t>> outOfRange;
};

GuardedText guardText (const juce::String& text)
{
    GuardedText result;
    const auto* start = text.toRawUTF8();
    const auto* p = start;
    const auto* end = p + std::strlen (p);

    if (! isValidUtf8 (p, (size_t) (end - p)))
        return result;

    int depth = 0;

    while (p < end)
    {
        const auto c = *p;

        if (c == '"' || c == '\'')
        {
            // JUCE ends a string at its own quote character; a backslash takes the next one.
            for (++p; p < end && *p != c; ++p)
                if (*p == '\\' && p + 1 < end)
                    ++p;

            ++p;
        }
        else if (c == '[' || c == '{')
        {
            if (++depth > maxJsonDepth)
                return result;

            ++p;
        }
        else if (c == ']' || c == '}')
        {
            --depth;
            ++p;
        }
        else if (c == '-' || isDigit (c))
        {
            const auto* first = p;
            const auto* tokenEnd = p;
            const auto reading = readNumber (p, end, tokenEnd);

            if (reading == NumberReading::unsafe)
                return result;

            if (reading == NumberReading::outOfRange)
                result.outOfRange.emplace_back ((size_t) (first - start), (size_t) (tokenEnd - start));

            if (p < end && (*p == '.' || *p == '-' || isDigit (*p)))
                ++p; // JUCE stops here with a syntax error; the walk simply moves on
        }
        else
        {
            ++p;
        }
    }

    result.safe = true;
    return result;
}

/** Takes out the object members that hold the marker. A marker anywhere else (a member's name,
    an array element) means the number did not stand as a member's value: false. */
bool dropMarkedMembers (juce::var& value, const juce::String& marker, size_t& dropped)
{
    if (auto* object = value.getDynamicObject())
    {
        auto& properties = object->getProperties();

        for (int i = properties.size(); --i >= 0;)
        {
            const auto name = properties.getName (i);
            auto& member = *properties.getVarPointerAt (i);

            if (name.toString() == marker)
                return false;

            if (member.isString() && member.toString() == marker)
            {
                properties.remove (name);
                ++dropped;
            }
            else if (! dropMarkedMembers (member, marker, dropped))
            {
                return false;
            }
        }
    }
    else if (auto* array = value.getArray())
    {
        for (auto& element : *array)
            if ((element.isString() && element.toString() == marker) || ! dropMarkedMembers (element, marker, dropped))
                return false;
    }

    return true;
}

/** Parses a text whose out-of-range numbers are each put in place of a marker string, then
    leaves out the members that held one; void unless every one of them was a member's value. */
juce::var parseSkippingOutOfRange (const juce::String& text, const GuardedText& guarded)
{
    const auto marker = "qv-unreadable-number-" + juce::Uuid().toDashedString();
    const std::string original (text.toRawUTF8());
    std::string replaced;
    size_t copied = 0;

    for (const auto& [first, after] : guarded.outOfRange)
    {
        replaced.append (original, copied, first - copied).append ("\"").append (marker.toStdString()).append ("\"");
        copied = after;
    }

    replaced.append (original, copied, std::string::npos);

    juce::var parsed;
    size_t dropped = 0;

    if (juce::JSON::parse (juce::String::fromUTF8 (replaced.data(), (int) replaced.size()), parsed).failed()
        || ! dropMarkedMembers (parsed, marker, dropped) || dropped != guarded.outOfRange.size())
        return {};

    return parsed;
}

/** A text's leading integer the way atoi reads it, saturating where JUCE's reader overflows. */
juce::int64 leadingInteger (const juce::String& text) noexcept
{
    auto p = text.getCharPointer().findEndOfWhitespace();
    const bool negative = *p == '-';

    if (*p == '-' || *p == '+')
        ++p;

    constexpr auto max = std::numeric_limits<juce::int64>::max();
    juce::int64 value = 0;

    for (; *p >= '0' && *p <= '9'; ++p)
    {
        const auto digit = (juce::int64) (*p - '0');
        value = value > (max - digit) / 10 ? max : value * 10 + digit;
    }

    return negative ? -value : value;
}
} // namespace

bool isSafeForJsonParser (const juce::String& text)
{
    const auto guarded = guardText (text);
    return guarded.safe && guarded.outOfRange.empty();
}

juce::var parseJson (const juce::String& text)
{
    const auto guarded = guardText (text);
    juce::var parsed;

    if (! guarded.safe)
        return {};

    if (! guarded.outOfRange.empty())
        return parseSkippingOutOfRange (text, guarded);

    if (juce::JSON::parse (text, parsed).failed())
        return {};

    return parsed;
}

juce::int64 jsonToInt64 (const juce::var& value, juce::int64 fallback)
{
    if (value.isInt() || value.isInt64() || value.isBool())
        return (juce::int64) value;

    if (value.isDouble())
    {
        const auto d = (double) value;

        if (std::isnan (d))
            return fallback;

        // 2^63 is exactly representable; anything at or beyond it is out of range.
        constexpr auto limit = 9223372036854775808.0;

        if (d >= limit)
            return std::numeric_limits<juce::int64>::max();

        if (d < -limit)
            return std::numeric_limits<juce::int64>::min();

        return (juce::int64) d;
    }

    if (value.isString())
        return leadingInteger (value.toString());

    return fallback;
}

int jsonToInt (const juce::var& value, int fallback)
{
    if (! (value.isInt() || value.isInt64() || value.isBool() || value.isDouble() || value.isString()))
        return fallback;

    if (value.isDouble() && std::isnan ((double) value))
        return fallback;

    return (int) juce::jlimit ((juce::int64) std::numeric_limits<int>::min(),
                               (juce::int64) std::numeric_limits<int>::max(),
                               jsonToInt64 (value, fallback));
}
} // namespace qv

#include "core/SafeJson.h"

#include "core/Utf8Text.h"

#include <cmath>
#include <cstring>
#include <limits>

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

/** Walks a number token the way JUCE's parser will read it and says whether it is safe. */
bool numberIsSafe (const char*& p, const char* end) noexcept
{
    if (*p == '-')
    {
        ++p;

        // JUCE skips blanks after the sign and then takes the next character as a digit.
        while (p < end && isBlank (*p))
            ++p;

        if (p == end || ! isDigit (*p))
            return false;
    }

    if (! integerFits (p, end, p))
        return false;

    if (p < end && *p == '.')
        while (++p < end && isDigit (*p)) {}

    if (p < end && (*p == 'e' || *p == 'E'))
    {
        ++p;

        if (p < end && (*p == '+' || *p == '-'))
            ++p;

        while (p < end && *p == '0')
            ++p;

        const auto* first = p;

        while (p < end && isDigit (*p))
            ++p;

        if (p - first > 9)
            return false;
    }

    return true;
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
    const auto* p = text.toRawUTF8();
    const auto* end = p + std::strlen (p);

    if (! isValidUtf8 (p, (size_t) (end - p)))
        return false;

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
                return false;

            ++p;
        }
        else if (c == ']' || c == '}')
        {
            --depth;
            ++p;
        }
        else if (c == '-' || isDigit (c))
        {
            if (! numberIsSafe (p, end))
                return false;

            if (p < end && (*p == '.' || *p == '-' || isDigit (*p)))
                ++p; // JUCE stops here with a syntax error; the walk simply moves on
        }
        else
        {
            ++p;
        }
    }

    return true;
}

juce::var parseJson (const juce::String& text)
{
    juce::var parsed;

    if (! isSafeForJsonParser (text) || juce::JSON::parse (text, parsed).failed())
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

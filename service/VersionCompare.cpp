/*
 * Checks dotted version numbers and orders them by value, so "1.10" ranks above "1.9". Both entry
 * points share the same trimming and splitting, but only isVersionString insists on digits.
 * compareVersions takes any text and reads the leading number of each part, so "1.2-beta" equals
 * "1.2".
 */
#include "service/VersionCompare.h"

#include <cstdlib>

namespace qv
{
namespace
{
juce::String normaliseVersion (const juce::String& text)
{
    auto t = text.trim();

    if (t.startsWithChar ('v') || t.startsWithChar ('V'))
        t = t.substring (1);

    return t;
}

juce::StringArray versionParts (const juce::String& normalised)
{
    juce::StringArray parts;

    if (normalised.isNotEmpty())
        parts.addTokens (normalised, ".", {});   // keeps empty parts

    return parts;
}

// Reads a part the way atoi does, saturating instead of overflowing.
juce::int64 partValue (const juce::String& part)
{
    auto p = part.getCharPointer();

    while (! p.isEmpty() && juce::CharacterFunctions::isWhitespace (*p))
        ++p;

    bool negative = false;

    if (*p == '+' || *p == '-')
        negative = (p.getAndAdvance() == '-');

    juce::int64 value = 0;

    // The cap at 2^40 keeps value * 10 + 9 well inside 64 bits; parts beyond it compare equal.
    for (; *p >= '0' && *p <= '9'; ++p)
        value = juce::jmin ((juce::int64) 1 << 40, value * 10 + (juce::int64) (*p - '0'));

    return negative ? -value : value;
}
} // namespace

bool isVersionString (const juce::String& text)
{
    const auto t = normaliseVersion (text);

    // A lone "v" leaves no parts, and the loop below would then accept it.
    if (t.isEmpty())
        return false;

    for (const auto& part : versionParts (t))
        if (part.isEmpty() || ! part.containsOnly ("0123456789"))
            return false;

    return true;
}

int compareVersions (const juce::String& a, const juce::String& b)
{
    const auto partsA = versionParts (normaliseVersion (a));
    const auto partsB = versionParts (normaliseVersion (b));

    for (int i = 0; i < juce::jmax (partsA.size(), partsB.size()); ++i)
    {
        // For "1.2" against "1.2.1" the third step compares 0 with 1 and returns -1.
        const auto va = i < partsA.size() ? partValue (partsA[i]) : 0;
        const auto vb = i < partsB.size() ? partValue (partsB[i]) : 0;

        if (va != vb)
            return va > vb ? 1 : -1;
    }

    return 0;
}
} // namespace qv

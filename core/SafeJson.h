#pragma once

#include <juce_core/juce_core.h>

namespace qv
{
/** Parses JSON text from outside (a saved state, the configuration file, a service answer)
    into the same juce::var that juce::JSON::parse gives, or a void var when the text is not
    JSON. Text that JUCE's parser cannot take safely is refused before it runs: malformed
    UTF-8, nesting deeper than maxJsonDepth, integers beyond 64 bits, exponents of more than
    nine digits and a "-" that no digit follows. */
juce::var parseJson (const juce::String& text);

/** True when juce::JSON::parse may be given the text (the guard of parseJson). */
bool isSafeForJsonParser (const juce::String& text);

constexpr int maxJsonDepth = 128;

/** A JSON number as an int: clamped to the int range, fractions cut toward zero; NaN, a
    non-number and an absent value give the fallback. */
int jsonToInt (const juce::var& value, int fallback = 0);

/** The same for a 64-bit integer. */
juce::int64 jsonToInt64 (const juce::var& value, juce::int64 fallback = 0);
} // namespace qv

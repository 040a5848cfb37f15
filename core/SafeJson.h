#pragma once

#include <juce_core/juce_core.h>

namespace qv
{
/** Parses JSON text from outside (a saved state, the configuration file, a service answer)
    into the same juce::var that juce::JSON::parse gives, or a void var when the text is not
    JSON. Text that JUCE's parser cannot take safely is refused before it runs: malformed
    UTF-8, nesting deeper than maxJsonDepth and a "-" that no digit follows. A number JUCE
    cannot hold (an integer beyond 64 bits, an exponent of more than nine digits) that is the
    value of an object's member leaves out that member only; anywhere else it refuses the text. */
juce::var parseJson (const juce::String& text);

/** True when juce::JSON::parse may be given the text as it is. */
bool isSafeForJsonParser (const juce::String& text);

constexpr int maxJsonDepth = 128;

/** A JSON number as an int: clamped to the int range, fractions cut toward zero; NaN, a
    non-number and an absent value give the fallback. */
int jsonToInt (const juce::var& value, int fallback = 0);

/** The same for a 64-bit integer. */
juce::int64 jsonToInt64 (const juce::var& value, juce::int64 fallback = 0);
} // namespace qv

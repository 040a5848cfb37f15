#pragma once

#include <juce_core/juce_core.h>

namespace qv
{
/** True when the bytes are well-formed UTF-8: no stray continuation bytes, no truncated,
    overlong or surrogate forms, nothing above U+10FFFF. A zero byte counts as valid. */
bool isValidUtf8 (const void* data, size_t numBytes) noexcept;

/** Outside bytes as text. JUCE's string functions trust their UTF-8 and read or write past
    the end of malformed forms, so every ill-formed sequence becomes U+FFFD here. The text
    ends at the first zero byte, as a juce::String would. */
juce::String textFromUtf8 (const void* data, size_t numBytes);

/** The same for a juce::String that was made from outside bytes without checking (a name
    handed over by the framework, for example). */
juce::String validatedText (const juce::String& text);

/** An environment variable as text, or an empty text when it is unset or not valid UTF-8. */
juce::String environmentText (const char* name);
} // namespace qv

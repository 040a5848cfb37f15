/*
 * Checks bytes from outside for well-formed UTF-8 before they become a juce::String.
 * wellFormedLength judges one sequence at a time; isValidUtf8 steps through the data with it, and
 * textFromUtf8 uses it to replace what fails. environmentText does not repair: an ill-formed value
 * is dropped whole.
 */
#include "core/Utf8Text.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace qv
{
namespace
{
/** Length of the well-formed sequence at p (1 to 4), or 0 when it is ill-formed (RFC 3629). */
size_t wellFormedLength (const juce::uint8* p, size_t available) noexcept
{
    const auto b0 = p[0];

    if (b0 < 0x80)
        return 1;

    // The bound is tested before the byte is read, so a sequence cut off at the end is ill-formed
    // rather than read past.
    auto continuation = [&] (size_t i, juce::uint8 low = 0x80, juce::uint8 high = 0xbf)
    { return i < available && p[i] >= low && p[i] <= high; };

    // 0xc0 and 0xc1 are left out because they could only start overlong forms of ASCII.
    if (b0 >= 0xc2 && b0 <= 0xdf)
        return continuation (1) ? 2 : 0;

    if (b0 >= 0xe0 && b0 <= 0xef)
    {
        const auto low = b0 == 0xe0 ? 0xa0 : 0x80;  // no overlong forms
        const auto high = b0 == 0xed ? 0x9f : 0xbf; // no surrogates
        return continuation (1, (juce::uint8) low, (juce::uint8) high) && continuation (2) ? 3 : 0;
    }

    if (b0 >= 0xf0 && b0 <= 0xf4)
    {
        // f0 90 80 80 is U+10000, the first code point that needs four bytes; a lower second byte
        // would be overlong.
        const auto low = b0 == 0xf0 ? 0x90 : 0x80;
        const auto high = b0 == 0xf4 ? 0x8f : 0xbf; // nothing above U+10FFFF
        return continuation (1, (juce::uint8) low, (juce::uint8) high) && continuation (2) && continuation (3) ? 4 : 0;
    }

    return 0;
}
} // namespace

bool isValidUtf8 (const void* data, size_t numBytes) noexcept
{
    const auto* p = static_cast<const juce::uint8*> (data);

    for (size_t i = 0; i < numBytes;)
    {
        const auto n = wellFormedLength (p + i, numBytes - i);

        if (n == 0)
            return false;

        i += n;
    }

    return true;
}

juce::String textFromUtf8 (const void* data, size_t numBytes)
{
    if (data == nullptr || numBytes == 0)
        return {};

    const auto* p = static_cast<const juce::uint8*> (data);

    if (const auto* zero = std::memchr (p, 0, numBytes))
        numBytes = (size_t) (static_cast<const juce::uint8*> (zero) - p);

    // Each byte can grow to three in the output, so a quarter of the int range keeps the final
    // size within an int.
    numBytes = juce::jmin (numBytes, (size_t) std::numeric_limits<int>::max() / 4);

    if (isValidUtf8 (p, numBytes))
        return juce::String::fromUTF8 (reinterpret_cast<const char*> (p), (int) numBytes);

    static const char replacement[] = "\xef\xbf\xbd";
    juce::MemoryOutputStream out (numBytes + 16);

    for (size_t i = 0; i < numBytes;)
    {
        const auto n = wellFormedLength (p + i, numBytes - i);

        // For e2 82 41, both e2 and 82 become U+FFFD and 41 stays "A": the bytes after a bad one
        // are judged on their own.
        if (n == 0)
        {
            // One replacement per ill-formed byte; the next byte starts afresh.
            out.write (replacement, 3);
            ++i;
        }
        else
        {
            out.write (p + i, n);
            i += n;
        }
    }

    return juce::String::fromUTF8 (static_cast<const char*> (out.getData()), (int) out.getDataSize());
}

juce::String validatedText (const juce::String& text)
{
    const auto* raw = text.toRawUTF8();
    const auto size = std::strlen (raw);
    return isValidUtf8 (raw, size) ? text : textFromUtf8 (raw, size);
}

juce::String environmentText (const char* name)
{
    const auto* value = std::getenv (name);

    if (value == nullptr)
        return {};

    const auto size = std::strlen (value);
    // Replacement characters would turn a path into a different one, so an ill-formed value counts
    // as unset.
    return isValidUtf8 (value, size) ? juce::String::fromUTF8 (value, (int) size) : juce::String();
}
} // namespace qv

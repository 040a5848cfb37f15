/*
 * Builds a one-line description of the Linux distribution from the first os-release file that
 * exists, falling back from its full name to name plus version, then to plain "Linux".
 */
#include "core/SystemInfo.h"

#include "core/Log.h"

namespace qv
{
namespace
{
juce::String osReleaseValue (const juce::StringArray& lines, const juce::String& key)
{
    // The "=" and the match at the line start keep "NAME" from matching "PRETTY_NAME=".
    for (const auto& line : lines)
        if (line.startsWith (key + "="))
            return line.fromFirstOccurrenceOf ("=", false, false).trim().unquoted();

    return {};
}
} // namespace

juce::String systemDescription()
{
    juce::StringArray lines;

    for (const auto* path : { "/etc/os-release", "/usr/lib/os-release" })
    {
        const juce::File file (path);

        if (file.existsAsFile())
        {
            file.readLines (lines);
            break;
        }
    }

    auto distribution = osReleaseValue (lines, "PRETTY_NAME");

    // The trim drops the joining space when either value is missing, so two missing values give an
    // empty text.
    if (distribution.isEmpty())
        distribution = (osReleaseValue (lines, "NAME") + " " + osReleaseValue (lines, "VERSION_ID")).trim();

    return distribution.isEmpty() ? juce::String ("Linux") : "Linux " + sanitiseForLog (distribution, 80);
}
} // namespace qv

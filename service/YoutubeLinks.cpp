/*
 * Takes the video id out of a pasted link by cutting the text down in turn: scheme, host, path,
 * query. The host decides where the id is looked for: in the first path segment on the short host,
 * after a known path prefix or in the watch query on the main hosts. Whatever is found must still
 * pass isValidYoutubeId, so a malformed link gives an empty text, not a partial id.
 */
#include "service/YoutubeLinks.h"

#include "core/Utf8Text.h"

#include <cstring>

namespace qv
{
namespace
{
constexpr const char* shortLinkHost = "youtu.be";
constexpr const char* mainHosts[] = {"youtube.com", "www.youtube.com", "m.youtube.com", "music.youtube.com"};

// Compares whole names, so "youtube.com.example.org" does not match; the caller lower-cases the
// host first.
bool isMainHost (const juce::String& host)
{
    for (auto* h : mainHosts)
        if (host == h)
            return true;

    return false;
}
} // namespace

bool isValidYoutubeId (const juce::String& id)
{
    if (id.length() != 11)
        return false;

    for (auto p = id.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        const bool ok =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';

        if (! ok)
            return false;
    }

    return true;
}

juce::String youtubeVideoId (const juce::String& text)
{
    // Pasted text comes from the clipboard as bytes that may not be valid UTF-8.
    auto rest = validatedText (text).trim();

    if (rest.isEmpty())
        return {};

    // The scheme is optional: "youtu.be/abc123DEF_-" is read as it stands.
    const auto schemeEnd = rest.indexOf ("://");

    if (schemeEnd >= 0)
    {
        const auto scheme = rest.substring (0, schemeEnd).toLowerCase();

        if (scheme != "http" && scheme != "https")
            return {};

        rest = rest.substring (schemeEnd + 3);
    }

    auto host = rest.upToFirstOccurrenceOf ("/", false, false).upToFirstOccurrenceOf ("?", false, false);
    host = host.fromLastOccurrenceOf ("@", false, false); // whole text when there is no "@"
    host = host.upToFirstOccurrenceOf (":", false, false).toLowerCase();

    const bool isShort = (host == shortLinkHost);

    if (! isShort && ! isMainHost (host))
        return {};

    const auto afterHost = rest.containsChar ('/') ? rest.fromFirstOccurrenceOf ("/", false, false) : juce::String();
    const auto path = afterHost.upToFirstOccurrenceOf ("?", false, false);
    const auto query =
        afterHost.containsChar ('?') ? afterHost.fromFirstOccurrenceOf ("?", false, false) : juce::String();

    juce::String candidate;

    if (isShort)
    {
        candidate = path.upToFirstOccurrenceOf ("/", false, false);
    }
    else
    {
        bool matched = false;

        for (auto* prefix : {"shorts/", "embed/", "live/", "v/"})
        {
            if (path.startsWith (prefix))
            {
                candidate = path.substring ((int) strlen (prefix)).upToFirstOccurrenceOf ("/", false, false);
                matched = true;
                break;
            }
        }

        if (! matched)
        {
            if (! path.startsWith ("watch"))
                return {};

            const auto items = juce::StringArray::fromTokens (query, "&", {});
            const auto index = [&items]
            {
                // Matching at the start of an item finds v anywhere in the query, as in
                // "list=x&v=abc123DEF_-", but does not take "rv=" for it. The first match wins.
                for (int i = 0; i < items.size(); ++i)
                    if (items[i].startsWith ("v="))
                        return i;

                return -1;
            }();

            if (index < 0)
                return {};

            candidate = items[index].fromFirstOccurrenceOf ("=", false, false);
        }
    }

    return isValidYoutubeId (candidate) ? candidate : juce::String();
}
} // namespace qv

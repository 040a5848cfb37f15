/*
 * Reads and writes a small JSON settings file and decides which hub address the program may use.
 * load() tries the environment, then the file, then the built-in default, and takes either of the
 * first two only if isAllowedHubOverride() accepts it. That rule and the loopback tests work on
 * the host that parseUrl() extracts, not on the raw text. writeKey() goes the other way: it reads
 * the file again, changes one property and replaces the whole file. Nothing is cached here, so
 * each load or save starts from what is on disk.
 */
#include "core/AppConfig.h"

#include "core/ConversionOptions.h"
#include "core/DurableFile.h"
#include "core/Log.h"
#include "core/SafeJson.h"
#include "core/UserFolders.h"
#include "core/Utf8Text.h"

#include <cstdio>

namespace qv
{
namespace
{
// Gives a void var for a missing file, malformed JSON and JSON that is not an object, such as an
// array. load() can still index a void var and gets empty values; writeKey() tells the cases apart
// by looking at the file itself.
juce::var readConfigObject()
{
    const auto file = AppConfig::configFile();

    if (! file.existsAsFile())
        return {};

    const auto parsed = parseJson (file.loadFileAsString());
    return parsed.getDynamicObject() != nullptr ? parsed : juce::var();
}

/** Renames an unreadable configuration file to a free name beside it and logs both names. */
bool keepAside (const juce::File& file)
{
    // The stamp is only as fine as a second, so getNonexistentSibling() picks another name when
    // that one is taken.
    const auto stamp = juce::Time::getCurrentTime().formatted ("%Y%m%d-%H%M%S");
    const auto aside = file.getSiblingFile (file.getFileName() + ".unreadable-" + stamp).getNonexistentSibling (false);

    if (std::rename (file.getFullPathName().toRawUTF8(), aside.getFullPathName().toRawUTF8()) != 0)
    {
        logMessage ("config: " + file.getFileName() + " can't be read and can't be moved aside; left as it is");
        return false;
    }

    logMessage ("config: " + file.getFileName() + " can't be read; kept as " + aside.getFileName()
                + ", settings start from defaults");
    return true;
}

bool isIPv4Literal (const juce::String& host, int& firstOctet)
{
    juce::StringArray parts;
    parts.addTokens (host, ".", {});

    if (parts.size() != 4)
        return false;

    for (int i = 0; i < 4; ++i)
    {
        const auto& part = parts[i];

        // The three-digit limit comes before the conversion, so getIntValue() can't overflow.
        // "127..0.1" also splits into four parts and fails here on the empty one.
        if (part.isEmpty() || part.length() > 3 || ! part.containsOnly ("0123456789"))
            return false;

        if (part.getIntValue() > 255)
            return false;

        if (i == 0)
            firstOctet = part.getIntValue();
    }

    return true;
}
} // namespace

juce::String AppConfig::defaultHubUrl() { return QV_DEFAULT_HUB_URL; }

// Lower case because parseUrl() lower-cases hosts and the comparison with them is case-sensitive.
juce::String AppConfig::serviceDomain() { return juce::String (QV_SERVICE_DOMAIN).toLowerCase(); }

juce::File AppConfig::configFile()
{
    return configHome().getChildFile ("Quavrel").getChildFile ("config.json");
}

AppConfig AppConfig::load()
{
    AppConfig config;

    const auto fromEnvironment = environmentText ("QV_HUB_URL").trim();
    const auto object = readConfigObject();
    const auto fromFile = object["hubUrl"].toString().trim();

    // A rejected environment value does not end the search: the file's address still gets its
    // turn. Blank text has no "://" and so fails the same test.
    if (isAllowedHubOverride (fromEnvironment))
        config.hubUrl = fromEnvironment;
    else if (isAllowedHubOverride (fromFile))
        config.hubUrl = fromFile;
    else
        config.hubUrl = defaultHubUrl();

    config.onboardingSeen = (bool) object["onboardingSeen"];
    config.termsAccepted = (bool) object["termsAccepted"];
    config.lastInstrumentSlug = object["lastInstrumentSlug"].toString();
    return config;
}

UrlAuthority AppConfig::parseUrl (const juce::String& urlText)
{
    UrlAuthority result;
    const auto url = urlText.trim();

    if (url.containsChar ('\\') || ! url.contains ("://"))
        return result;

    result.scheme = url.upToFirstOccurrenceOf ("://", false, false).toLowerCase();

    const auto rest = url.fromFirstOccurrenceOf ("://", false, false);
    const auto authorityEnd = rest.indexOfAnyOf ("/?#");
    const auto authority = authorityEnd < 0 ? rest : rest.substring (0, authorityEnd);

    if (authority.containsChar ('@'))
        return result;

    juce::String host, port;
    bool hasPort = false;

    if (authority.startsWithChar ('['))
    {
        const auto close = authority.indexOfChar (']');

        if (close < 0)
            return result;

        host = authority.substring (0, close + 1);
        const auto after = authority.substring (close + 1);

        if (after.isNotEmpty())
        {
            if (! after.startsWithChar (':'))
                return result;

            port = after.substring (1);
            hasPort = true;
        }

        if (! host.substring (1, host.length() - 1).containsOnly ("0123456789abcdefABCDEF:."))
            return result;
    }
    else
    {
        host = authority.upToFirstOccurrenceOf (":", false, false);

        // Kept apart from the port text so that "host:" is rejected for its empty port while
        // "host" passes with port -1.
        hasPort = authority.containsChar (':');
        port = authority.fromFirstOccurrenceOf (":", false, false);

        if (! host.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-"))
            return result;
    }

    if (host.isEmpty() || result.scheme.isEmpty())
        return result;

    // A "]" belongs only to a bracketed IPv6 host; anywhere else it spoils the port.
    if (hasPort)
    {
        // Five digits at most keep the number within an int before it is compared with 65535.
        if (port.isEmpty() || port.length() > 5 || ! port.containsOnly ("0123456789") || port.getIntValue() > 65535)
            return result;

        result.port = port.getIntValue();
    }

    result.host = host.toLowerCase();
    result.valid = true;
    return result;
}

bool AppConfig::isLoopbackHost (const juce::String& host)
{
    if (host == "localhost" || host == "[::1]")
        return true;

    int firstOctet = -1;
    return isIPv4Literal (host, firstOctet) && firstOctet == 127;
}

bool AppConfig::isLoopbackUrl (const juce::String& url)
{
    const auto parsed = parseUrl (url);
    return parsed.valid && (parsed.scheme == "http" || parsed.scheme == "https") && isLoopbackHost (parsed.host);
}

bool AppConfig::isAllowedHubOverride (const juce::String& url)
{
    const auto parsed = parseUrl (url);

    if (! parsed.valid)
        return false;

    if (isLoopbackHost (parsed.host))
        return parsed.scheme == "http" || parsed.scheme == "https";

    const auto domain = serviceDomain();
    // The added dot makes the match stop at a label boundary: for a domain "hub.test",
    // "a.hub.test" passes and "xhub.test" does not.
    return parsed.scheme == "https"
           && (parsed.host == domain || parsed.host.endsWith ("." + domain));
}

juce::String AppConfig::envLabel (const juce::String& url)
{
    // Every hub the override rule accepts as loopback is local, by the same parsed host.
    if (isLoopbackUrl (url))
        return "local";

    const auto afterScheme = url.contains ("://") ? url.fromFirstOccurrenceOf ("://", false, false) : url;
    const auto host = afterScheme.upToFirstOccurrenceOf ("/", false, false)
                          .upToFirstOccurrenceOf (":", false, false);

    if (host.containsIgnoreCase ("localhost") || host.startsWith ("127."))
        return "local";

    for (const auto* marker : { "preprod", "staging", "preview", ".dev" })
        if (host.containsIgnoreCase (marker))
            return "preprod";

    juce::StringArray parts;
    parts.addTokens (host, ".", {});

    // Loopback addresses have already returned "local", so a dotted numeric host that gets this
    // far is some other machine.
    if (parts.size() == 4)
    {
        bool allDigits = true;

        for (const auto& part : parts)
            allDigits = allDigits && part.isNotEmpty() && part.containsOnly ("0123456789");

        if (allDigits)
            return "preprod";
    }

    return "production";
}

bool AppConfig::writeKey (const juce::String& key, const juce::var& value)
{
    const auto file = configFile();
    const auto folder = file.getParentDirectory();

    if (! folder.createDirectory())
        return false;

    auto object = readConfigObject();

    // A missing or empty file simply starts a new object. If a file with content can't be moved
    // aside, the save is given up and that file stays in place.
    if (object.getDynamicObject() == nullptr)
    {
        // A file we can't read may still hold settings a person can recover: it is moved aside,
        // never replaced by one that holds only this key.
        if (file.existsAsFile() && file.getSize() > 0 && ! keepAside (file))
            return false;

        object = juce::var (new juce::DynamicObject());
    }

    // The var shares its DynamicObject by reference, so this changes the object written below,
    // with the keys read from disk still in it.
    object.getDynamicObject()->setProperty (juce::Identifier (key), value);

    const auto text = toMultiLineJson (object);

    if (replaceFileDurably (file, text.toRawUTF8(), text.getNumBytesAsUTF8()))
        return true;

    logMessage ("config: could not save " + key);
    return false;
}
} // namespace qv

#pragma once

#include <juce_core/juce_core.h>

namespace qv
{
/** The parts of an http(s) URL that the address rules look at. */
struct UrlAuthority
{
    bool valid = false;  // scheme "://" authority parsed, with no user information or backslash
    juce::String scheme; // lower case
    juce::String host;   // lower case; an IPv6 literal keeps its brackets, e.g. "[::1]"
    int port = -1;       // -1 when none is written
};

/** User-level facts kept outside any project, with the effective hub base URL. */
struct AppConfig
{
    juce::String hubUrl;
    bool onboardingSeen = false;
    bool termsAccepted = false;
    juce::String lastInstrumentSlug;

    /** $XDG_CONFIG_HOME/Quavrel/config.json; nothing is created. */
    static juce::File configFile();

    /** A fresh record from QV_HUB_URL, the file and the built-in default. Never fails. */
    static AppConfig load();

    /** True when the URL may serve as the hub base URL: http(s) on a loopback host, or https on
        the service domain or one of its subdomains. */
    static bool isAllowedHubOverride (const juce::String& url);

    /** "local", "preprod" or "production", for logs and the support report. */
    static juce::String envLabel (const juce::String& url);

    /** Sets one key of the file, keeping every other key, replacing the file atomically; false
        when it could not be saved (the old file is then left whole). A file that can't be read
        is first kept aside under another name (see the log) rather than overwritten. */
    static bool writeKey (const juce::String& key, const juce::var& value);

    /** Parses scheme and authority of a URL. Text with a backslash, user information ("@"),
        a malformed port, or a host with other characters than letters, digits, "." and "-"
        (outside an IPv6 literal) is not valid. */
    static UrlAuthority parseUrl (const juce::String& url);

    /** Exactly "localhost", an IPv4 literal in 127.0.0.0/8, or "[::1]" (lower-case host). */
    static bool isLoopbackHost (const juce::String& host);

    /** http or https on a loopback host. */
    static bool isLoopbackUrl (const juce::String& url);

    static juce::String defaultHubUrl();
    static juce::String serviceDomain();
};
} // namespace qv

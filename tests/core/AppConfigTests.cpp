/*
 * Checks how the app's settings are read from and written to config.json, which hub addresses may
 * replace the built-in one, and how a hub is labelled. The tests that touch the file first create
 * a temporary home, then plant raw text with writeConfig, and go through load and writeKey. They
 * compare the exact text left behind and count the files in the folder, so lost keys, stray
 * temporary files and missing backups all show up.
 */
#include "core/AppConfig.h"
#include "tests/editor/FileSizeLimit.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using qv::AppConfig;

namespace
{
// Built from the macro so that the cases below follow whichever service domain is configured.
const juce::String domain = QV_SERVICE_DOMAIN;

// Writes the text as it is, bypassing writeKey, so that broken content can be planted. The folder
// is created first because a new home may not have it yet.
void writeConfig (const juce::String& text)
{
    AppConfig::configFile().getParentDirectory().createDirectory();
    AppConfig::configFile().replaceWithText (text);
}
} // namespace

// Plain http is accepted only for loopback hosts, and https also for the service domain and its
// subdomains. Letter case and surrounding spaces don't matter, but the domain must match at a dot,
// so "not" put directly before it is refused. User info is refused even before a loopback address,
// and a port must be a number in range: 99999 exceeds 65535.
TEST (AppConfig, HubOverrideRules)
{
    struct Case { juce::String url; bool allowed; };

    const Case cases[] = {
        { "http://localhost:8080", true },
        { "  https://127.0.0.5/api  ", true },
        { "http://127.0.0.1:9", true },
        { "http://[::1]:8080/", true },
        { "https://" + domain, true },
        { "https://HUB." + domain.toUpperCase() + "/x", true },
        { "https://api.hub." + domain + ":443", true },
        { "ftp://localhost", false },
        { "http://hub." + domain, false },
        { "https://evil.example.org", false },
        { "https://not" + domain, false },
        { "localhost:8080", false },
        { "http://", false },
        // Authority tricks that would send a password over plain http to another host.
        { "http://localhost@evil.example.org/", false },
        { "http://user:pw@127.0.0.1/", false },
        { "http://127.0.0.1.evil.example.org/", false },
        { "http://127.evil.example.org/", false },
        { "http://localhost\\@evil.example.org/", false },
        { "https://evil.example.org\\." + domain, false },
        { "http://127.0.0.1:notaport/", false },
        { "http://localhost.:80/", false },
        { "https://evil.example.org%2f." + domain, false },
        { "http://[::2]/", false },
        // A "]" closes only a bracketed IPv6 host; elsewhere it must not hide a bad port.
        { "http://localhost:99999]", false },
        { "http://localhost:80]", false },
        { "http://[::1]]", false },
        { "http://[::1]:99999", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (AppConfig::isAllowedHubOverride (c.url), c.allowed) << c.url;
}

// Loopback hubs are "local", the default hub is "production", and other hosts, a LAN address
// included, are "preprod".
TEST (AppConfig, EnvLabels)
{
    EXPECT_EQ (AppConfig::envLabel ("http://LOCALHOST:3000"), "local");
    EXPECT_EQ (AppConfig::envLabel ("https://127.0.0.1/x"), "local");

    // Every loopback hub the override rule accepts, the IPv6 one included.
    for (const auto* hub : { "http://[::1]:8123", "https://[::1]/api", "http://127.8.9.10:80" })
    {
        // Ties the two functions together: a loopback form accepted as an override but missed by
        // envLabel would be reported under the wrong label.
        ASSERT_TRUE (AppConfig::isAllowedHubOverride (hub)) << hub;
        EXPECT_EQ (AppConfig::envLabel (hub), "local") << hub;
    }

    EXPECT_EQ (AppConfig::envLabel ("http://192.168.1.20:8080"), "preprod");
    EXPECT_EQ (AppConfig::envLabel ("https://staging." + domain), "preprod");
    EXPECT_EQ (AppConfig::envLabel (QV_DEFAULT_HUB_URL), "production");
}

TEST (AppConfig, LoadPrefersEnvironmentThenFileThenDefault)
{
    qvtest::TempHome home;

    EXPECT_EQ (AppConfig::load().hubUrl, QV_DEFAULT_HUB_URL);

    // The spaces around the URL must be trimmed on loading, and the number 1 must count as true
    // for termsAccepted.
    writeConfig (R"({ "hubUrl": " http://127.0.0.1:7000 ", "onboardingSeen": true, "termsAccepted": 1, "lastInstrumentSlug": "piano" })");
    auto config = AppConfig::load();
    EXPECT_EQ (config.hubUrl, "http://127.0.0.1:7000");
    EXPECT_TRUE (config.onboardingSeen);
    EXPECT_TRUE (config.termsAccepted);
    EXPECT_EQ (config.lastInstrumentSlug, "piano");

    {
        qvtest::ScopedEnv env ("QV_HUB_URL", juce::String ("  http://localhost:9999  "));
        EXPECT_EQ (AppConfig::load().hubUrl, "http://localhost:9999");
    }
    {
        // A refused override falls back to the file's URL, not to the default.
        qvtest::ScopedEnv env ("QV_HUB_URL", juce::String ("http://evil.example.org"));
        EXPECT_EQ (AppConfig::load().hubUrl, "http://127.0.0.1:7000");
    }
}

TEST (AppConfig, BadFilesGiveDefaults)
{
    qvtest::TempHome home;

    // Two of these are valid JSON without being an object, one is no JSON at all and one is empty.
    for (const auto* text : { "[1, 2]", "not json {", "", "\"text\"" })
    {
        writeConfig (text);
        const auto config = AppConfig::load();
        EXPECT_EQ (config.hubUrl, QV_DEFAULT_HUB_URL) << text;
        EXPECT_FALSE (config.onboardingSeen);
        EXPECT_TRUE (config.lastInstrumentSlug.isEmpty());
    }

    // The file must go first, since a folder can't be created under a name that is taken. Loading
    // then meets a folder where it expects a file.
    AppConfig::configFile().deleteFile();
    AppConfig::configFile().createDirectory();
    EXPECT_EQ (AppConfig::load().hubUrl, QV_DEFAULT_HUB_URL);
}

TEST (AppConfig, WriteKeyKeepsOtherKeysAndReplacesAtomically)
{
    qvtest::TempHome home;

    AppConfig::writeKey ("onboardingSeen", true);
    AppConfig::writeKey ("termsAccepted", true);
    AppConfig::writeKey ("lastInstrumentSlug", "bass");
    // Writing an existing key again changes its value in place: the expected text still has it
    // first.
    AppConfig::writeKey ("onboardingSeen", false);

    EXPECT_EQ (AppConfig::configFile().loadFileAsString(),
               "{\r\n  \"onboardingSeen\": false,\r\n  \"termsAccepted\": true,\r\n  \"lastInstrumentSlug\": \"bass\"\r\n}");

    // Only the config file is left: the temporary file was renamed over it.
    EXPECT_EQ (AppConfig::configFile().getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories
                                                                                  | juce::File::ignoreHiddenFiles, "*"), 1);
    // The count above skips hidden files, so hidden leftovers are looked for separately.
    EXPECT_EQ (AppConfig::configFile().getParentDirectory().getNumberOfChildFiles (juce::File::findFiles, ".*"), 0);

    // An array has no keys to carry over, so the write starts a new object.
    writeConfig ("[true]");
    AppConfig::writeKey ("termsAccepted", true);
    EXPECT_EQ (AppConfig::configFile().loadFileAsString(), "{\r\n  \"termsAccepted\": true\r\n}");
}

TEST (AppConfig, AFieldThatCannotBeReadLeavesTheOthers)
{
    qvtest::TempHome home;
    // The installId is 2^64 - 1, beyond the signed 64-bit maximum of 9223372036854775807. Only
    // this field may be lost, and the next write drops it from the file.
    writeConfig (R"({"hubUrl":"https://eu.corvane.example","termsAccepted":true,"lastInstrumentSlug":"guitar",)"
                 R"("installId":18446744073709551615})");

    const auto expectKept = [] (const char* when)
    {
        const auto config = AppConfig::load();
        EXPECT_EQ (config.hubUrl, "https://eu.corvane.example") << when;
        EXPECT_TRUE (config.termsAccepted) << when;
        EXPECT_EQ (config.lastInstrumentSlug, "guitar") << when;
    };

    expectKept ("read");
    ASSERT_TRUE (AppConfig::writeKey ("onboardingSeen", true));
    expectKept ("after a write");
    EXPECT_TRUE (AppConfig::load().onboardingSeen);
    EXPECT_FALSE (AppConfig::configFile().loadFileAsString().contains ("installId"));
    // No copy is set aside here, because the file as a whole could be read.
    EXPECT_EQ (AppConfig::configFile().getParentDirectory().getNumberOfChildFiles (juce::File::findFiles, "*"), 1);
}

TEST (AppConfig, AFileThatCannotBeReadIsKeptAsideNotOverwritten)
{
    qvtest::TempHome home;
    const auto folder = AppConfig::configFile().getParentDirectory();

    // The home, and so its log, is shared by all rounds: the expected number of log lines grows
    // from 1 to 3, while the copy set aside is deleted each round and must be the only one.
    int kept = 0;

    for (const juce::String text : { R"({"hubUrl":"https://eu.corvane.example","termsAccepted":tr)", "not json {", "[true]" })
    {
        writeConfig (text);
        ASSERT_TRUE (AppConfig::writeKey ("onboardingSeen", true)) << text;
        EXPECT_EQ (AppConfig::configFile().loadFileAsString(), "{\r\n  \"onboardingSeen\": true\r\n}") << text;

        const auto aside = folder.findChildFiles (juce::File::findFiles, false, "config.json.unreadable-*");
        ASSERT_EQ (aside.size(), 1) << text;
        EXPECT_EQ (aside[0].loadFileAsString(), text);
        EXPECT_EQ (home.countLogLines ("config.json can't be read; kept as config.json.unreadable-"), ++kept) << text;
        aside[0].deleteFile();
    }

    // An empty file holds nothing to keep.
    writeConfig ({});
    ASSERT_TRUE (AppConfig::writeKey ("onboardingSeen", true));
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles, "*"), 1);
}

TEST (AppConfig, AWriteThatDoesNotFitLeavesTheOldFileWhole)
{
    qvtest::TempHome home;
    const juce::String text = R"({"hubUrl":"http://127.0.0.1:7000","termsAccepted":true,"onboardingSeen":true,"lastInstrumentSlug":"bass"})";
    writeConfig (text);

    {
        // Set only after the old file is complete, and lifted at the end of the block. The
        // settings run to over 100 characters, so rewriting them cannot fit into 60.
        qvtest::FileSizeLimit diskFull (60);
        EXPECT_FALSE (AppConfig::writeKey ("lastInstrumentSlug", "piano"));
    }

    EXPECT_EQ (AppConfig::configFile().loadFileAsString(), text);
    EXPECT_EQ (AppConfig::load().lastInstrumentSlug, "bass");
    // The failed write must not leave a partly written temporary file either.
    EXPECT_EQ (AppConfig::configFile().getParentDirectory().getNumberOfChildFiles (juce::File::findFiles, "*"), 1);
}

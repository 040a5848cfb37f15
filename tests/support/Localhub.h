#pragma once

#include "tests/support/ChildProcess.h"

#include <juce_core/juce_core.h>

#include <memory>

namespace qvtest
{
/** A localhub process of its own for one test: free ports, a private data folder and a seed
    of known accounts; stopped and cleaned up when destroyed. Every call blocks the calling
    thread (plain HTTP on loopback), so it may be used from the test thread directly. Make it
    on the test thread: the process stops when the thread that started it ends.

    Default seed: "ada@example.com" / "correct horse" (100 credits, every app covered,
    credits renew at 1798761600) and "bob@example.com" / "battery staple" (no credits, a
    plan covering "pianozeph" only). */
class Localhub
{
public:
    struct Reply
    {
        int status = 0; // 0: no answer
        juce::String body;

        juce::var json() const { return juce::JSON::parse (body); }
    };

    Localhub();

    /** With a seed of its own: {"accounts": [{"email", "password", "credits", ...}]}. */
    explicit Localhub (const juce::String& seedJson);

    ~Localhub();

    static juce::String defaultSeed();

    /** True once the process printed its addresses and is still running. */
    bool isRunning();

    juce::String hubUrl() const { return hub; }
    juce::String storageUrl() const { return storage; }
    juce::File dataFolder() const { return root.getChildFile ("data"); }

    /** localhub's own output (its two address lines and one line per request) so far. */
    juce::String output() const;

    /** One request to the hub listener; path starts with "/" (control paths with "/__localhub/"). */
    Reply request (const juce::String& method, const juce::String& path, const juce::String& body = {},
                   const juce::String& bearerToken = {}, int timeoutMs = 20000) const;

    /** A control request; a JSON body, or none. */
    Reply control (const juce::String& method, const juce::String& path, const juce::String& jsonBody = {}) const;

    /** Plans a fault for the next call(s) of an endpoint: the method and path are set into the
        given fault object (see localhub/CONTROL.md), e.g. fault ("POST", "/api/user-login",
        R"({"status": 503, "times": 2})"). Returns the fault's id, or -1 when refused. */
    int fault (const juce::String& method, const juce::String& path, const juce::String& faultJson = "{}") const;
    void clearFaults() const;

    bool approveBrowserSignIn (const juce::String& rid, const juce::String& email = {}) const;
    bool expireBrowserSignIn (const juce::String& rid) const;

    /** The request ids of browser sign-ins still pending, oldest first. */
    juce::StringArray pendingBrowserSignIns() const;

    /** A token through the ordinary e-mail sign-in endpoint; empty when refused. */
    juce::String signInToken (const juce::String& email, const juce::String& password) const;

    /** A token for an account without its password (through the control interface). */
    juce::String tokenFor (const juce::String& email) const;

    bool revokeToken (const juce::String& token) const;

    /** The account's plan credits as the hub holds them; -1 for an unknown account. */
    int credits (const juce::String& email) const;

    /** Sets credit fields of an account, e.g. setCredits ("ada@example.com", R"({"credits": 0})"). */
    bool setAccountFields (const juce::String& email, const juce::String& fieldsJson) const;

    bool setAppVersion (const juce::String& fieldsJson) const;

    /** Holds trigger long-polls until holdTriggers (false); process: whether the transcription
        still runs meanwhile. */
    bool holdTriggers (bool enabled, bool process = true) const;

    bool failConversion (const juce::String& conversionId) const;

    /** The journal's entries (an array of objects, see CONTROL.md), passwords and tokens masked. */
    juce::var journal() const;
    void clearJournal() const;

    /** The conversions as the control interface shows them (status, artefacts, notes). */
    juce::var conversions() const;

    bool reset() const;

private:
    void launch (const juce::String& seedJson);

    juce::File root;
    juce::File outputFile;
    ChildProcess process;
    juce::String hub, storage;

    JUCE_DECLARE_NON_COPYABLE (Localhub)
};
} // namespace qvtest

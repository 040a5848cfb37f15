#pragma once

#include "service/AccountChange.h"
#include "service/IApiClient.h"
#include "service/KeychainStore.h"

#include <juce_events/juce_events.h>

#include <functional>

namespace qv
{
class UrlLauncher;

/** The user-facing text of a refused sign-in, by the service's error code (compared exactly). */
juce::String loginErrorText (const juce::String& code);

/** Holds the signed-in state of the account and performs the two ways of signing in: e-mail and
    password, and the browser sign-in (the service hands out a request id, the user approves it on
    the hub's page, and a 2000 ms poll picks up the token). The token goes to the secret store and
    to the service client, which holds it while the store's own thread writes it. Everything here
    runs on the message thread. */
class AuthManager : private juce::Timer
{
public:
    AuthManager (IApiClient& client, KeychainStore& store);
    ~AuthManager() override;

    /** E-mail sign-in; the completion gets (ok, message for the user, credits or -1). */
    void login (const juce::String& email, const juce::String& password,
                std::function<void (bool, juce::String, int)> completion);

    /** Starts a browser sign-in, or re-binds the completion of the one in progress. */
    void beginBrowserSignIn (std::function<void (bool, juce::String)> completion);

    /** Abandons the browser sign-in in progress without calling its completion. */
    void cancelBrowserSignIn();

    /** Ends the browser sign-in and calls its completion once. */
    void finishBrowserSignIn (bool ok, const juce::String& message);

    /** Signs in with the token of the secret store, when it holds one. The lookup runs off the
        message thread; its answer is applied on it unless a sign-in or sign-out came first, and
        then `decided` is called (while this manager lives). */
    void restoreSession (std::function<void()> decided = nullptr);

    /** Forgets the token in the store and the client; forced when the service stopped taking it. */
    void signOut (bool forced = false);

    /** Gives the client the token (empty to sign out) and tells onAccountChanged: the road every
        sign-in and sign-out ends on, whether or not the token goes to the store. */
    void applyToken (const juce::String& token, bool forcedSignOut = false);

    /** Told of every change of the signed-in account, after the client holds the new token and
        before any completion of the sign-in runs. The owner of the run applies its rule here, so
        that it holds whether or not a window is open. */
    std::function<void (const AccountChange&)> onAccountChanged;

    /** Where the sign-in page is opened; the desktop's browser unless a test replaces it. */
    void setUrlLauncher (UrlLauncher* launcherToUse);

    /** The launcher in use, so that the sign-in screen opens its own pages the same way. */
    UrlLauncher& urlLauncher() const;

    bool launchBrowser = true;
    IApiClient& api;
    KeychainStore& keychain;
    bool signedIn = false;
    bool browserSignInActive = false;
    bool pollInFlight = false;
    juce::String requestId;
    std::function<void (bool, juce::String)> onDone;
    int pollBudgetMs = 600000;
    juce::uint32 browserStartedMs = 0;
    int generation = 0;

    int pollIntervalMs = 2000;
    /** A poll unanswered for this long counts as lost (its answer was dropped by a cancel), so
        the next tick polls again; just above the poll request's own 15000 ms time-out. */
    int pollLostAfterMs = 20000;
    juce::uint32 pollSentMs = 0;

    /** The millisecond counter; replaceable so that tests can cross its 32-bit wrap. */
    std::function<juce::uint32()> millisecondCounter;

private:
    void timerCallback() override;
    void handleStart (int expectedGeneration, const DesktopAuthStart& result);
    void handlePoll (int expectedGeneration, int serial, const DesktopAuthPoll& result);
    void openSignInPage();


    UrlLauncher* launcher = nullptr;
    int pollSerial = 0;
    juce::String signedInAccount; // as the token named it when it was applied
    int tokenGeneration = 0; // bumped by every sign-in and sign-out; older restore answers are stale

    JUCE_DECLARE_WEAK_REFERENCEABLE (AuthManager)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AuthManager)
};
} // namespace qv

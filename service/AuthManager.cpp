/*
 * Signs the user in by password, by browser or from the stored token, and signs out again; these
 * roads meet in applyToken, which updates the client and reports the account change. The browser
 * road runs from the start request through opening the page to timed polls, and ends in
 * finishBrowserSignIn or a cancel. Answers arrive later, so callbacks hold a weak reference and
 * compare counters: generation marks a browser attempt, pollSerial a single poll, and
 * tokenGeneration the latest sign-in or sign-out. A change of token made here must raise
 * tokenGeneration before applyToken, which doesn't do so itself.
 */
#include "service/AuthManager.h"

#include "core/Log.h"
#include "service/UrlLauncher.h"

namespace qv
{
namespace
{
// The texts hold raw UTF-8 bytes for dashes and curly quotes, which juce::String's plain char
// constructor doesn't decode.
juce::String utf8 (const char* text) { return juce::String (juce::CharPointer_UTF8 (text)); }

juce::String timedOutText() { return utf8 ("Sign-in timed out \xe2\x80\x94 try again"); }

/** The first 8 characters of a request id, enough to follow one sign-in in the log. */
juce::String shortId (const juce::String& rid) { return sanitiseForLog (rid.substring (0, 8), 8); }
} // namespace

juce::String loginErrorText (const juce::String& code)
{
    if (code == "WRONG_PASSWORD")
        return "Incorrect email or password";

    if (code == "USER_NOT_FOUND")
        return "No account found with this email";

    if (code == "SOCIAL_LOGIN_REQUIRED")
        return utf8 ("This account uses Google sign-in \xe2\x80\x94 use \xe2\x80\x9cSign in with browser\xe2\x80\x9d above");

    if (code == "NO_NETWORK")
        return utf8 ("No internet connection \xe2\x80\x94 check your network and try again");

    // Also the answer for an empty code, which handleStart relies on when the service gives no
    // message.
    return utf8 ("Connection error \xe2\x80\x94 please try again");
}

AuthManager::AuthManager (IApiClient& client, KeychainStore& store)
    : api (client),
      keychain (store),
      millisecondCounter ([] { return juce::Time::getMillisecondCounter(); })
{
}

AuthManager::~AuthManager()
{
    stopTimer();
    // Turns the weak references held by pending callbacks to null, so an answer that comes after
    // this does nothing.
    masterReference.clear();
}

void AuthManager::setUrlLauncher (UrlLauncher* launcherToUse) { launcher = launcherToUse; }

UrlLauncher& AuthManager::urlLauncher() const { return launcher != nullptr ? *launcher : UrlLauncher::desktop(); }

void AuthManager::login (const juce::String& email, const juce::String& password,
                         std::function<void (bool, juce::String, int)> completion)
{
    juce::WeakReference<AuthManager> self (this);

    api.login (email, password, [self, completion = std::move (completion)] (LoginResult result)
    {
        auto* manager = self.get();

        if (manager == nullptr)
            return;

        if (result.ok)
        {
            // Raised first, so that a restoreSession lookup still under way can't replace this
            // token with the older stored one.
            ++manager->tokenGeneration;
            manager->keychain.write (result.token);
            manager->applyToken (result.token, false);
            logMessage ("auth: login ok (account " + sanitiseForLog (manager->api.accountId(), 80) + ")");

            if (completion)
                completion (true, result.message, result.credits);

            return;
        }

        logMessage ("auth: login failed (code "
                    + (result.code.isEmpty() ? juce::String ("none") : sanitiseForLog (result.code, 60)) + ")");

        if (completion)
            completion (false, loginErrorText (result.code), result.credits);
    });
}

void AuthManager::beginBrowserSignIn (std::function<void (bool, juce::String)> completion)
{
    if (browserSignInActive)
    {
        // The completion given earlier is dropped without being called; the request and its polls
        // go on as before.
        logMessage ("auth: browser sign-in already active - onDone re-bound");
        onDone = std::move (completion);
        return;
    }

    browserSignInActive = true;
    pollInFlight = false;
    requestId.clear();
    onDone = std::move (completion);
    // Answers that belong to an earlier attempt carry the old number and are ignored from here on.
    ++generation;
    logMessage ("auth: browser sign-in start requested");

    juce::WeakReference<AuthManager> self (this);
    const auto expected = generation;

    api.startDesktopAuth ([self, expected] (DesktopAuthStart result)
    {
        if (auto* manager = self.get())
            manager->handleStart (expected, result);
    });
}

void AuthManager::handleStart (int expectedGeneration, const DesktopAuthStart& result)
{
    // The attempt may have been cancelled, or cancelled and started anew, while the request ran.
    if (! browserSignInActive || generation != expectedGeneration)
        return;

    if (! result.ok)
    {
        logMessage ("auth: browser sign-in start failed");
        finishBrowserSignIn (false, result.message.isNotEmpty() ? result.message : loginErrorText ({}));
        return;
    }

    requestId = result.requestId;

    if (launchBrowser)
        openSignInPage();

    // openSignInPage ends the sign-in itself when the browser can't be opened; starting the timer
    // then would leave it ticking for nothing.
    if (! browserSignInActive)
        return;

    // The poll budget counts from here, so the time the start request took isn't charged to the
    // user.
    browserStartedMs = millisecondCounter();
    startTimer (pollIntervalMs);
}

void AuthManager::openSignInPage()
{
    // The page lives on the hub that the polls go to; the id is escaped so that an odd answer
    // cannot change the address.
    const auto page = api.hubUrl() + "/api/desktop-auth/page?rid=" + juce::URL::addEscapeChars (requestId, true);
    if (! urlLauncher().open (page))
    {
        logMessage ("auth: browser sign-in page could not be opened (rid " + shortId (requestId) + ")");
        finishBrowserSignIn (false, utf8 ("Couldn\xe2\x80\x99t open your web browser \xe2\x80\x94 sign in with your email instead"));
    }
}

void AuthManager::timerCallback()
{
    if (! browserSignInActive || requestId.isEmpty())
        return;

    // Unsigned differences stay right across the wrap of the 32-bit counter.
    const auto now = millisecondCounter();

    // With the default 600000 ms the user has ten minutes. Across the wrap, a start at 4294967000
    // and a present count of 704 give 296 + 704 = 1000 ms.
    if (now - browserStartedMs >= (juce::uint32) pollBudgetMs)
    {
        logMessage ("auth: browser sign-in poll budget expired (rid " + shortId (requestId) + ")");
        finishBrowserSignIn (false, timedOutText());
        return;
    }

    // One poll at a time: ticks come every 2000 ms, but while a poll is out they pass without a
    // request until it is 20000 ms old, about ten ticks later.
    if (pollInFlight)
    {
        if (now - pollSentMs < (juce::uint32) pollLostAfterMs)
            return;

        logMessage ("auth: browser sign-in poll unanswered - polling again (rid " + shortId (requestId) + ")");
    }

    pollInFlight = true;
    pollSentMs = now;

    juce::WeakReference<AuthManager> self (this);
    const auto expected = generation;
    // Tells this poll from one given up as lost in the same attempt, since both carry the same
    // generation.
    const auto serial = ++pollSerial;

    api.pollDesktopAuth (requestId, [self, expected, serial] (DesktopAuthPoll result)
    {
        if (auto* manager = self.get())
            manager->handlePoll (expected, serial, result);
    });
}

void AuthManager::handlePoll (int expectedGeneration, int serial, const DesktopAuthPoll& result)
{
    // Checked before the flag is touched, because pollInFlight may already belong to a newer
    // attempt.
    if (generation != expectedGeneration)
        return;

    // A late answer of a poll given up as lost must not clear the flag of the newer one.
    if (serial == pollSerial)
        pollInFlight = false;

    // finishBrowserSignIn leaves generation unchanged, so a second answer of the same attempt gets
    // this far and must stop here, or it would sign in again.
    if (! browserSignInActive)
        return;

    // A pending status matches neither branch: nothing changes and a later tick polls again.
    if (result.status == DesktopAuthPoll::signedIn)
    {
        ++tokenGeneration;
        keychain.write (result.token);
        applyToken (result.token, false);
        logMessage ("auth: browser sign-in ok (rid " + shortId (requestId) + ", account "
                    + sanitiseForLog (api.accountId(), 80) + ")");
        finishBrowserSignIn (true, {});
    }
    else if (result.status == DesktopAuthPoll::expired)
    {
        logMessage ("auth: browser sign-in poll expired (rid " + shortId (requestId) + ")");
        finishBrowserSignIn (false, timedOutText());
    }
}

// Works as the common end of success, failure and time-out. The state is reset before the
// completion runs, so the completion may start a new browser sign-in at once.
void AuthManager::finishBrowserSignIn (bool ok, const juce::String& message)
{
    stopTimer();
    browserSignInActive = false;
    pollInFlight = false;

    // Taken out of the member first: a completion that calls beginBrowserSignIn sets a new onDone,
    // which clearing it afterwards would wipe out.
    auto done = std::move (onDone);
    onDone = nullptr;

    if (done)
        done (ok, message);
}

void AuthManager::cancelBrowserSignIn()
{
    stopTimer();
    // Unlike finishing, cancelling raises the number, so a start or poll answer still on its way
    // is ignored even if a new attempt has begun.
    ++generation;
    browserSignInActive = false;
    pollInFlight = false;
    onDone = nullptr;
}

void AuthManager::restoreSession (std::function<void()> decided)
{
    juce::WeakReference<AuthManager> self (this);
    // Remembers the state at the time of asking; the callback applies the stored token only if the
    // number is still the same.
    const auto asked = tokenGeneration;

    keychain.read ([self, asked, decided = std::move (decided)] (juce::String token)
    {
        auto* manager = self.get();

        if (manager == nullptr)
            return;

        // A sign-in or sign-out made while the lookup ran is newer than what it found.
        if (token.isNotEmpty() && manager->tokenGeneration == asked)
        {
            // Not written back to the store, since it has just come from there.
            manager->applyToken (token, false);
            logMessage ("auth: session restored (account " + sanitiseForLog (manager->api.accountId(), 80) + ")");
        }

        // Called whether a token was applied, none was found or the answer was stale.
        if (decided)
            decided();
    });
}

void AuthManager::signOut (bool forced)
{
    // Raised before the store is cleared, so a lookup that already read the old token can't sign
    // the user back in.
    ++tokenGeneration;
    keychain.clear();
    applyToken ({}, forced);
}

void AuthManager::applyToken (const juce::String& token, bool forcedSignOut)
{
    AccountChange change;
    // The old state has to be copied before the lines below overwrite it, as listeners compare
    // both sides.
    change.wasSignedIn = signedIn;
    change.previousAccount = signedInAccount;

    api.setToken (token);
    signedIn = token.isNotEmpty();
    // Asked only after setToken, so that the account id belongs to the new token.
    signedInAccount = signedIn ? api.accountId() : juce::String();

    change.signedIn = signedIn;
    change.account = signedInAccount;
    // A forced flag passed along with a non-empty token is dropped: only a sign-out can be forced.
    change.forced = forcedSignOut && !signedIn;

    if (onAccountChanged)
        onAccountChanged (change);
}
} // namespace qv

// Account, credits and entitlement: the header, the credits poll and the sign-out sequence.
#include "editor/QuavrelEditor.h"

#include "core/AppConfig.h"
#include "editor/AccountFigures.h"
#include "plugin/PluginProcessor.h"
#include "service/UrlLauncher.h"

using qv::AccountFigures;

namespace
{
/** How long a lookup of the stored token may take before the window says it is starting; a usual
    lookup ends well before, so the window goes straight to its screen. */
constexpr int launchSplashDelayMs = 400;

/** How long the window waits for the stored token before it shows the sign-in screen: an unlock
    prompt of the Secret Service can wait for the user for good. A token found later still counts. */
constexpr int signInAfterLookupMs = 5000;

/** What a cancel of every request may cut off, leaving it unanswered for good. */
struct OpenRequests
{
    explicit OpenRequests (const QuavrelEditor& editor)
        : versionCheck (editor.processor.versionCheckInFlight), entitlement (editor.entitlementRequests.open()),
          email (editor.emailRequests.open())
    {
    }

    bool versionCheck, entitlement, email;
};

/** Asks again for what was open before a cut and still is: the version check, or no later window
    would ever check again and a required update could go unnoticed; and, for an account that
    stays signed in, its figures and e-mail, or the pill, the full run and the avatar stay unknown. */
void askAgainWhatWasCut (QuavrelEditor& editor, const OpenRequests& before, bool accountStays)
{
    auto& processor = editor.processor;

    if (before.versionCheck && processor.versionCheckInFlight)
    {
        processor.versionCheckInFlight = false;
        processor.startVersionCheck();
    }

    if (!accountStays)
        return;

    if (before.entitlement && editor.entitlementRequests.open())
        editor.refreshEntitlement();

    if (before.email && editor.emailRequests.open())
        editor.refreshAccountEmail();
}

/** Cuts off every answer still on its way (the previous account's), forgetting the download chain
    that loses its answer. */
void cancelEveryRequest (QuavrelEditor& editor)
{
    const OpenRequests before (editor);

    editor.processor.api.cancelAll();
    editor.abandonArtifactDownload();
    askAgainWhatWasCut (editor, before, false);
}

} // namespace

void QuavrelEditor::cancelRun (bool untilIdle)
{
    const OpenRequests before (*this);
    auto& session = processor.session;

    session.cancel();

    if (untilIdle && session.state != qv::TranscriptionSession::idle)
        session.cancel();

    abandonArtifactDownload();
    askAgainWhatWasCut (*this, before, true);
}

void QuavrelEditor::fetchEntitlementChecked (std::function<void (const qv::EntitlementResult&)> handler)
{
    // Without a token the answer could only be a 401, and a second sign-out.
    if (!processor.auth.signedIn)
        return;

    const juce::Component::SafePointer<QuavrelEditor> safeThis (this);
    const auto generation = accountGeneration;
    const auto serial = ++entitlementRequests.asked;

    const auto current = [safeThis, generation] { return safeThis != nullptr && safeThis->accountGeneration == generation; };
    const auto answered = [safeThis, serial]
    {
        if (safeThis != nullptr)
            safeThis->entitlementRequests.answer (serial);
    };

    processor.api.fetchEntitlement (
        [safeThis, current, answered, handler] (qv::EntitlementResult answer)
        {
            if (!current())
            {
                answered();
                return;
            }

            if (answer.ok || answer.httpStatus != 404)
            {
                answered();
                handler (answer);
                return;
            }

            // No entitlement endpoint: the plain balance, valid for every instrument.
            safeThis->processor.api.fetchCredits (
                [current, answered, handler] (int credits)
                {
                    answered();

                    if (current())
                        handler (AccountFigures::fromPlainCredits (credits));
                });
        });
}

void QuavrelEditor::refreshEntitlement()
{
    // The handler only runs while this editor lives.
    fetchEntitlementChecked ([this] (const qv::EntitlementResult& answer)
    {
        if (answer.ok)
        {
            if (processor.auth.signedIn)
            {
                entitlement = answer;
                entitlementKnown = true;
                applySpendable();
            }
        }
        else if (answer.httpStatus == 401)
        {
            signOut (SignOutSite::unauthorized);
        }
    });
}

void QuavrelEditor::applySpendable()
{
    const auto selected = configPanel.getOptions().appName;
    const auto spendable = AccountFigures::spendable (entitlement, selected);

    if (spendable >= 0)
        spendableCredits = spendable;

    creditsPill.text = AccountFigures::pillText (entitlement);
    creditsPill.planScope = AccountFigures::planScope (entitlement);
    creditsPill.setVisible (mainShown);
    creditsPill.repaint();

    const auto& session = processor.session;

    if (session.state == qv::TranscriptionSession::outOfCredits)
    {
        // A refusal for the plan's coverage is about the refused run's instrument, not the selection.
        const auto usable = session.creditsCode == "PLAN_NOT_COVERING_APP"
                                ? AccountFigures::spendable (entitlement, session.options.appName)
                                : spendable;

        if (usable >= 0)
            creditsArrived = usable != 0;
    }

    updateFlightVisuals();
    updateStageScreens();
    updateFooter();
    updateAccountInfo();

    const auto [uncovered, known] = AccountFigures::uncoveredApps (entitlement);
    configPanel.setUncoveredApps (uncovered, known);

    resized();
}

void QuavrelEditor::updateAccountInfo()
{
    const auto email = processor.accountEmail;
    avatarButton.initial = email.isEmpty() ? juce::String ("?") : email.substring (0, 1).toUpperCase();
    avatarButton.repaint();

    const auto plan = AccountFigures::planLabel (entitlement);
    accountMenu.email = email;
    accountMenu.planLabel = plan;
    accountMenu.renewalText = AccountFigures::renewalText (entitlement);
    accountMenu.layoutPanel();
    accountMenu.repaint();

    const auto linkShown = mainShown && plan == "Free account";

    if (upgradeLink.isVisible() != linkShown)
    {
        upgradeLink.setVisible (linkShown);
        resized();
    }
}

void QuavrelEditor::refreshAccountEmail()
{
    if (!processor.auth.signedIn)
        return;

    processor.api.fetchAccountEmail (
        [safeThis = juce::Component::SafePointer<QuavrelEditor> (this), generation = accountGeneration,
         serial = ++emailRequests.asked] (juce::String email)
        {
            if (safeThis == nullptr)
                return;

            safeThis->emailRequests.answer (serial);

            if (email.isEmpty() || safeThis->accountGeneration != generation || !safeThis->processor.auth.signedIn)
                return;

            safeThis->processor.accountEmail = email;
            safeThis->updateAccountInfo();
        });
}

void QuavrelEditor::handleSignedIn()
{
    ++accountGeneration;

    // The processor has applied the change to the run (followed, ended or taken up) and cut the
    // previous account's requests; what is left here is the window's own.
    abandonArtifactDownload();

    if (std::exchange (processor.runInputResumed, false) && processor.pendingInput.hasPending)
    {
        loadedCard.setPending (processor.pendingInput.pending);
        forgetRefusedFile();
        showResumedInput();
    }

    creditsPill.text = {};
    creditsPill.setVisible (false);
    creditsPill.repaint();

    spendableCredits = -1;
    entitlement = {};
    entitlementKnown = false;
    processor.accountEmail = {};

    refreshEntitlement();
    refreshAccountEmail();

    // Signed in again on the upsell screen: the sign-out stopped the poll that waits for credits.
    if (processor.session.state == qv::TranscriptionSession::outOfCredits && !creditsPollTimer.isTimerRunning())
        creditsPollTimer.startTimer (CreditsPollTimer::periodMs);

    showMain();
}

void QuavrelEditor::handleAccountChanged (const qv::AccountChange& change)
{
    // A sign-in through the sign-in screen or the restore at opening carries on from their own
    // completions; one that arrives while the main screen shows is the keyring's, read again.
    if (change.signedIn && mainShown && !accountPending)
        handleSignedIn();
}

void QuavrelEditor::beginAccountRestore()
{
    auto& auth = processor.auth;

    // A run met HTTP 401 while no window was open: the token would be cleared as soon as it was read.
    if (processor.session.sessionExpired)
    {
        signOut (SignOutSite::construction);
        settleAccount();
        return;
    }

    // Signed in by an earlier window: the stored token is read again, but nothing waits for it.
    if (auth.signedIn)
    {
        showMain();
        auth.restoreSession();
        settleAccount();
        return;
    }

    // Showing the sign-in screen before the answer would flash it at every user who is signed in.
    accountPending = true;
    tokenLookupOpen = true;
    const juce::Component::SafePointer<QuavrelEditor> safeThis (this);

    auth.restoreSession ([safeThis]
    {
        if (safeThis == nullptr)
            return;

        safeThis->tokenLookupOpen = false;

        // The sign-in screen shows since the wait ran out: a token found now signs in as the user
        // would have, unless the user signed in or out meanwhile (the account manager kept it then).
        if (safeThis->signInShownWhileLookupOpen)
        {
            safeThis->signInShownWhileLookupOpen = false;

            if (safeThis->processor.auth.signedIn && !safeThis->mainShown)
                safeThis->handleSignedIn();

            return;
        }

        // A sign-out in the meantime has shown the sign-in screen already.
        if (safeThis->accountPending)
        {
            if (safeThis->processor.auth.signedIn)
                safeThis->showMain();
            else
                safeThis->showSignInForRestore();
        }

        safeThis->settleAccount();
    });

    // A lookup held up by a prompt of the Secret Service must not leave a blank window.
    juce::Timer::callAfterDelay (launchSplashDelayMs, [safeThis]
    {
        if (safeThis != nullptr && safeThis->accountPending)
            safeThis->launchSplash.setVisible (true);
    });

    // Nor a window with no way out while the prompt waits for the user.
    delayedCalls.callAfter (signInAfterLookupMs,
                            [this]
                            {
                                if (!accountPending)
                                    return;

                                signInShownWhileLookupOpen = true;
                                showSignInForRestore();
                                settleAccount();
                            });
}

void QuavrelEditor::showSignInForRestore()
{
    login.setVisible (true);

    // A browser sign-in begun in a window since closed still runs; this one waits for it.
    login.resumeBrowserSignIn();
}

void QuavrelEditor::settleAccount()
{
    accountPending = false;
    launchSplash.setVisible (false);

    auto entitlementRequested = false;

    if (processor.auth.signedIn)
    {
        if (creditsPill.text.isEmpty())
        {
            refreshEntitlement();
            entitlementRequested = true;
        }

        if (processor.accountEmail.isEmpty())
            refreshAccountEmail();
    }

    resized();
    updateAccountInfo();

    restoreFromSession (entitlementRequested);
}

void QuavrelEditor::signOut (SignOutSite site)
{
    auto& session = processor.session;
    const auto cancelCapture = [this]
    {
        if (processor.capture.getState() != qv::CaptureState::idle)
            processor.capture.cancel();
    };

    // Signed out already (a late 401, or a run that met one after the first): the sequence has
    // run; again, it would cut off a sign-in under way and empty the form being typed in. A stored
    // token still being looked up is not signed out yet: the sequence must win over its answer.
    if (!processor.auth.signedIn && !tokenLookupOpen)
    {
        if (site == SignOutSite::sessionExpired || site == SignOutSite::construction)
            session.sessionExpired = false;

        return;
    }

    switch (site)
    {
        case SignOutSite::logOut:
            cancelCapture();
            break;

        case SignOutSite::sessionExpired:
            session.sessionExpired = false;
            cancelCapture();
            break;

        case SignOutSite::construction:
            session.sessionExpired = false;
            break;

        case SignOutSite::unauthorized:
            break;
    }

    // Before any request is cut: a paid run is left for its account (a forced sign-out), or ends
    // with the user's own Log out, and the cut no longer ends it.
    processor.auth.signOut (site != SignOutSite::logOut);

    if (site != SignOutSite::construction)
        cancelEveryRequest (*this);
    else
        abandonArtifactDownload();

    // Only the user's own log out leaves nothing behind. A sign-out the service forced keeps what
    // the user had loaded and says why: a plain sign-in screen would look like a lost session.
    const auto forced = site != SignOutSite::logOut;
    showLogin (forced);

    if (forced)
        login.showSignOutReason (qv::TranscriptionSession::sessionExpiredText());
}

void QuavrelEditor::openUpgradePage (const juce::String& campaign)
{
    processor.auth.urlLauncher().open (qv::upgradePageUrl (qv::AppConfig::load().hubUrl, campaign));
}

void QuavrelEditor::openWebsite()
{
    processor.auth.urlLauncher().open (QV_WEBSITE_URL);
}

void QuavrelEditor::toggleAccountMenu()
{
    if (accountMenu.isVisible())
    {
        accountMenu.setVisible (false);
        return;
    }

    accountMenu.setVisible (true);
    accountMenu.toFront (false);
    accountMenu.layoutPanel();

    if (accountMenu.isShowing())
        accountMenu.grabKeyboardFocus();

    // An e-mail lookup lost to a cancel would otherwise leave the menu without an address for good.
    if (processor.accountEmail.isEmpty() && processor.auth.signedIn)
        refreshAccountEmail();
}

#pragma once

#include <juce_core/juce_core.h>

namespace qv
{
/** One change of the signed-in account, by whatever road: a sign-in by e-mail or browser, a token
    restored or read again from the secret store, a sign-out the service forced, or Log out. An
    account id is empty when the token names none that can be read. */
struct AccountChange
{
    bool wasSignedIn = false;
    juce::String previousAccount;
    bool signedIn = false;
    juce::String account;
    /** A sign-out the service forced (HTTP 401), not the user's own Log out. */
    bool forced = false;

    /** The same account's token read again: nothing changed for the run or the window. */
    bool keepsAccount() const
    {
        return wasSignedIn && signedIn && account.isNotEmpty() && account == previousAccount;
    }
};
} // namespace qv

#pragma once

#include "localhub/HubCrypto.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

namespace qv::localhub
{
/** One account of the stand-in service. */
struct Account
{
    juce::String id, email;
    PasswordHash password;
    int credits = 0, offerCredits = 0, purchasedCredits = 0;
    bool coversAllApps = true;
    juce::StringArray coveredApps;
    juce::int64 creditsResetAt = 0;
    bool socialOnly = false;

    bool covers (const juce::String& app) const { return coversAllApps || coveredApps.contains (app); }

    /** What the user record reports as the balance: plan credits while the plan covers any
        app, plus offer and purchased credits. */
    int totalCredits() const;

    /** Takes one credit for a full run of the app; false when none can be spent on it. */
    bool spendCredit (const juce::String& app);

    /** Why a full run of the app is refused: "PLAN_NOT_COVERING_APP" or "INSUFFICIENT_CREDITS". */
    juce::String refusalCode (const juce::String& app) const;

    /** Applies the fields of a seed entry or a control request that are present. */
    bool applyFields (const juce::var& json, juce::String& error);

    /** The public form: never the password. */
    juce::var toJson() const;
};

/** Reads accounts from seed JSON ({"accounts": [...]}); ids default to "usr" + four digits. */
std::optional<std::vector<Account>> parseAccounts (const juce::var& json, int firstNumber, juce::String& error);
} // namespace qv::localhub

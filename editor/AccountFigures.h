#pragma once

#include "service/ApiResults.h"

namespace qv
{
/** What the window shows about an account, derived from its last entitlement answer. */
struct AccountFigures
{
    /** The plan covers the app (every app, or an exact match in the covered list). */
    static bool covers (const EntitlementResult& e, const juce::String& appName);

    /** Credits that can be spent on the app: the plan's credits only when it covers the app,
        offer and purchased credits always; -1 when the answer is not ok. */
    static int spendable (const EntitlementResult& e, const juce::String& appName);

    /** Plan, offer and purchased credits together, whatever the coverage. */
    static int total (const EntitlementResult& e);

    /** "N credits", or "? credits" when the answer is not ok or the total is negative. */
    static juce::String pillText (const EntitlementResult& e);

    /** "Piano only" for a plan of one instrument without offer credits; else empty. */
    static juce::String planScope (const EntitlementResult& e);

    /** "All instruments plan", "Piano plan", "Free account"; empty when the answer is not ok. */
    static juce::String planLabel (const EntitlementResult& e);

    /** "Credits renew on Mar 5, 2026" in local time; empty when the reset time is unknown. */
    static juce::String renewalText (const EntitlementResult& e);

    /** The catalogue's apps the plan does not cover, and whether that list is known: only for an
        ok answer with a non-empty, partial coverage and no offer credits. */
    static std::pair<juce::StringArray, bool> uncoveredApps (const EntitlementResult& e);

    /** The entitlement of an account the service keeps no plan for: its plain balance on every
        instrument (ok when the count is known). */
    static EntitlementResult fromPlainCredits (int credits);
};
} // namespace qv

/*
 * Turns an entitlement answer into the numbers and texts of the account display. The functions
 * keep no state, so the same answer gives the same figures. Plan credits depend on coverage, while
 * offer and purchased credits count for any instrument, and several texts below follow from that
 * difference.
 */
#include "editor/AccountFigures.h"

#include "core/Instruments.h"

namespace qv
{
bool AccountFigures::covers (const EntitlementResult& e, const juce::String& appName)
{
    return e.coversAllApps || e.coveredApps.contains (appName, false);
}

int AccountFigures::spendable (const EntitlementResult& e, const juce::String& appName)
{
    if (! e.ok)
        return -1;

    // With 50 plan, 5 offer and 10 purchased credits, a covered app has 65 to spend and another
    // one 15.
    return (covers (e, appName) ? e.credits : 0) + e.offerCredits + e.purchasedCredits;
}

int AccountFigures::total (const EntitlementResult& e) { return e.credits + e.offerCredits + e.purchasedCredits; }

juce::String AccountFigures::pillText (const EntitlementResult& e)
{
    const auto sum = total (e);
    return (e.ok && sum >= 0 ? juce::String (sum) : juce::String ("?")) + " credits";
}

juce::String AccountFigures::planScope (const EntitlementResult& e)
{
    // Offer credits can be spent on any instrument, so "only" would be untrue with them.
    if (e.ok && e.coveredApps.size() == 1 && e.offerCredits == 0 && ! e.coversAllApps)
        return instrumentLabel (e.coveredApps[0]) + " only";

    return {};
}

juce::String AccountFigures::planLabel (const EntitlementResult& e)
{
    if (! e.ok)
        return {};

    if (e.coversAllApps)
        return "All instruments plan";

    if (! e.coveredApps.isEmpty())
        return instrumentLabel (e.coveredApps[0]) + " plan";

    // The editor's updateAccountInfo compares with this exact text to show the upgrade link;
    // change both together.
    return "Free account";
}

juce::String AccountFigures::renewalText (const EntitlementResult& e)
{
    if (e.creditsResetAt <= 0)
        return {};

    static const char* const months[] = { "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };
    // The reset time is in seconds and juce::Time takes milliseconds. getMonth counts from 0, so
    // it indexes the table directly.
    const juce::Time reset (e.creditsResetAt * 1000);

    return juce::String ("Credits renew on ") + months[reset.getMonth()] + " " + juce::String (reset.getDayOfMonth())
           + ", " + juce::String (reset.getYear());
}

std::pair<juce::StringArray, bool> AccountFigures::uncoveredApps (const EntitlementResult& e)
{
    if (! e.ok || e.coveredApps.isEmpty() || e.coversAllApps || e.offerCredits != 0)
        return { {}, false };

    juce::StringArray apps;

    for (const auto& row : kInstruments)
        if (! e.coveredApps.contains (row.appName, false))
            apps.add (row.appName);

    return { apps, true };
}

EntitlementResult AccountFigures::fromPlainCredits (int credits)
{
    EntitlementResult e;
    e.ok = credits >= 0;
    e.credits = juce::jmax (0, credits);
    e.coversAllApps = e.ok;
    // Matches the answer that leads here. It must not be 401, which would make refreshEntitlement
    // sign the user out when the balance is unknown.
    e.httpStatus = 404;
    return e;
}
} // namespace qv

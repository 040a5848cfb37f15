#include "editor/AccountFigures.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using qv::AccountFigures;

namespace
{
// Builds a successful answer. The reset time keeps its default, which the renewal test relies on
// for its empty text.
qv::EntitlementResult entitlement (juce::StringArray covered, int credits, int offer, int purchased, bool all = false)
{
    qv::EntitlementResult e;
    e.ok = true;
    e.credits = credits;
    e.offerCredits = offer;
    e.purchasedCredits = purchased;
    e.coversAllApps = all;
    e.coveredApps = std::move (covered);
    e.httpStatus = 200;
    return e;
}
} // namespace

TEST (AccountFigures, DisplayFromEntitlement)
{
    struct Case
    {
        const char* name;
        qv::EntitlementResult e;
        int spendablePiano, spendableGuitar;
        juce::String pill, scope, plan;
        int uncovered; // -1: not known
    };

    // In the first row the covered piano can spend 5 + 2 = 7, while the guitar gets only the 2
    // purchased credits. An offer credit counts for both, giving 8 and 3. The free account shows 3
    // credits on its pill yet can spend 0, as no app is covered.
    const std::vector<Case> cases {
        { "piano plan", entitlement ({ "pianozeph" }, 5, 0, 2), 7, 2, "7 credits", "Piano only", "Piano plan", 10 },
        { "piano plan with an offer", entitlement ({ "pianozeph" }, 5, 1, 2), 8, 3, "8 credits", "", "Piano plan", -1 },
        { "two instruments", entitlement ({ "pianozeph", "guitarzeph" }, 5, 0, 0), 5, 5, "5 credits", "", "Piano plan", 9 },
        { "all instruments", entitlement ({}, 4, 0, 1, true), 5, 5, "5 credits", "", "All instruments plan", -1 },
        { "free account", entitlement ({}, 3, 0, 0), 0, 0, "3 credits", "", "Free account", -1 },
        { "not ok", qv::EntitlementResult(), -1, -1, "? credits", "", "", -1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (AccountFigures::spendable (c.e, "pianozeph"), c.spendablePiano);
        EXPECT_EQ (AccountFigures::spendable (c.e, "guitarzeph"), c.spendableGuitar);
        EXPECT_EQ (AccountFigures::pillText (c.e), c.pill);
        EXPECT_EQ (AccountFigures::planScope (c.e), c.scope);
        EXPECT_EQ (AccountFigures::planLabel (c.e), c.plan);

        const auto [apps, known] = AccountFigures::uncoveredApps (c.e);
        EXPECT_EQ (known ? apps.size() : -1, c.uncovered);
        // Holds for rows with an unknown list too: the free account does not cover the piano, yet
        // the list must not name it.
        EXPECT_FALSE (apps.contains ("pianozeph"));
    }

    // Coverage is compared exactly.
    EXPECT_FALSE (AccountFigures::covers (entitlement ({ "PianoZeph" }, 1, 0, 0), "pianozeph"));
}

TEST (AccountFigures, PlainCreditsStandInForAMissingEntitlement)
{
    const auto three = AccountFigures::fromPlainCredits (3);
    EXPECT_TRUE (three.ok);
    EXPECT_EQ (three.credits, 3);
    EXPECT_TRUE (three.coversAllApps);
    EXPECT_EQ (three.httpStatus, 404);
    EXPECT_EQ (AccountFigures::planLabel (three), "All instruments plan");
    EXPECT_EQ (AccountFigures::pillText (three), "3 credits");

    // A count of -1 must give a failed result with 0 credits, not a negative balance.
    const auto unknown = AccountFigures::fromPlainCredits (-1);
    EXPECT_FALSE (unknown.ok);
    EXPECT_EQ (unknown.credits, 0);
    EXPECT_FALSE (unknown.coversAllApps);
}

TEST (AccountFigures, RenewalDateInLocalTime)
{
    struct ParisTime
    {
        // Members are initialised before the constructor body runs, so tzset there already reads
        // the Paris value.
        qvtest::ScopedEnv tz { "TZ", juce::String ("Europe/Paris") };
        ParisTime() { ::tzset(); }
        ~ParisTime() { ::tzset(); }
    };

    ParisTime paris;

    auto e = entitlement ({}, 0, 0, 0);
    EXPECT_TRUE (AccountFigures::renewalText (e).isEmpty());

    e.creditsResetAt = 1772668800; // 2026-03-05 00:00 UTC
    EXPECT_EQ (AccountFigures::renewalText (e), "Credits renew on Mar 5, 2026");

    e.creditsResetAt = 1772668800 - 1800; // 23:30 UTC on the 4th is already the 5th in Paris
    EXPECT_EQ (AccountFigures::renewalText (e), "Credits renew on Mar 5, 2026");

    // Forty days after 1 January 1970: 31 lead to 1 February, 9 more to the 10th.
    e.creditsResetAt = 86400 * 40; // a date in the past still prints
    EXPECT_EQ (AccountFigures::renewalText (e), "Credits renew on Feb 10, 1970");
}

/*
 * Keeps an account's three credit balances and converts accounts from and to JSON. Plan credits
 * count only with coverage; offer and purchased credits pay for any app. parseAccounts builds each
 * account through applyFields, and one bad entry rejects the whole list.
 */
#include "localhub/Accounts.h"

namespace qv::localhub
{
int Account::totalCredits() const
{
    // Plan credits count as soon as any app is covered, whichever it is. With 5 plan, 2 offer and
    // 1 purchased credits the total is 8, or 3 without coverage.
    return (coversAllApps || ! coveredApps.isEmpty() ? credits : 0) + offerCredits + purchasedCredits;
}

// Takes one credit from the first balance that can pay: plan, then offer, then purchased. On false
// nothing has changed.
bool Account::spendCredit (const juce::String& app)
{
    if (covers (app) && credits > 0)
        --credits;
    else if (offerCredits > 0)
        --offerCredits;
    else if (purchasedCredits > 0)
        --purchasedCredits;
    else
        return false;

    return true;
}

// Meant for after spendCredit has returned false, since it does not look at offer or purchased
// credits. Plan credits left over for other apps give the coverage code.
juce::String Account::refusalCode (const juce::String& app) const
{
    return credits > 0 && ! covers (app) ? "PLAN_NOT_COVERING_APP" : "INSUFFICIENT_CREDITS";
}

// Fields missing from the JSON keep their current values. A bad "coverage" returns false after the
// password and balances before it were already set, so the caller must drop the account, as
// parseAccounts does.
bool Account::applyFields (const juce::var& json, juce::String& error)
{
    const auto readInt = [&json] (const char* name, int& target)
    {
        if (json.hasProperty (name))
            target = (int) json.getProperty (name, target);
    };

    if (json.hasProperty ("password"))
        password = PasswordHash::make (json.getProperty ("password", {}).toString().toStdString());

    readInt ("credits", credits);
    readInt ("offerCredits", offerCredits);
    readInt ("purchasedCredits", purchasedCredits);

    if (json.hasProperty ("coverage"))
    {
        const auto coverage = json.getProperty ("coverage", {});

        if (coverage.toString() == "all" && coverage.isString())
        {
            coversAllApps = true;
            coveredApps.clear();
        }
        else if (auto* apps = coverage.getArray())
        {
            // The array replaces the old coverage rather than adding to it; an empty one leaves no
            // app covered.
            coversAllApps = false;
            coveredApps.clear();

            for (const auto& app : *apps)
                coveredApps.add (app.toString());
        }
        else
        {
            error = "\"coverage\" is \"all\" or an array of app identifiers";
            return false;
        }
    }

    if (json.hasProperty ("creditsResetAt"))
        creditsResetAt = (juce::int64) json.getProperty ("creditsResetAt", 0);

    if (json.hasProperty ("socialOnly"))
        socialOnly = (bool) json.getProperty ("socialOnly", false);

    return true;
}

// Leaves the password out, even as a hash.
juce::var Account::toJson() const
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("id", id);
    o->setProperty ("email", email);
    o->setProperty ("credits", credits);
    o->setProperty ("offerCredits", offerCredits);
    o->setProperty ("purchasedCredits", purchasedCredits);

    if (coversAllApps)
    {
        o->setProperty ("coverage", "all");
    }
    else
    {
        juce::Array<juce::var> apps;

        for (const auto& app : coveredApps)
            apps.add (app);

        o->setProperty ("coverage", apps);
    }

    o->setProperty ("creditsResetAt", creditsResetAt);
    o->setProperty ("socialOnly", socialOnly);
    return o;
}

std::optional<std::vector<Account>> parseAccounts (const juce::var& json, int firstNumber, juce::String& error)
{
    auto* list = json.getProperty ("accounts", {}).getArray();

    if (list == nullptr)
    {
        error = "expected {\"accounts\": [...]}";
        return std::nullopt;
    }

    std::vector<Account> accounts;
    int number = firstNumber;

    for (const auto& entry : *list)
    {
        Account a;
        a.email = entry.getProperty ("email", {}).toString().trim();

        if (! entry.isObject() || a.email.isEmpty())
        {
            error = "every account needs an \"email\"";
            return std::nullopt;
        }

        // The default is built even when the entry has its own id, so the number follows the
        // position in the list: counting from 1, a second entry without an id gets "usr0002"
        // whatever the first one had.
        a.id = entry.getProperty ("id", "usr" + juce::String (number++).paddedLeft ('0', 4)).toString();

        if (! a.applyFields (entry, error))
            return std::nullopt;

        accounts.push_back (a);
    }

    return accounts;
}
} // namespace qv::localhub

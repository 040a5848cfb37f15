/*
 * Lets a test steer the running service over HTTP: it reads and changes accounts, tokens,
 * sign-ins, conversions, faults and settings. One method handles it all, checking the peer first
 * and then comparing method and path case by case until one returns. Journal and fault requests
 * are answered before stateLock is taken; the cases after that run under it and may call the
 * Locked helpers. Changes that a waiting request may depend on are followed by a notify on
 * stateChanged.
 */
#include "localhub/HubServerDetail.h"

namespace qv::localhub
{
using namespace hubdetail;

HttpReply HubServer::control (const httplib::Request& request, const std::string& body)
{
    // Comes before anything else, so a peer from another machine can neither read nor change
    // state.
    if (!isLoopbackAddress (request.remote_addr))
        return errorReply (403, "FORBIDDEN", "The control interface answers loopback peers only");

    const auto json = parseJson (body);
    // Leaves the part behind the prefix, so "/__localhub/accounts/credits" is compared as
    // "accounts/credits".
    const auto path = textFromPeer (request.path).fromFirstOccurrenceOf ("/__localhub/", false, false);
    const auto& method = request.method;
    const auto is = [&] (const char* m, const char* p) { return method == m && path == p; };
    const auto ok = [] (const juce::var& value) { return jsonReply (200, value); };
    const auto bad = [] (const juce::String& message) { return jsonReply (400, object ({{"error", message}})); };

    if (is ("GET", "journal"))
        return ok (object ({{"entries", journal.entries()}}));
    if (is ("DELETE", "journal"))
    {
        journal.clear();
        return ok (object ({}));
    }
    if (is ("GET", "faults"))
        return ok (object ({{"faults", faults.list()}}));
    if (is ("DELETE", "faults"))
    {
        faults.clear();
        return ok (object ({}));
    }

    if (is ("POST", "faults"))
    {
        juce::String error;
        const auto fault = Fault::fromJson (json, error);
        return fault ? ok (object ({{"id", faults.add (*fault)}})) : bad (error);
    }

    // A unique_lock rather than a lock_guard, because the reset below releases it early.
    std::unique_lock<std::mutex> guard (stateLock);

    if (is ("POST", "reset"))
    {
        resetLocked();
        juce::String error;
        const auto seeded = loadSeedLocked (error);
        // The state is complete at this point; the fault book has its own lock, and deleting files
        // could take long enough to hold up other requests.
        guard.unlock();
        faults.clear();
        journal.clear();
        options.dataFolder.getChildFile ("storage").deleteRecursively();
        // A seed error is reported only here, so faults, journal and stored files are cleared even
        // when seeding fails.
        return seeded ? ok (object ({})) : jsonReply (500, object ({{"error", error}}));
    }

    // Reads accounts directly, so it must be called with stateLock held.
    const auto accountList = [this]
    {
        juce::Array<juce::var> list;

        for (const auto& a : accounts)
            list.add (a.toJson());

        return object ({{"accounts", list}});
    };

    if (is ("GET", "accounts"))
        return ok (accountList());

    if (is ("POST", "accounts"))
    {
        juce::String error;
        const auto replace = (bool) json.getProperty ("replace", true);
        // Default ids start at 1 for a new list and behind the present count when merging: with
        // three accounts the first new number is 4.
        auto parsed = parseAccounts (json, replace ? 1 : (int) accounts.size() + 1, error);

        if (!parsed)
            return bad (error);

        if (replace)
        {
            accounts = std::move (*parsed);
        }
        else
        {
            // The raw entries are kept at hand because a parsed account no longer shows which
            // fields were given. Index i must mean the same account in both lists.
            const auto entries = json.getProperty ("accounts", {});

            for (size_t i = 0; i < parsed->size(); ++i)
            {
                auto& incoming = (*parsed)[i];

                if (auto* existing = findAccountLocked (incoming.email))
                {
                    // Applies the raw entry rather than the parsed account, so fields the request
                    // leaves out keep their present values instead of falling back to defaults.
                    if (!existing->applyFields (entries[(int) i], error))
                        return bad (error);
                }
                else
                {
                    // An id can be taken even when the email is new, so it is lengthened until it
                    // is free: "usr0004" becomes "usr0004x".
                    while (findAccountLocked (incoming.id) != nullptr)
                        incoming.id += "x";

                    accounts.push_back (incoming);
                }
            }
        }

        return ok (accountList());
    }

    if (is ("POST", "accounts/credits"))
    {
        auto* account = findAccountLocked (json.getProperty ("email", {}).toString());
        juce::String error;

        if (account == nullptr)
            return bad ("no account with that email");

        // The password is not one of the fields this request may change.
        auto fields = juce::JSON::parse (juce::JSON::toString (json, true));
        // Removed from a copy made through text, because a juce::var shares its object by
        // reference and the request's own json would change as well.
        fields.getDynamicObject()->removeProperty ("password");

        if (!account->applyFields (fields, error))
            return bad (error);

        return ok (account->toJson());
    }

    // Issues a token for an account without asking for its password, so a test can skip the login.
    if (is ("POST", "tokens"))
    {
        const auto* account = findAccountLocked (json.getProperty ("email", {}).toString());

        if (account == nullptr)
            return bad ("no account with that email");

        return ok (object ({{"token", juce::String (issueTokenLocked (*account))}, {"userId", account->id}}));
    }

    if (is ("POST", "tokens/revoke"))
    {
        int count = 0;

        if (json.hasProperty ("token"))
        {
            // A token that does not verify is no error; the answer then reports 0 revoked.
            if (const auto payload = tokens->verify (json.getProperty ("token", {}).toString().toStdString()))
            {
                revokedTokens.insert (payload->getProperty ("jti", {}).toString());
                ++count;
            }
        }
        else if (const auto* account = findAccountLocked (json.getProperty ("email", {}).toString()))
        {
            // Counts only ids that were not yet revoked: with three tokens issued and one revoked
            // before, the answer is 2.
            for (const auto& [tokenId, userId] : issuedTokens)
                if (userId == account->id && revokedTokens.insert (tokenId).second)
                    ++count;
        }
        else
        {
            return bad ("give \"token\" or the \"email\" of an account");
        }

        return ok (object ({{"revoked", count}}));
    }

    if (is ("GET", "desktop-auth"))
    {
        juce::Array<juce::var> list;

        for (const auto& [rid, signIn] : signIns)
        {
            // Expiry is worked out when somebody asks rather than by a timer, so a stale pending
            // request changes state here, before it is listed.
            if (signIn->state == "pending" && juce::Time::currentTimeMillis() - signIn->createdMs > signInLifetimeMs)
                signIn->state = "expired";

            list.add (object ({{"rid", rid}, {"state", signIn->state}}));
        }

        return ok (object ({{"requests", list}}));
    }

    if (is ("POST", "desktop-auth/approve") || is ("POST", "desktop-auth/expire"))
    {
        const auto it = signIns.find (json.getProperty ("rid", {}).toString());

        if (it == signIns.end())
            return bad ("no sign-in request with that rid");

        if (path.endsWith ("expire"))
        {
            it->second->state = "expired";
            return ok (object ({}));
        }

        const auto email = json.getProperty ("email", {}).toString();
        // Without an email the first account approves, which spares a test with a single account
        // from naming it.
        const auto* account =
            email.isEmpty() ? (accounts.empty() ? nullptr : &accounts.front()) : findAccountLocked (email);

        if (account == nullptr)
            return bad ("no such account");

        it->second->state = "approved";
        // Stores the id, not the pointer, since the accounts vector may change before the sign-in
        // is picked up.
        it->second->userId = account->id;
        return ok (object ({}));
    }

    if (is ("POST", "app-version"))
    {
        // Each field is changed only when present, and the answer shows all three as they now
        // stand.
        if (json.hasProperty ("minSupported"))
            minSupported = json.getProperty ("minSupported", {}).toString();
        if (json.hasProperty ("latest"))
            latestVersion = json.getProperty ("latest", {}).toString();
        if (json.hasProperty ("downloadUrl"))
            downloadUrl = json.getProperty ("downloadUrl", {}).toString();
        return ok (object ({{"minSupported", minSupported}, {"latest", latestVersion}, {"downloadUrl", downloadUrl}}));
    }

    if (is ("GET", "conversions"))
    {
        juce::Array<juce::var> list;

        for (const auto& id : conversionOrder)
            list.add (conversionJsonLocked (*conversions[id], true));

        return ok (object ({{"conversions", list}}));
    }

    if (path.startsWith ("conversions/"))
    {
        // "conversions/abc/fail" splits into "conversions", "abc" and "fail", so parts[1] is the
        // id and parts[2] the action. Other shapes fall through to the 404 at the end.
        const auto parts = juce::StringArray::fromTokens (path, "/", "");
        const auto it = conversions.find (parts[1]);

        if (it == conversions.end())
            return jsonReply (404, object ({{"error", "no such conversion"}}));

        auto& c = *it->second;

        if (parts.size() == 2 && method == "GET")
            return ok (conversionJsonLocked (c, true));

        if (parts.size() == 3 && parts[2] == "fail" && method == "POST")
        {
            // Sets the flag along with the status, so a failure ordered from here can be told from
            // other ones, then wakes the threads waiting on stateChanged.
            c.failedByControl = true;
            c.status = "failed";
            stateChanged.notify_all();
            return ok (conversionJsonLocked (c, true));
        }

        if (parts.size() == 3 && parts[2] == "drop-audio" && method == "POST")
        {
            // Clears the conversion's reference to its audio; the file on disk is not deleted
            // here.
            c.audio = juce::File();
            return ok (conversionJsonLocked (c, true));
        }
    }

    if (is ("POST", "trigger/hold"))
    {
        // Both switches default to true, so an empty body turns the hold on, and "enabled": false
        // is needed to end it. The notify lets waiting threads look at the new values.
        holdTriggers = (bool) json.getProperty ("enabled", true);
        processWhileHeld = (bool) json.getProperty ("process", true);
        stateChanged.notify_all();
        return ok (object ({{"enabled", holdTriggers}, {"process", processWhileHeld}}));
    }

    if (is ("POST", "artifacts/late"))
    {
        auto rule = std::make_shared<LateRule>();
        rule->type = json.getProperty ("type", {}).toString();
        rule->conversionId = json.getProperty ("conversionId", {}).toString();
        // Negative numbers count as 0, and at least one of the two limits must be above 0, as a
        // rule with neither would delay nothing.
        rule->asksLeft = juce::jmax (0, (int) json.getProperty ("asks", 0));
        rule->delayMs = juce::jmax (0, (int) json.getProperty ("ms", 0));

        if (artifactKind (rule->type) == nullptr || (rule->asksLeft == 0 && rule->delayMs == 0))
            return bad ("give an artefact \"type\" and \"asks\" or \"ms\"");

        lateRules.push_back (rule);
        return ok (object ({}));
    }

    if (is ("POST", "settings"))
    {
        if (json.hasProperty ("signedUrlTtlMs"))
            signedUrlTtlMs = (juce::int64) json.getProperty ("signedUrlTtlMs", 900000);

        return ok (object ({{"signedUrlTtlMs", signedUrlTtlMs}}));
    }

    // Reached by unknown paths and by known ones with the wrong method, so the message names both.
    return jsonReply (
        404, object ({{"error", "no such control request: " + juce::String (method) + " /__localhub/" + path}}));
}

} // namespace qv::localhub

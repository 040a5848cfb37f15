/*
 * Fills the account list from the seed file and answers the requests about accounts: sign-in, the
 * user record, entitlement and the app version. Login checks the password and can issue a token;
 * userFindOne and entitlement accept that token through authenticateLocked and then read the
 * account. Methods ending in Locked expect the caller to hold stateLock, which guards the accounts
 * and the token tables.
 */
#include "localhub/HubServerDetail.h"

namespace qv::localhub
{
using namespace hubdetail;

bool HubServer::loadSeedLocked (juce::String& error)
{
    const auto text = options.seedFile.loadFileAsString();
    juce::var json;

    if (!options.seedFile.existsAsFile() || juce::JSON::parse (text, json).failed())
    {
        error = "cannot read the seed file " + options.seedFile.getFullPathName();
        return false;
    }

    auto parsed = parseAccounts (json, 1, error);

    if (!parsed)
    {
        error = "seed file: " + error;
        return false;
    }

    // Assigned only after the whole file has parsed, so a failed load leaves the present accounts
    // as they were.
    accounts = std::move (*parsed);
    return true;
}

// Ids must match exactly, emails in any case. The pointer leads into the accounts vector, so it
// holds only until that vector grows or is replaced, and must not be kept after stateLock is
// released.
Account* HubServer::findAccountLocked (const juce::String& idOrEmail)
{
    for (auto& a : accounts)
        if (a.id == idOrEmail || a.email.equalsIgnoreCase (idOrEmail))
            return &a;

    return nullptr;
}

std::string HubServer::issueTokenLocked (const Account& account)
{
    const auto now = juce::Time::currentTimeMillis() / 1000;
    const auto tokenId = juce::String (randomHex (8));
    // Records whose token this is, so that the control interface can revoke all the tokens of an
    // account by its email.
    issuedTokens[tokenId] = account.id;
    return tokens->issue (object ({{"userId", account.id},
                                   {"email", account.email},
                                   {"iat", now},
                                   {"exp", now + tokenLifetimeSeconds},
                                   {"jti", tokenId}}));
}

std::optional<juce::String> HubServer::authenticateLocked (const httplib::Request& request, Reply& failure)
{
    const auto header = textFromPeer (request.get_header_value ("Authorization")).trim();
    // Set before the checks, so each early return below gives the same 401 and does not tell the
    // caller which check failed. On success the caller ignores it.
    failure = errorReply (401, "UNAUTHORIZED", "Missing or invalid token");

    if (!header.startsWithIgnoreCase ("Bearer "))
        return std::nullopt;

    const auto payload = tokens->verify (header.substring (7).trim().toStdString());

    if (!payload)
        return std::nullopt;

    const auto userId = payload->getProperty ("userId", {}).toString();
    const auto tokenId = payload->getProperty ("jti", {}).toString();

    // The account is looked up again because a control request can replace the list while tokens
    // for the old accounts are still around.
    if (revokedTokens.count (tokenId) > 0 || userId.isEmpty() || findAccountLocked (userId) == nullptr)
        return std::nullopt;

    return userId;
}

HttpReply HubServer::login (const std::string& body)
{
    const auto json = parseJson (body);
    const auto email = json.getProperty ("email", {}).toString().trim();
    const auto password = json.getProperty ("password", {}).toString().toStdString();

    if (!json.isObject() || email.isEmpty())
        return errorReply (400, "BAD_REQUEST", "email and password are required");

    const std::lock_guard<std::mutex> guard (stateLock);
    auto* account = findAccountLocked (email);

    // The lookup accepts ids too, so the email is compared once more to keep an id from working as
    // a login name.
    if (account == nullptr || account->email.compareIgnoreCase (email) != 0)
        return errorReply (404, "USER_NOT_FOUND", "No account found with this email");

    // Comes before the password check, so such an account gets this answer whatever password was
    // sent.
    if (account->socialOnly)
        return errorReply (403, "SOCIAL_LOGIN_REQUIRED", "This account signs in with an external provider");

    if (!account->password.matches (password))
        return errorReply (401, "WRONG_PASSWORD", "Incorrect email or password");

    auto answer = object (
        {{"user", object ({{"id", account->id}, {"email", account->email}, {"credits", account->totalCredits()}})}});

    // Without exposeToken the real service keeps the token in a cookie; the fixture sends none.
    if ((bool) json.getProperty ("exposeToken", false))
        answer.getDynamicObject()->setProperty ("token", juce::String (issueTokenLocked (*account)));

    return jsonReply (200, answer);
}

HttpReply HubServer::userFindOne (const httplib::Request& request)
{
    const std::lock_guard<std::mutex> guard (stateLock);
    Reply failure;
    const auto userId = authenticateLocked (request, failure);

    if (!userId)
        return failure;

    if (textFromPeer (param (request, "id")) != *userId)
        return errorReply (403, "FORBIDDEN", "That account is not yours");

    // Needs no null check: authenticateLocked has just found this account, and stateLock has been
    // held since.
    const auto* account = findAccountLocked (*userId);
    return jsonReply (
        200,
        object ({{"user",
                  object ({{"id", account->id}, {"email", account->email}, {"credits", account->totalCredits()}})}}));
}

HttpReply HubServer::entitlement (const httplib::Request& request)
{
    const std::lock_guard<std::mutex> guard (stateLock);
    Reply failure;
    const auto userId = authenticateLocked (request, failure);

    if (!userId)
        return failure;

    const auto* account = findAccountLocked (*userId);
    auto json = account->toJson();
    auto* o = json.getDynamicObject();

    // Starts from the full public form and takes out the identity fields, so a field added to
    // toJson shows up here too unless it is listed.
    for (auto* hidden : {"id", "email", "socialOnly"})
        o->removeProperty (hidden);

    return jsonReply (200, json);
}

HttpReply HubServer::appVersion()
{
    // Needs no token, but takes the lock because a control request can change these three strings.
    const std::lock_guard<std::mutex> guard (stateLock);
    return jsonReply (
        200, object ({{"minSupported", minSupported}, {"latest", latestVersion}, {"downloadUrl", downloadUrl}}));
}

} // namespace qv::localhub

// Sign-in, the account's credits, e-mail, entitlement and history.

#include "service/ApiClientInternal.h"

namespace qv
{
namespace
{
// Used by every request in these account calls; effectiveTimeout may still lower it.
constexpr int standardTimeoutMs = 15000;

// Tells real JSON numbers from look-alikes: the string "12" and the value true both fail.
bool isNumber (const juce::var& value) { return value.isInt() || value.isInt64() || value.isDouble(); }
} // namespace

// Signs in by e-mail and password and hands the token to the callback. It doesn't store the token
// for later requests; those carry it only once setToken has been called with it.
void ApiClient::login (const juce::String& email, const juce::String& password,
                       std::function<void (LoginResult)> callback)
{
    runAsync (
        [link = link, reply = makeReply (std::move (callback)), email, password]
        {
            juce::DynamicObject::Ptr body (new juce::DynamicObject());
            body->setProperty ("email", email);
            body->setProperty ("password", password);
            body->setProperty ("exposeToken", true);

            // The request's log line holds method, path, status and time, not the body with the
            // password.
            const auto answer =
                link->request ("POST", "/api/user-login", jsonText (body), standardTimeoutMs, false, {}, true, true);

            // Leaves without sending a result, so a cancelled sign-in also records no account.
            if (link->isCancelling())
                return;

            const auto json = parseAnswer (answer.text);

            LoginResult result;
            // The raw answer stands in for a missing message, but never when it carries a token.
            const auto carriesToken = textOf (json["token"]).isNotEmpty();
            // A plain-text "Bad gateway" has no "message" property and becomes the message itself.
            // An answer with a token but no message gives an empty one, which keeps the token out
            // of whatever shows or logs the message.
            result.message = json.hasProperty ("message") ? textOf (json["message"])
                                                          : (carriesToken ? juce::String() : answer.text);
            result.code = textOf (json["code"]);

            // A cancelled job has already returned, so 0 here means that the exchange brought no
            // usable answer.
            if (answer.status == 0)
                result.code = "NO_NETWORK";

            if (answer.status == 200)
            {
                result.token = textOf (json["token"]);

                const auto user = json["user"];
                // -1 stands for an unknown balance, which keeps it apart from a real 0.
                result.credits = user.isObject() && user.hasProperty ("credits") ? jsonToInt (user["credits"], -1) : -1;
                result.ok = result.token.isNotEmpty();

                if (result.ok)
                {
                    // Token and account are stored as a pair under one lock, and before the reply
                    // goes out. When the callback then passes this token to setToken, it matches
                    // loginToken and the account is kept even if the token itself names none.
                    const juce::ScopedLock sl (link->tokenLock);
                    link->account = textOf (user["id"]);
                    link->loginToken = result.token;
                    link->loginAccount = link->account;
                }
                else
                {
                    result.message = apitext::utf8 (u8"200 but no token \u2014 exposeToken not deployed?");
                }
            }

            if (! result.ok)
                logMessage ("api: sign-in failed" + (result.code.isNotEmpty()
                                                         ? " (" + sanitiseForLog (result.code, 60) + ")"
                                                         : juce::String()));

            reply->send (std::move (result));
        });
}

// Opens a browser sign-in. The requestId in the answer is what pollDesktopAuth takes, so a 200
// without one counts as a failure.
void ApiClient::startDesktopAuth (std::function<void (DesktopAuthStart)> callback)
{
    runAsync (
        [link = link, reply = makeReply (std::move (callback))]
        {
            const auto answer =
                link->request ("POST", "/api/desktop-auth/start", {}, standardTimeoutMs, false, {}, true, true);

            if (link->isCancelling())
                return;

            const auto json = parseAnswer (answer.text);
            const auto message = textOf (json["message"]);

            DesktopAuthStart result;

            if (answer.status == 200)
            {
                result.requestId = textOf (json["requestId"]);
                result.ok = result.requestId.isNotEmpty();
                result.message =
                    result.ok ? message : juce::String ("desktop-auth/start: missing requestId in response");
            }
            else if (answer.status == 0)
            {
                result.message = apitext::noConnection();
            }
            else
            {
                // The service's own words come first; a 503 without a message reads
                // "desktop-auth/start failed (503)".
                result.message =
                    message.isNotEmpty() ? message : "desktop-auth/start failed (" + juce::String (answer.status) + ")";
            }

            reply->send (std::move (result));
        });
}

// Asks once whether the browser sign-in has finished; repeating the question is up to the caller.
// Statuses other than 200 and 404, a 0 included, leave the result at its defaults, so a dropped
// connection doesn't end the sign-in as expired.
void ApiClient::pollDesktopAuth (const juce::String& requestId, std::function<void (DesktopAuthPoll)> callback)
{
    runAsync (
        [link = link, reply = makeReply (std::move (callback)), requestId]
        {
            juce::DynamicObject::Ptr body (new juce::DynamicObject());
            body->setProperty ("requestId", requestId);

            // Sent with request logging off, unlike the other calls here, since a repeated poll
            // would fill the log.
            const auto answer = link->request ("POST", "/api/desktop-auth/poll", jsonText (body), standardTimeoutMs,
                                               false, {}, true, false);

            if (link->isCancelling())
                return;

            DesktopAuthPoll result;

            if (answer.status == 200)
            {
                result.token = textOf (parseAnswer (answer.text)["token"]);
                // A 200 without a token ends the attempt just as a 404 does; the message tells the
                // two apart.
                result.status = result.token.isNotEmpty() ? DesktopAuthPoll::signedIn : DesktopAuthPoll::expired;

                if (result.token.isEmpty())
                    result.message = "desktop-auth/poll: 200 without token";
            }
            else if (answer.status == 404)
            {
                result.status = DesktopAuthPoll::expired;
                result.message = textOf (parseAnswer (answer.text)["message"]);
            }

            reply->send (std::move (result));
        });
}

//==============================================================================
void ApiClient::fetchCredits (std::function<void (int)> callback)
{
    auto reply = makeReply (std::move (callback));
    // The id is taken when the call is made, so a later account change doesn't alter whom a queued
    // job asks about. The token is read only when the request is built.
    const auto id = accountId();

    if (id.isEmpty())
    {
        // Without an account id there is nobody to look up, so the callback gets "unknown" and no
        // request is queued.
        reply->send (-1);
        return;
    }

    runAsync (
        [link = link, reply, id]
        {
            const auto answer = link->request ("GET", "/api/user-find-one?id=" + juce::URL::addEscapeChars (id, false),
                                               {}, standardTimeoutMs, false, {}, true, true);

            if (link->isCancelling())
                return;

            // Stays -1 when the lookup fails or the answer has no user or no credits.
            int credits = -1;

            if (answer.status != 200)
            {
                logMessage ("api: account lookup failed" + logSuffix (answer.text));
            }
            else
            {
                const auto user = parseAnswer (answer.text)["user"];

                // Negative balances are raised to -1: -5 becomes -1, while 0 and 7 stay as they
                // are.
                if (user.isObject() && user.hasProperty ("credits"))
                    credits = juce::jmax (-1, jsonToInt (user["credits"], -1));

                logMessage ("api: account ok (credits " + juce::String (credits) + ")");
            }

            reply->send (credits);
        });
}

// Uses the same lookup as fetchCredits but reads the e-mail. An empty string covers every way of
// not having one: no account id, a failed request, or a missing or non-text value.
void ApiClient::fetchAccountEmail (std::function<void (juce::String)> callback)
{
    auto reply = makeReply (std::move (callback));
    const auto id = accountId();

    if (id.isEmpty())
    {
        reply->send ({});
        return;
    }

    runAsync (
        [link = link, reply, id]
        {
            const auto answer = link->request ("GET", "/api/user-find-one?id=" + juce::URL::addEscapeChars (id, false),
                                               {}, standardTimeoutMs, false, {}, true, true);

            if (link->isCancelling())
                return;

            juce::String email;

            if (answer.status != 200)
            {
                logMessage ("api: account email lookup failed" + logSuffix (answer.text));
            }
            else
            {
                // Indexing a var that isn't an object gives a void var, so a missing "user" passes
                // through to the string check and needs none of its own.
                const auto value = parseAnswer (answer.text)["user"]["email"];

                if (value.isString())
                    email = value.toString();
            }

            reply->send (email);
        });
}

// Reads credits, offer and covered apps as one unit: either the required fields all have the right
// type or none of the values is taken over. A result that isn't ok but has httpStatus 200
// therefore means an answer of the wrong shape.
void ApiClient::fetchEntitlement (std::function<void (EntitlementResult)> callback)
{
    runAsync (
        [link = link, reply = makeReply (std::move (callback))]
        {
            const auto answer =
                link->request ("GET", "/api/desktop/entitlement", {}, standardTimeoutMs, false, {}, true, true);

            if (link->isCancelling())
                return;

            EntitlementResult result;
            result.httpStatus = answer.status;

            if (answer.status == 200)
            {
                const auto json = parseAnswer (answer.text);
                const auto credits = json["credits"];
                const auto offerCredits = json["offerCredits"];
                const auto coverage = json["coverage"];
                // Coverage comes in two forms, a list of apps or the single word "all"; another
                // string fails the check below.
                const bool coversAll = coverage.isString() && coverage.toString() == "all";

                // Credits 5, offerCredits 0 and an empty list pass, since only the types count.
                // The same answer with credits "5" in quotes is refused.
                if (isNumber (credits) && isNumber (offerCredits) && (coverage.isArray() || coversAll))
                {
                    result.ok = true;
                    result.credits = jsonToInt (credits);
                    result.offerCredits = jsonToInt (offerCredits);
                    result.purchasedCredits = jsonToInt (json["purchasedCredits"]);

                    const auto resetAt = json["creditsResetAt"];
                    // The reset time is optional, and 0 means that none was given; it doesn't
                    // affect ok.
                    result.creditsResetAt = isNumber (resetAt) ? jsonToInt64 (resetAt) : 0;
                    result.coversAllApps = coversAll;

                    // getArray() gives null for the word "all", so coveredApps stays empty then
                    // and coversAllApps has to be asked first.
                    if (const auto* apps = coverage.getArray())
                        for (const auto& app : *apps)
                            result.coveredApps.add (app.toString());

                    logMessage (
                        "api: entitlement ok (credits " + juce::String (result.credits) + ", offer " +
                        juce::String (result.offerCredits) + ", coverage " +
                        (coversAll ? juce::String ("all") : juce::String (result.coveredApps.size()) + " apps") + ")");

                    // Success leaves here, so that the lines at the end serve both a bad status
                    // and a badly shaped 200.
                    reply->send (std::move (result));
                    return;
                }
            }

            logMessage ("api: entitlement failed" + logSuffix (answer.text));
            reply->send (std::move (result));
        });
}

//==============================================================================
void ApiClient::fetchUserConversions (std::function<void (UserConversionsResult)> callback)
{
    // Made before the job is queued, so that the answer for a dropped request is in place even if
    // a cancel removes the job before it starts.
    auto reply = makeReply (std::move (callback));

    // The open history overlay waits for this answer: a list cut off by a cancel answers
    // "no answer" (status 0) instead of leaving it loading.
    reply->sendWhenDropped (UserConversionsResult{});

    // A signed-out client still asks, with an empty user id; the service refuses it.
    runAsync (
        [link = link, reply, id = accountId()]
        {
            const auto answer =
                link->request ("GET", "/api/user-conversions?userId=" + juce::URL::addEscapeChars (id, false), {},
                               standardTimeoutMs, false, {}, true, true);

            // No send is needed here: when the job lets go of the reply, the answer set by
            // sendWhenDropped goes out.
            if (link->isCancelling())
                return;

            UserConversionsResult result;
            result.httpStatus = answer.status;

            if (answer.status == 200)
            {
                // ok follows the status alone, so an account without conversions gives ok with an
                // empty list, which a caller can tell from a failed request.
                result.ok = true;
                result.items = parseUserConversions (answer.text);
                logMessage ("api: history ok (" + juce::String ((int) result.items.size()) + " items)");
            }
            else
            {
                logMessage ("api: history failed" + logSuffix (answer.text));
            }

            reply->send (std::move (result));
        });
}
} // namespace qv

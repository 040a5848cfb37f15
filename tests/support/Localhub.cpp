/*
 * Starts a localhub process for a test and wraps its HTTP interface in small blocking calls.
 * launch() writes the seed into a temporary folder, starts the program and reads the hub and
 * storage addresses from its output. After that, the helpers send their requests through control()
 * or request() to the hub address, with JSON bodies built by withProperties() where fields have to
 * be filled in. Without a hub address request() answers with status 0, so after a failed start the
 * helpers report failure or an empty result.
 */
#include "tests/support/Localhub.h"

#include "service/HttpExchange.h"

#include <unistd.h>

extern char** environ;

namespace qvtest
{
namespace
{
// Merges the given properties into a JSON object; a property of the same name in the text is
// overwritten. {"status": 503} with method POST becomes {"status": 503, "method": "POST"}. Empty
// text starts from an empty object, and so does malformed JSON.
juce::var withProperties (const juce::String& json, std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    auto value = juce::JSON::parse (json.isEmpty() ? juce::String ("{}") : json);

    if (!value.isObject())
        value = new juce::DynamicObject();

    for (const auto& [name, v] : properties)
        value.getDynamicObject()->setProperty (name, v);

    return value;
}

juce::String toJson (const juce::var& value) { return juce::JSON::toString (value, true); }
} // namespace

juce::String Localhub::defaultSeed()
{
    return R"({"accounts": [
        {"email": "ada@example.com", "password": "correct horse", "credits": 100, "offerCredits": 0,
         "purchasedCredits": 0, "coverage": "all", "creditsResetAt": 1798761600},
        {"email": "bob@example.com", "password": "battery staple", "credits": 0, "offerCredits": 0,
         "purchasedCredits": 0, "coverage": ["pianozeph"]}
    ]})";
}

Localhub::Localhub() { launch (defaultSeed()); }

Localhub::Localhub (const juce::String& seedJson) { launch (seedJson); }

Localhub::~Localhub()
{
    // The process is stopped before its folder goes, since its data and output file are in there.
    process.stop (5000);
    root.deleteRecursively();
}

// Returns without an error when the start fails; hub or storage then stays empty and isRunning()
// gives false. The same holds when QV_LOCALHUB_PATH is not defined, as nothing is started at all.
void Localhub::launch (const juce::String& seedJson)
{
    // The process id keeps test processes that run side by side out of each other's folders.
    root = juce::File::getSpecialLocation (juce::File::tempDirectory)
               .getNonexistentChildFile ("localhub-" + juce::String ((int) getpid()) + "-", "", false);
    root.createDirectory();
    outputFile = root.getChildFile ("output.txt");
    const auto seed = root.getChildFile ("seed.json");
    seed.replaceWithText (seedJson);

#ifdef QV_LOCALHUB_PATH
    juce::StringArray environment;

    for (auto** e = environ; e != nullptr && *e != nullptr; ++e)
        environment.add (*e);

    // Port 0 leaves the choice of free ports to the system, so the addresses are known only from
    // the output.
    if (!process.start ({QV_LOCALHUB_PATH, "--port", "0", "--storage-port", "0", "--seed", seed.getFullPathName(),
                         "--data", dataFolder().getFullPathName()},
                        environment, outputFile))
        return;

    // The process prints its two addresses once both listeners are up.
    const auto deadline = juce::Time::getMillisecondCounter() + 30000;

    // Reads the whole output again every 10 ms, for up to 30 seconds, and gives up early if the
    // process ends.
    while (juce::Time::getMillisecondCounter() < deadline && process.isRunning())
    {
        for (const auto& line : juce::StringArray::fromLines (output()))
        {
            // Cutting after "hub " leaves the address from "http" on, which request() later puts
            // in front of the path.
            if (line.startsWith ("hub http"))
                hub = line.fromFirstOccurrenceOf ("hub ", false, false).trim();
            else if (line.startsWith ("storage http"))
                storage = line.fromFirstOccurrenceOf ("storage ", false, false).trim();
        }

        if (hub.isNotEmpty() && storage.isNotEmpty())
            return;

        juce::Thread::sleep (10);
    }
#endif
}

bool Localhub::isRunning() { return hub.isNotEmpty() && storage.isNotEmpty() && process.isRunning(); }

juce::String Localhub::output() const { return outputFile.loadFileAsString(); }

Localhub::Reply Localhub::request (const juce::String& method, const juce::String& path, const juce::String& body,
                                   const juce::String& bearerToken, int timeoutMs) const
{
    Reply reply;

    if (hub.isEmpty())
        return reply;

    // The client's own exchange: the framework's stream sleeps 100 ms before every request.
    qv::HttpExchange::Request r;
    r.method = method;
    r.url = hub + path;
    r.body.append (body.toRawUTF8(), body.getNumBytesAsUTF8());
    r.headers.add ("Content-Type: application/json");

    if (bearerToken.isNotEmpty())
        r.headers.add ("Authorization: Bearer " + bearerToken);

    r.timeoutMs = timeoutMs;

    const auto outcome = qv::HttpExchange (std::move (r)).perform();

    if (outcome.status != 0)
    {
        reply.status = outcome.status;
        reply.body = outcome.body.toString();
    }

    return reply;
}

// A POST without a body is sent as {}, so reset() and failConversion() still send valid JSON; GET
// and DELETE go out with an empty body.
Localhub::Reply Localhub::control (const juce::String& method, const juce::String& path,
                                   const juce::String& jsonBody) const
{
    return request (method, path,
                    jsonBody.isEmpty() && method != "GET" && method != "DELETE" ? juce::String ("{}") : jsonBody);
}

// The method and path given here win over any in faultJson. A 200 reply without an id also gives
// -1.
int Localhub::fault (const juce::String& method, const juce::String& path, const juce::String& faultJson) const
{
    const auto reply = control ("POST", "/__localhub/faults",
                                toJson (withProperties (faultJson, {{"method", method}, {"path", path}})));
    return reply.status == 200 ? (int) reply.json().getProperty ("id", -1) : -1;
}

void Localhub::clearFaults() const { control ("DELETE", "/__localhub/faults"); }

bool Localhub::approveBrowserSignIn (const juce::String& rid, const juce::String& email) const
{
    auto body = withProperties ({}, {{"rid", rid}});

    if (email.isNotEmpty())
        body.getDynamicObject()->setProperty ("email", email);

    return control ("POST", "/__localhub/desktop-auth/approve", toJson (body)).status == 200;
}

bool Localhub::expireBrowserSignIn (const juce::String& rid) const
{
    return control ("POST", "/__localhub/desktop-auth/expire", toJson (withProperties ({}, {{"rid", rid}}))).status ==
           200;
}

juce::StringArray Localhub::pendingBrowserSignIns() const
{
    juce::StringArray rids;

    // With no answer the JSON is void and getProperty falls back to an empty value, so the list
    // comes back empty.
    const auto requests = control ("GET", "/__localhub/desktop-auth").json().getProperty ("requests", {});

    if (auto* list = requests.getArray())
        for (const auto& r : *list)
            if (r.getProperty ("state", {}).toString() == "pending")
                rids.add (r.getProperty ("rid", {}).toString());

    return rids;
}

// Sends exposeToken because the token is read from the reply's JSON body. A 200 reply without a
// token gives an empty string too.
juce::String Localhub::signInToken (const juce::String& email, const juce::String& password) const
{
    const auto body = withProperties ({}, {{"email", email}, {"password", password}, {"exposeToken", true}});
    const auto reply = request ("POST", "/api/user-login", toJson (body));
    return reply.status == 200 ? reply.json().getProperty ("token", {}).toString() : juce::String();
}

juce::String Localhub::tokenFor (const juce::String& email) const
{
    const auto reply = control ("POST", "/__localhub/tokens", toJson (withProperties ({}, {{"email", email}})));
    return reply.status == 200 ? reply.json().getProperty ("token", {}).toString() : juce::String();
}

bool Localhub::revokeToken (const juce::String& token) const
{
    return control ("POST", "/__localhub/tokens/revoke", toJson (withProperties ({}, {{"token", token}}))).status ==
           200;
}

// Fetches all accounts and compares the e-mail exactly, case included. -1 also stands for no
// answer, while an account without a credits field gives 0.
int Localhub::credits (const juce::String& email) const
{
    const auto answer = control ("GET", "/__localhub/accounts").json();

    if (const auto* accounts = answer["accounts"].getArray())
        for (const auto& account : *accounts)
            if (account["email"].toString() == email)
                return (int) account["credits"];

    return -1;
}

// The email argument is set last, so an email inside fieldsJson cannot turn the change to another
// account.
bool Localhub::setAccountFields (const juce::String& email, const juce::String& fieldsJson) const
{
    return control ("POST", "/__localhub/accounts/credits", toJson (withProperties (fieldsJson, {{"email", email}})))
               .status == 200;
}

bool Localhub::setAppVersion (const juce::String& fieldsJson) const
{
    return control ("POST", "/__localhub/app-version", fieldsJson).status == 200;
}

// The parameter process hides the member of the same name. Both flags are sent each time, so
// holdTriggers (false) also sends process as true.
bool Localhub::holdTriggers (bool enabled, bool process) const
{
    return control ("POST", "/__localhub/trigger/hold",
                    toJson (withProperties ({}, {{"enabled", enabled}, {"process", process}})))
               .status == 200;
}

bool Localhub::failConversion (const juce::String& conversionId) const
{
    return control ("POST", "/__localhub/conversions/" + conversionId + "/fail").status == 200;
}

// Void rather than an empty array when no answer came, so check the type before iterating.
juce::var Localhub::journal() const
{
    return control ("GET", "/__localhub/journal").json().getProperty ("entries", {});
}

void Localhub::clearJournal() const { control ("DELETE", "/__localhub/journal"); }

// Void without an answer, like journal().
juce::var Localhub::conversions() const
{
    return control ("GET", "/__localhub/conversions").json().getProperty ("conversions", {});
}

bool Localhub::reset() const { return control ("POST", "/__localhub/reset").status == 200; }
} // namespace qvtest

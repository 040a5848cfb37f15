#include "localhub/HubServer.h"

#include "localhub/HttpTools.h"
#include "localhub/Renderings.h"

#include <httplib.h>

#include <cstdio>
#include <cstdlib>

namespace qv::localhub
{
namespace
{
// Request bodies, uploads included, are held in memory; larger ones are refused with 413.
constexpr size_t maxBodyBytes = (size_t) 512 * 1024 * 1024;

constexpr juce::int64 tokenLifetimeSeconds = 30 * 24 * 3600;
constexpr juce::int64 signInLifetimeMs = 600000;
constexpr double previewSeconds = 30.0;

const char* const appIdentifiers[] = {"bandzeph", "pianozeph", "guitarzeph", "basszeph",    "drumzeph", "violinzeph",
                                      "saxzeph",  "singzeph",  "flutezeph",  "trumpetzeph", "organzeph"};

struct ArtifactKind
{
    const char* type;
    const char* fileName;
    const char* contentType;
};

const ArtifactKind artifactKinds[] = {
    {"midi", "midi.mid", "audio/midi"},
    {"midiNonQuantified", "midiNonQuantified.mid", "audio/midi"},
    {"separatedMidi", "separatedMidi.mid", "audio/midi"},
    {"musicxml", "score.musicxml", "application/vnd.recordare.musicxml+xml"},
    {"pdf", "score.pdf", "application/pdf"},
    {"gp5", "score.gp5", "application/octet-stream"},
};

const ArtifactKind* artifactKind (const juce::String& type)
{
    for (const auto& k : artifactKinds)
        if (type == k.type)
            return &k;

    return nullptr;
}

juce::var object (std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    auto* o = new juce::DynamicObject();

    for (const auto& [name, value] : properties)
        o->setProperty (name, value);

    return o;
}

juce::var parseJson (const std::string& body) { return juce::JSON::parse (textFromPeer (body)); }

std::string param (const httplib::Request& request, const char* name)
{
    return request.has_param (name) ? request.get_param_value (name) : std::string();
}

bool isKnownApp (const juce::String& app)
{
    for (auto* a : appIdentifiers)
        if (app == a)
            return true;

    return false;
}

std::string page (const juce::String& title, const std::string& bodyHtml)
{
    return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>" + htmlEscape (title) +
           "</title><style>body{font-family:sans-serif;max-width:32em;margin:3em auto}"
           "input{display:block;margin:.4em 0 1em;width:100%}button{padding:.5em 2em}</style></head><body>\n" +
           bodyHtml + "\n</body></html>\n";
}

HttpReply jsonReply (int status, const juce::var& value)
{
    return {status, juce::JSON::toString (value, true).toStdString(), "application/json"};
}

HttpReply errorReply (int status, const char* code, const juce::String& message)
{
    return jsonReply (status, object ({{"code", code}, {"message", message}}));
}

HttpReply htmlReply (int status, const juce::String& title, const std::string& bodyHtml)
{
    return {status, page (title, bodyHtml), "text/html; charset=utf-8"};
}

void logRequest (const char* listener, const httplib::Request& request, int status)
{
    std::fprintf (stderr, "localhub: %s %s %s -> %d\n", listener, request.method.c_str(), request.path.c_str(), status);
}
} // namespace

//==============================================================================
struct HubServer::Conversion
{
    juce::String id, userId, appName, title, youtubeUrl, youtubeVideoId, guitarType, arrangedDifficulty, sourceId;
    bool isFree = false, isMusicCut = false, extracted = false, arranged = false, reconverted = false;
    double startTime = 0.0, endTime = 0.0;
    juce::String status = "created";
    bool failedByControl = false, transcribing = false;
    juce::File audio;
    juce::String keyObject;
    std::map<juce::String, juce::File> artifacts;
    std::vector<TranscribedNote> notes, quantizedNotes;
    juce::int64 createdAtMs = 0;
};

struct HubServer::DesktopSignIn
{
    juce::String state = "pending"; // approved, used, expired
    juce::String userId;
    juce::int64 createdMs = 0;
};

struct HubServer::LateRule
{
    juce::String type, conversionId;
    int asksLeft = 0;
    int delayMs = 0;
    std::map<juce::String, juce::int64> firstAskMs; // per conversion
};

HubServer::HubServer (HubOptions o) : options (std::move (o)) {}

HubServer::~HubServer() { stop(); }

juce::String HubServer::hubUrl() const
{
    const auto host =
        options.bindAddress.find (':') != std::string::npos ? "[" + options.bindAddress + "]" : options.bindAddress;
    return "http://" + juce::String (host) + ":" + juce::String (hubPort);
}

juce::String HubServer::storageUrl() const
{
    const auto host =
        options.bindAddress.find (':') != std::string::npos ? "[" + options.bindAddress + "]" : options.bindAddress;
    return "http://" + juce::String (host) + ":" + juce::String (storagePort);
}

bool HubServer::start (juce::String& error)
{
    if (options.bindAddress == "localhost")
        options.bindAddress = "127.0.0.1";

    if (!isLoopbackAddress (options.bindAddress))
    {
        error = "refusing to listen on " + juce::String (options.bindAddress) + ": only loopback addresses are allowed";
        return false;
    }

    if (!options.dataFolder.createDirectory())
    {
        error = "cannot create the data folder " + options.dataFolder.getFullPathName();
        return false;
    }

    if (!youtube.prepare (options.dataFolder.getChildFile ("youtube")))
    {
        error = "cannot write the bundled YouTube audio";
        return false;
    }

    {
        const std::lock_guard<std::mutex> guard (stateLock);
        resetLocked();

        if (!loadSeedLocked (error))
            return false;
    }

    hubListener = std::make_unique<httplib::Server>();
    storageListener = std::make_unique<httplib::Server>();

    for (auto* server : {hubListener.get(), storageListener.get()})
    {
        // Long-polls and silences hold a thread each, so the pool is generous.
        server->new_task_queue = [] { return new httplib::ThreadPool (64); };
        server->set_keep_alive_max_count (100);
        server->set_payload_max_length (maxBodyBytes);
        server->set_read_timeout (30, 0);
        server->set_exception_handler (
            [] (const httplib::Request&, httplib::Response& res, std::exception_ptr)
            {
                res.status = 500;
                res.set_content (R"({"code":"INTERNAL","message":"localhub failed on this request"})",
                                 "application/json");
            });
    }

    installRoutes (*hubListener, Listener::hub);
    installRoutes (*storageListener, Listener::storage);

    const auto bind = [this] (httplib::Server& server, int wanted) -> int
    {
        if (wanted == 0)
            return server.bind_to_any_port (options.bindAddress);

        return server.bind_to_port (options.bindAddress, wanted) ? wanted : -1;
    };

    hubPort = bind (*hubListener, options.hubPort);
    storagePort = hubPort > 0 ? bind (*storageListener, options.storagePort) : -1;

    if (hubPort <= 0 || storagePort <= 0)
    {
        error = "cannot listen on " + juce::String (options.bindAddress) + " port " +
                juce::String (hubPort <= 0 ? options.hubPort : options.storagePort);
        return false;
    }

    {
        const std::lock_guard<std::mutex> guard (stateLock);
        downloadUrl = hubUrl() + "/download";
    }

    hubThread = std::thread ([this] { hubListener->listen_after_bind(); });
    storageThread = std::thread ([this] { storageListener->listen_after_bind(); });

    // The library's stop() does nothing until its accept loop runs, so a signal that came
    // right after start-up would leave the listeners running; start() returns only then.
    const auto deadline = juce::Time::getMillisecondCounter() + 10000;

    while (!(hubListener->is_running() && storageListener->is_running()) &&
           juce::Time::getMillisecondCounter() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));

    return true;
}

void HubServer::stop()
{
    stopping = true;
    stateChanged.notify_all();

    if (hubListener != nullptr)
        hubListener->stop();

    if (storageListener != nullptr)
        storageListener->stop();

    if (hubThread.joinable())
        hubThread.join();

    if (storageThread.joinable())
        storageThread.join();
}

//==============================================================================
void HubServer::installRoutes (httplib::Server& server, Listener listener)
{
    server.Get (".*", [this, listener] (const httplib::Request& req, httplib::Response& res)
                { serve (listener, req, res, {}); });

    // Bodies are read here rather than by the library: a request without Content-Length and
    // without chunked encoding has no body, and must not wait for the connection to close.
    const auto withBody =
        [this, listener] (const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader)
    {
        std::string body;
        const auto chunked = textFromPeer (req.get_header_value ("Transfer-Encoding")).containsIgnoreCase ("chunked");

        if (req.has_header ("Content-Length") || chunked)
        {
            const auto complete = reader (
                [&body] (const char* data, size_t length)
                {
                    body.append (data, length);
                    return true;
                });

            // A body that could not be read whole (over the size limit, cut off) is refused,
            // never served as if it were empty.
            if (! complete)
            {
                const auto tooLarge = std::strtoull (req.get_header_value ("Content-Length").c_str(), nullptr, 10)
                                      > maxBodyBytes;
                res.status = tooLarge ? 413 : 400;
                res.set_content (tooLarge ? R"({"code":"PAYLOAD_TOO_LARGE","message":"The body is larger than localhub keeps"})"
                                          : R"({"code":"BAD_BODY","message":"The body could not be read"})",
                                 "application/json");
                return;
            }
        }

        serve (listener, req, res, body);
    };

    server.Post (".*", withBody);
    server.Put (".*", withBody);
    server.Patch (".*", withBody);
    server.Delete (".*", withBody);
}

bool HubServer::holdWhile (const httplib::Request& request, const std::function<bool()>& condition, int maxMs)
{
    const auto socket = findConnectionSocket (request);
    const auto deadline = maxMs > 0 ? juce::Time::getMillisecondCounterHiRes() + maxMs : 0.0;
    std::unique_lock<std::mutex> guard (stateLock);
    const auto generation = resetGeneration;

    while (!stopping && generation == resetGeneration && condition())
    {
        if (deadline > 0.0 && juce::Time::getMillisecondCounterHiRes() >= deadline)
            return true;

        if (peerHasHungUp (socket))
            return false;

        stateChanged.wait_for (guard, std::chrono::milliseconds (25));
    }

    return !peerHasHungUp (socket);
}

void HubServer::serve (Listener listener, const httplib::Request& request, httplib::Response& response,
                       const std::string& body)
{
    const auto* listenerName = listener == Listener::hub ? "hub" : "storage";

    if (listener == Listener::hub && textFromPeer (request.path).startsWith ("/__localhub/"))
    {
        const auto reply = control (request, body);
        response.status = reply.status;
        response.set_content (reply.body, reply.contentType.c_str());
        return;
    }

    const auto seq =
        journal.add (listenerName, request, body, listener == Listener::storage && request.method == "PUT");
    const auto fault = faults.take (request.method, request.path);
    const auto faultName = fault ? Fault::actionName (fault->action) : juce::String();

    if (fault && fault->delayMs > 0)
        holdWhile (
            request, [] { return true; }, fault->delayMs);

    if (fault && (fault->action == Fault::Action::drop || fault->action == Fault::Action::silence))
    {
        if (fault->action == Fault::Action::silence)
            holdWhile (
                request, [] { return true; }, fault->silenceMs);

        dropConnection (request);
        journal.setOutcome (seq, -1, faultName);
        logRequest (listenerName, request, -1);
        return;
    }

    Reply reply;

    if (fault && fault->action == Fault::Action::nonJson)
        reply = {fault->status.value_or (200), "<html><body><h1>Bad gateway</h1></body></html>", "text/html"};
    else if (fault && fault->status)
        reply = {*fault->status, fault->body.value_or ("{}"), fault->contentType.toStdString()};
    else
        reply = listener == Listener::hub ? route (request, body) : serveStorage (request, body);

    response.status = reply.status;

    if (fault && fault->action == Fault::Action::truncate)
    {
        auto data = std::make_shared<std::string> (reply.body);
        response.set_content_provider (data->size(), reply.contentType.c_str(),
                                       [data] (size_t offset, size_t, httplib::DataSink& sink)
                                       {
                                           if (offset == 0 && data->size() > 1)
                                               sink.write (data->data(), data->size() / 2);

                                           return false; // ends the connection short of the announced length
                                       });
    }
    else
    {
        response.set_content (reply.body, reply.contentType.c_str());
    }

    journal.setOutcome (seq, reply.status, faultName);
    logRequest (listenerName, request, reply.status);
}

//==============================================================================
HubServer::Reply HubServer::route (const httplib::Request& request, const std::string& body)
{
    const auto& method = request.method;
    const auto path = textFromPeer (request.path);
    const auto is = [&] (const char* m, const char* p) { return method == m && path == p; };

    if (is ("POST", "/api/user-login"))
        return login (body);
    if (is ("POST", "/api/desktop-auth/start"))
        return desktopAuthStart();
    if (is ("POST", "/api/desktop-auth/poll"))
        return desktopAuthPoll (body);
    if (is ("GET", "/api/desktop-auth/page"))
        return desktopAuthPage (request);
    if (is ("POST", "/api/desktop-auth/approve"))
        return desktopAuthApprove (body);
    if (is ("GET", "/api/user-find-one"))
        return userFindOne (request);
    if (is ("GET", "/api/desktop/entitlement"))
        return entitlement (request);
    if (is ("GET", "/api/desktop/app-version"))
        return appVersion();
    if (is ("GET", "/api/user-conversions"))
        return userConversions (request);
    if (is ("POST", "/api/conversion-app-create"))
        return createConversion (request, body);
    if (is ("PUT", "/api/conversion-update"))
        return updateConversion (request, body);
    if (is ("GET", "/api/upload-signed-url"))
        return uploadSignedUrl (request);
    if (is ("POST", "/api/modal/audio-conversion"))
        return trigger (request, body);
    if (is ("GET", "/api/youtube-video-info"))
        return youtubeInfo (request);
    if (is ("POST", "/api/convert-yt-to-mp3"))
        return youtubeFetch (request, body);

    if (is ("GET", "/auth/signup"))
        return htmlReply (200, "Create an account",
                          "<h1>Create an account</h1><p>Accounts of this local hub come from its seed file.</p>");

    if (is ("GET", "/promotional"))
    {
        const auto campaign = textFromPeer (param (request, "utm_campaign"));
        return htmlReply (200, "Plans", "<h1>Plans and credits</h1><p>Campaign: " + htmlEscape (campaign) + "</p>");
    }

    if (is ("GET", "/download"))
        return htmlReply (200, "Download", "<h1>Download</h1><p>The newest version is built from source here.</p>");

    // /api/conversion/<id>[/dl-signed-url|/generate|/reconvert-full]
    const auto parts = juce::StringArray::fromTokens (path, "/", "");

    if (parts.size() >= 4 && parts[0].isEmpty() && parts[1] == "api" && parts[2] == "conversion" &&
        parts[3].isNotEmpty())
    {
        const auto& id = parts[3];

        if (parts.size() == 4 && method == "GET")
            return conversionStatus (request, id);
        if (parts.size() == 5 && parts[4] == "dl-signed-url" && method == "GET")
            return downloadSignedUrl (request, id);
        if (parts.size() == 5 && parts[4] == "generate" && method == "POST")
            return generate (request, id, body);
        if (parts.size() == 5 && parts[4] == "reconvert-full" && method == "POST")
            return reconvertFull (request, id);
    }

    return errorReply (404, "NOT_FOUND", "No such endpoint: " + juce::String (method) + " " + path);
}

//==============================================================================
// Accounts, tokens and sign-in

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

    accounts = std::move (*parsed);
    return true;
}

void HubServer::resetLocked()
{
    ++resetGeneration;
    tokens = std::make_unique<TokenSigner>();
    urls = std::make_unique<UrlSigner>();
    issuedTokens.clear();
    revokedTokens.clear();
    conversions.clear();
    conversionOrder.clear();
    signIns.clear();
    uploadTargets.clear();
    lateRules.clear();
    holdTriggers = false;
    processWhileHeld = true;
    signedUrlTtlMs = 900000;
    minSupported = "0.1.0";
    latestVersion = "0.26.2";
    downloadUrl = hubPort > 0 ? hubUrl() + "/download" : juce::String();
    stateChanged.notify_all();
}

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
    failure = errorReply (401, "UNAUTHORIZED", "Missing or invalid token");

    if (!header.startsWithIgnoreCase ("Bearer "))
        return std::nullopt;

    const auto payload = tokens->verify (header.substring (7).trim().toStdString());

    if (!payload)
        return std::nullopt;

    const auto userId = payload->getProperty ("userId", {}).toString();
    const auto tokenId = payload->getProperty ("jti", {}).toString();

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

    if (account == nullptr || account->email.compareIgnoreCase (email) != 0)
        return errorReply (404, "USER_NOT_FOUND", "No account found with this email");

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

HttpReply HubServer::desktopAuthStart()
{
    const std::lock_guard<std::mutex> guard (stateLock);
    const auto rid = juce::String (randomHex (16));
    auto signIn = std::make_shared<DesktopSignIn>();
    signIn->createdMs = juce::Time::currentTimeMillis();
    signIns[rid] = signIn;
    return jsonReply (200, object ({{"requestId", rid}, {"message", "Open the sign-in page to continue"}}));
}

HttpReply HubServer::desktopAuthPoll (const std::string& body)
{
    const auto rid = parseJson (body).getProperty ("requestId", {}).toString();
    const std::lock_guard<std::mutex> guard (stateLock);
    const auto it = signIns.find (rid);

    if (rid.isEmpty() || it == signIns.end())
        return errorReply (404, "NOT_FOUND", "Unknown or expired sign-in request");

    auto& signIn = *it->second;

    if (signIn.state == "pending" && juce::Time::currentTimeMillis() - signIn.createdMs > signInLifetimeMs)
        signIn.state = "expired";

    if (signIn.state == "pending")
        return jsonReply (202, object ({{"status", "pending"}}));

    if (signIn.state == "approved")
    {
        if (auto* account = findAccountLocked (signIn.userId))
        {
            signIn.state = "used";
            return jsonReply (200, object ({{"token", juce::String (issueTokenLocked (*account))}}));
        }

        signIn.state = "expired";
    }

    return errorReply (404, signIn.state == "used" ? "USED" : "EXPIRED", "This sign-in request is over");
}

namespace
{
std::string signInForm (const juce::String& rid, const juce::String& problem)
{
    return "<h1>Sign in to Corvane</h1>" +
           (problem.isNotEmpty() ? "<p role=\"alert\">" + htmlEscape (problem) + "</p>" : std::string()) +
           "<p>Approve the sign-in request of the desktop app.</p>"
           "<form method=\"post\" action=\"/api/desktop-auth/approve\">"
           "<input type=\"hidden\" name=\"rid\" value=\"" +
           htmlEscape (rid) +
           "\">"
           "<label>E-mail<input type=\"email\" name=\"email\" autocomplete=\"username\"></label>"
           "<label>Password<input type=\"password\" name=\"password\" autocomplete=\"current-password\"></label>"
           "<button type=\"submit\" id=\"approve\">Approve</button></form>";
}
} // namespace

HttpReply HubServer::desktopAuthPage (const httplib::Request& request)
{
    const auto rid = textFromPeer (param (request, "rid"));
    const std::lock_guard<std::mutex> guard (stateLock);
    const auto it = signIns.find (rid);

    if (it == signIns.end() || it->second->state != "pending" ||
        juce::Time::currentTimeMillis() - it->second->createdMs > signInLifetimeMs)
        return htmlReply (404, "Sign-in",
                          "<h1>This sign-in link has expired</h1><p>Start the sign-in again from the app.</p>");

    return htmlReply (200, "Sign in", signInForm (rid, {}));
}

HttpReply HubServer::desktopAuthApprove (const std::string& body)
{
    const auto form = parseForm (body);
    const auto field = [&form] (const char* name)
    {
        const auto it = form.find (name);
        return it == form.end() ? std::string() : it->second;
    };

    const auto rid = textFromPeer (field ("rid"));
    const std::lock_guard<std::mutex> guard (stateLock);
    const auto it = signIns.find (rid);

    if (it == signIns.end() || it->second->state != "pending")
        return htmlReply (404, "Sign-in",
                          "<h1>This sign-in link has expired</h1><p>Start the sign-in again from the app.</p>");

    auto* account = findAccountLocked (textFromPeer (field ("email")).trim());

    // An account that signs in through an outside provider has no password here; its e-mail is enough.
    if (account == nullptr || account->email.compareIgnoreCase (textFromPeer (field ("email")).trim()) != 0 ||
        !(account->socialOnly || account->password.matches (field ("password"))))
        return htmlReply (401, "Sign in", signInForm (rid, "Incorrect email or password"));

    it->second->state = "approved";
    it->second->userId = account->id;
    return htmlReply (200, "Signed in", "<h1>You are signed in</h1><p>You can return to the app.</p>");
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

    for (auto* hidden : {"id", "email", "socialOnly"})
        o->removeProperty (hidden);

    return jsonReply (200, json);
}

HttpReply HubServer::appVersion()
{
    const std::lock_guard<std::mutex> guard (stateLock);
    return jsonReply (
        200, object ({{"minSupported", minSupported}, {"latest", latestVersion}, {"downloadUrl", downloadUrl}}));
}

//==============================================================================
// Conversions

juce::var HubServer::conversionJsonLocked (const Conversion& c, bool forControl) const
{
    auto json = object ({{"id", c.id},
                         {"app_name", c.appName},
                         {"title", c.title},
                         {"status", c.status},
                         {"isFree", c.isFree},
                         {"isInstrumentsExtracted", c.extracted},
                         {"isArranged", c.arranged},
                         {"createdAt", isoTimeUtc (c.createdAtMs)}});
    auto* o = json.getDynamicObject();

    if (c.arrangedDifficulty.isNotEmpty())
        o->setProperty ("arrangedDifficulty", c.arrangedDifficulty);
    if (c.guitarType.isNotEmpty())
        o->setProperty ("guitarType", c.guitarType);
    if (c.youtubeUrl.isNotEmpty())
        o->setProperty ("youtubeUrl", c.youtubeUrl);
    if (c.keyObject.isNotEmpty())
        o->setProperty ("keyObject", c.keyObject);

    if (forControl)
    {
        o->setProperty ("userId", c.userId);
        o->setProperty ("hasAudio", c.audio.existsAsFile());
        o->setProperty ("youtubeVideoId", c.youtubeVideoId);
        o->setProperty ("reconvertedFrom", c.sourceId);

        juce::Array<juce::var> types, notes;

        for (const auto& [type, file] : c.artifacts)
            types.add (type);

        for (const auto& n : c.notes)
            notes.add (
                object ({{"pitch", n.pitch}, {"start", n.start}, {"duration", n.duration}, {"velocity", n.velocity}}));

        o->setProperty ("artifacts", types);
        o->setProperty ("notes", notes);
    }

    return json;
}

std::shared_ptr<HubServer::Conversion> HubServer::ownedConversionLocked (const juce::String& id,
                                                                         const juce::String& userId, Reply& failure)
{
    const auto it = conversions.find (id);

    if (it == conversions.end())
    {
        failure = errorReply (404, "CONVERSION_NOT_FOUND", "No such conversion");
        return nullptr;
    }

    if (it->second->userId != userId)
    {
        failure = errorReply (403, "FORBIDDEN", "That conversion is not yours");
        return nullptr;
    }

    return it->second;
}

juce::File HubServer::storageFile (const std::string& key) const
{
    return options.dataFolder.getChildFile ("storage").getChildFile (juce::String (key));
}

std::string HubServer::signedUrlLocked (const std::string& method, const std::string& key)
{
    const auto expires = juce::Time::currentTimeMillis() + signedUrlTtlMs;
    return (storageUrl() + "/storage/" + juce::String (key) + "?expires=" + juce::String (expires) +
            "&signature=" + juce::String (urls->sign (method, key, expires)))
        .toStdString();
}

HttpReply HubServer::userConversions (const httplib::Request& request)
{
    const std::lock_guard<std::mutex> guard (stateLock);
    Reply failure;
    const auto userId = authenticateLocked (request, failure);

    if (!userId)
        return failure;

    if (textFromPeer (param (request, "userId")) != *userId)
        return errorReply (403, "FORBIDDEN", "That account is not yours");

    juce::Array<juce::var> list;

    for (const auto& id : conversionOrder)
        if (const auto& c = conversions[id]; c->userId == *userId)
            list.add (conversionJsonLocked (*c, false));

    return jsonReply (200, object ({{"conversions", list}}));
}

HttpReply HubServer::createConversion (const httplib::Request& request, const std::string& body)
{
    const auto json = parseJson (body);
    const std::lock_guard<std::mutex> guard (stateLock);
    Reply failure;
    const auto userId = authenticateLocked (request, failure);

    if (!userId)
        return failure;

    const auto app = json.getProperty ("app_name", {}).toString();

    if (!json.isObject() || !isKnownApp (app))
        return errorReply (400, "UNKNOWN_APP", "app_name names no app");

    auto c = std::make_shared<Conversion>();
    c->userId = *userId;
    c->appName = app;
    c->title = json.getProperty ("title", {}).toString();
    c->youtubeUrl = json.getProperty ("youtubeUrl", {}).toString();
    c->youtubeVideoId = c->youtubeUrl.isNotEmpty() ? YoutubeLibrary::videoIdOf (c->youtubeUrl) : juce::String();
    c->extracted = (bool) json.getProperty ("isInstrumentsExtracted", false);
    c->guitarType = json.getProperty ("guitarType", {}).toString();
    c->isFree = (bool) json.getProperty ("isFree", false);
    c->isMusicCut = (bool) json.getProperty ("isMusicCut", false);
    c->startTime = (double) json.getProperty ("startTime", 0.0);
    c->endTime = (double) json.getProperty ("endTime", 0.0);

    if (!c->isFree)
    {
        auto* account = findAccountLocked (*userId);

        if (!account->spendCredit (app))
            return errorReply (402, account->refusalCode (app).toRawUTF8(),
                               "Not enough credits for a full transcription");
    }

    c->id = "cnv" + juce::String (nextConversionNumber++).paddedLeft ('0', 6);
    c->createdAtMs = juce::Time::currentTimeMillis();
    conversions[c->id] = c;
    conversionOrder.push_back (c->id);
    return jsonReply (200, object ({{"conversion", conversionJsonLocked (*c, false)}}));
}

HttpReply HubServer::updateConversion (const httplib::Request& request, const std::string& body)
{
    const auto json = parseJson (body);
    const std::lock_guard<std::mutex> guard (stateLock);
    Reply failure;
    const auto userId = authenticateLocked (request, failure);

    if (!userId)
        return failure;

    auto c = ownedConversionLocked (json.getProperty ("id", {}).toString(), *userId, failure);

    if (c == nullptr)
        return failure;

    if (json.hasProperty ("isArranged"))
        c->arranged = (bool) json.getProperty ("isArranged", false);

    if (json.hasProperty ("arrangedDifficulty"))
        c->arrangedDifficulty = json.getProperty ("arrangedDifficulty", {}).toString();

    return jsonReply (200, object ({{"conversion", conversionJsonLocked (*c, false)}}));
}

HttpReply HubServer::uploadSignedUrl (const httplib::Request& request)
{
    const std::lock_guard<std::mutex> guard (stateLock);
    Reply failure;
    const auto userId = authenticateLocked (request, failure);

    if (!userId)
        return failure;

    const auto fileName = textFromPeer (param (request, "fileName"));
    const auto stem = fileName.upToFirstOccurrenceOf (".", false, false);
    const auto extension = fileName.fromFirstOccurrenceOf (".", false, false);
    const auto nameChars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-";

    if (param (request, "where") != "audio")
        return errorReply (400, "BAD_REQUEST", "where must be audio");

    // The name becomes part of a storage path, so only plain names pass.
    if (stem.isEmpty() || !stem.containsOnly (nameChars) || extension.length() > 10 ||
        (fileName.contains (".") && (extension.isEmpty() || !extension.containsOnly (nameChars))))
        return errorReply (400, "BAD_FILE_NAME", "fileName must be the conversion id and an extension");

    if (ownedConversionLocked (stem, *userId, failure) == nullptr)
        return failure;

    const auto key = "audio/" + fileName.toStdString();
    uploadTargets[key] = stem;
    return jsonReply (
        200, object ({{"signedUrl", juce::String (signedUrlLocked ("PUT", key))}, {"key", juce::String (key)}}));
}

void HubServer::transcribe (const std::shared_ptr<Conversion>& c)
{
    juce::File audio, folder;
    double start = 0.0, end = 0.0;
    RenderInfo info;

    {
        std::unique_lock<std::mutex> guard (stateLock);

        // A second trigger of the same conversion waits for the first one's work.
        while (c->transcribing && !stopping)
            stateChanged.wait_for (guard, std::chrono::milliseconds (50));

        if (stopping || c->status == "completed" || c->status == "failed")
            return;

        c->transcribing = true;
        c->status = "processing";
        audio = c->audio;
        folder = options.dataFolder.getChildFile ("storage/artifacts").getChildFile (c->id);

        if (c->isFree || c->isMusicCut)
        {
            start = c->startTime;
            end = c->endTime > c->startTime ? c->endTime : c->startTime + previewSeconds;
        }

        if (c->isFree)
            end = std::min (end, start + previewSeconds);

        info = {c->title, c->appName, c->guitarType};
    }

    std::vector<TranscribedNote> notes;
    juce::String error;
    auto ok = Transcriber::transcribeFile (audio, start, end, notes, error);
    const auto quantized = renderings::quantize (notes);
    std::map<juce::String, juce::File> made;

    const auto write = [&] (const char* type, const std::function<bool (const juce::File&)>& writer)
    {
        const auto file = folder.getChildFile (artifactKind (type)->fileName);

        if (ok && writer (file))
            made[type] = file;
        else
            ok = false;
    };

    write ("midiNonQuantified", [&] (const juce::File& f) { return renderings::writeMidi (f, notes, info); });
    write ("midi", [&] (const juce::File& f) { return renderings::writeMidi (f, quantized, info); });
    write ("musicxml", [&] (const juce::File& f) { return renderings::writeMusicXml (f, quantized, info); });

    if (info.appName == "pianozeph")
        write ("separatedMidi", [&] (const juce::File& f) { return renderings::writeMidi (f, notes, info); });

    if (!ok)
        std::fprintf (stderr, "localhub: transcription of %s failed: %s\n", c->id.toRawUTF8(),
                      error.isEmpty() ? "could not write its files" : error.toRawUTF8());

    const std::lock_guard<std::mutex> guard (stateLock);
    c->transcribing = false;

    if (ok && !c->failedByControl)
    {
        c->notes = notes;
        c->quantizedNotes = quantized;
        c->artifacts.insert (made.begin(), made.end());
        c->keyObject = "artifacts/" + c->id + "/midi.mid";
        c->status = "completed";
    }
    else
    {
        c->status = "failed";
    }

    stateChanged.notify_all();
}

HttpReply HubServer::trigger (const httplib::Request& request, const std::string& body)
{
    const auto id = parseJson (body).getProperty ("conversionId", {}).toString();
    std::shared_ptr<Conversion> c;

    const auto finished = [&]
    {
        const std::lock_guard<std::mutex> guard (stateLock);
        const auto failed = c->status != "completed";
        return jsonReply (200, object ({{"status", c->status}, {"message", failed ? "Transcription failed" : ""}}));
    };

    {
        const std::lock_guard<std::mutex> guard (stateLock);
        Reply failure;
        const auto userId = authenticateLocked (request, failure);

        if (!userId)
            return failure;

        c = ownedConversionLocked (id, *userId, failure);

        if (c == nullptr)
            return failure;

        if (c->status == "created" && !c->audio.existsAsFile())
        {
            if (c->youtubeUrl.isNotEmpty() || c->reconverted)
            {
                // The service fetches YouTube audio itself, so such a run never asks for an upload.
                const auto* video = youtube.find (c->youtubeVideoId);

                if (video != nullptr && !video->isPrivate && !c->reconverted)
                    c->audio = video->audio;
                else
                    c->status = "failed";
            }
            else
            {
                return jsonReply (202, object ({{"message", "audio never received"}}));
            }
        }

        if (c->status == "failed" || c->status == "completed")
            return jsonReply (200, object ({{"status", c->status},
                                            {"message", c->status == "failed" ? "Transcription failed" : ""}}));

        c->status = "processing";
    }

    if (!holdWhile (
            request, [this, c] { return holdTriggers && !processWhileHeld && !c->failedByControl; }, 0))
        return finished();

    transcribe (c);
    holdWhile (
        request, [this, c] { return holdTriggers && !c->failedByControl; }, 0);
    return finished();
}

HttpReply HubServer::conversionStatus (const httplib::Request& request, const juce::String& id)
{
    const std::lock_guard<std::mutex> guard (stateLock);
    Reply failure;
    const auto userId = authenticateLocked (request, failure);

    if (!userId)
        return failure;

    const auto c = ownedConversionLocked (id, *userId, failure);
    return c == nullptr ? failure : jsonReply (200, object ({{"conversion", conversionJsonLocked (*c, false)}}));
}

HttpReply HubServer::downloadSignedUrl (const httplib::Request& request, const juce::String& id)
{
    const std::lock_guard<std::mutex> guard (stateLock);
    Reply failure;
    const auto userId = authenticateLocked (request, failure);

    if (!userId)
        return failure;

    const auto type = textFromPeer (param (request, "where"));
    const auto* kind = artifactKind (type);

    if (kind == nullptr || !request.has_param ("fileName"))
        return errorReply (400, "BAD_REQUEST", "where must name an artefact type, and fileName is required");

    const auto c = ownedConversionLocked (id, *userId, failure);

    if (c == nullptr)
        return failure;

    bool late = false;

    for (auto& rule : lateRules)
    {
        if (rule->type != type || (rule->conversionId.isNotEmpty() && rule->conversionId != id))
            continue;

        if (rule->asksLeft > 0)
        {
            --rule->asksLeft;
            late = true;
        }

        if (rule->delayMs > 0)
        {
            const auto now = juce::Time::currentTimeMillis();
            const auto first = rule->firstAskMs.emplace (id, now).first->second;
            late = late || now - first < rule->delayMs;
        }
    }

    const auto it = c->artifacts.find (type);

    if (late || it == c->artifacts.end() || !it->second.existsAsFile())
        return errorReply (404, "NOT_READY", "That file does not exist yet");

    const auto key = "artifacts/" + id.toStdString() + "/" + kind->fileName;
    return jsonReply (200, object ({{"signedUrl", juce::String (signedUrlLocked ("GET", key))}}));
}

HttpReply HubServer::generate (const httplib::Request& request, const juce::String& id, const std::string& body)
{
    const auto format = parseJson (body).getProperty ("format", {}).toString();
    std::shared_ptr<Conversion> c;
    std::vector<TranscribedNote> notes;
    RenderInfo info;

    {
        const std::lock_guard<std::mutex> guard (stateLock);
        Reply failure;
        const auto userId = authenticateLocked (request, failure);

        if (!userId)
            return failure;

        c = ownedConversionLocked (id, *userId, failure);

        if (c == nullptr)
            return failure;

        if (format != "pdf" && format != "gp5")
            return errorReply (400, "UNSUPPORTED_FORMAT", "format must be pdf or gp5");

        if (c->status != "completed")
            return errorReply (409, "NOT_READY", "The transcription has not finished");

        notes = c->quantizedNotes;
        info = {c->title, c->appName, c->guitarType};
    }

    // The answer waits for the file, so that the download asked for next finds it.
    const auto file = options.dataFolder.getChildFile ("storage/artifacts")
                          .getChildFile (id)
                          .getChildFile (artifactKind (format)->fileName);
    const auto ok =
        format == "pdf" ? renderings::writePdf (file, notes, info) : renderings::writeGuitarPro5 (file, notes, info);

    if (!ok)
        return errorReply (500, "GENERATION_FAILED", "Could not write the file");

    const std::lock_guard<std::mutex> guard (stateLock);
    c->artifacts[format] = file;
    return jsonReply (200, object ({{"format", format}, {"message", "generated"}}));
}

HttpReply HubServer::reconvertFull (const httplib::Request& request, const juce::String& id)
{
    const std::lock_guard<std::mutex> guard (stateLock);
    Reply failure;
    const auto userId = authenticateLocked (request, failure);

    if (!userId)
        return failure;

    const auto preview = ownedConversionLocked (id, *userId, failure);

    if (preview == nullptr)
        return failure;

    if (!preview->isFree)
        return errorReply (400, "NOT_A_PREVIEW", "Only a free preview can be transcribed in full");

    if (!preview->audio.existsAsFile())
        return errorReply (422, "AUDIO_EXPIRED", "The audio of this preview is no longer held");

    auto* account = findAccountLocked (*userId);

    if (!account->spendCredit (preview->appName))
        return errorReply (402, account->refusalCode (preview->appName).toRawUTF8(),
                           "Not enough credits for a full transcription");

    auto c = std::make_shared<Conversion> (*preview);
    c->id = "cnv" + juce::String (nextConversionNumber++).paddedLeft ('0', 6);
    c->isFree = c->isMusicCut = false;
    c->startTime = c->endTime = 0.0;
    c->reconverted = true;
    c->sourceId = preview->id;
    c->status = "created";
    c->failedByControl = c->transcribing = false;
    c->keyObject = {};
    c->artifacts.clear();
    c->notes.clear();
    c->quantizedNotes.clear();
    c->createdAtMs = juce::Time::currentTimeMillis();
    conversions[c->id] = c;
    conversionOrder.push_back (c->id);
    return jsonReply (200, object ({{"conversion", conversionJsonLocked (*c, false)}}));
}

HttpReply HubServer::youtubeInfo (const httplib::Request& request)
{
    const std::lock_guard<std::mutex> guard (stateLock);
    Reply failure;

    if (!authenticateLocked (request, failure))
        return failure;

    const auto* video = youtube.find (textFromPeer (param (request, "videoId")));

    if (video == nullptr)
        return jsonReply (200, object ({{"found", false}}));

    return jsonReply (
        200, object ({{"found", true},
                      {"videoInfo", object ({{"title", video->title}, {"duration", video->durationSeconds}})}}));
}

HttpReply HubServer::youtubeFetch (const httplib::Request& request, const std::string& body)
{
    const auto json = parseJson (body);
    const std::lock_guard<std::mutex> guard (stateLock);
    Reply failure;
    const auto userId = authenticateLocked (request, failure);

    if (!userId)
        return failure;

    const auto c = ownedConversionLocked (json.getProperty ("conversionId", {}).toString(), *userId, failure);

    if (c == nullptr)
        return jsonReply (failure.status, object ({{"text", "Unknown conversion"}}));

    const auto videoId = YoutubeLibrary::videoIdOf (json.getProperty ("ytUrl", {}).toString());
    const auto* video = youtube.find (videoId);

    if (video == nullptr)
        return jsonReply (404, object ({{"text", "This video could not be found"}}));

    if (video->isPrivate)
        return jsonReply (403, object ({{"text", "This video is private and cannot be fetched"}}));

    c->youtubeVideoId = videoId;
    c->audio = video->audio;
    return jsonReply (200, object ({{"jobId", "yt-" + c->id}, {"text", "Audio fetched"}}));
}

//==============================================================================
// Storage listener

HttpReply HubServer::serveStorage (const httplib::Request& request, const std::string& body)
{
    const auto path = textFromPeer (request.path);
    const auto key = path.fromFirstOccurrenceOf ("/storage/", false, false).toStdString();
    const auto method = request.method == "HEAD" ? std::string ("GET") : request.method;

    if (!path.startsWith ("/storage/") || key.empty() || key.find ("..") != std::string::npos ||
        !textFromPeer (key).containsOnly ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-./"))
        return errorReply (404, "NOT_FOUND", "No such object");

    // Storage URLs carry their own signature; a bearer token has no business here.
    if (request.has_header ("Authorization"))
        return errorReply (400, "AUTHORIZATION_NOT_ALLOWED", "Signed URLs take no Authorization header");

    if (method != "GET" && method != "PUT")
        return errorReply (405, "METHOD_NOT_ALLOWED", "Only GET and PUT");

    const auto expiresText = param (request, "expires");
    const auto expires = juce::String (expiresText).getLargeIntValue();

    {
        const std::lock_guard<std::mutex> guard (stateLock);

        if (expiresText.empty() || !urls->check (method, key, expires, param (request, "signature")))
            return errorReply (403, "BAD_SIGNATURE", "The signature does not match");
    }

    if (juce::Time::currentTimeMillis() > expires)
        return errorReply (403, "EXPIRED", "The signed URL has expired");

    const auto file = storageFile (key);

    if (method == "GET")
    {
        juce::MemoryBlock data;

        if (!file.loadFileAsData (data))
            return errorReply (404, "NOT_FOUND", "No such object");

        std::string contentType = "application/octet-stream";

        for (const auto& k : artifactKinds)
            if (file.getFileName() == k.fileName)
                contentType = k.contentType;

        return {200, std::string (static_cast<const char*> (data.getData()), data.getSize()), contentType};
    }

    if (key.rfind ("audio/", 0) != 0)
        return errorReply (403, "READ_ONLY", "Only audio may be uploaded");

    file.getParentDirectory().createDirectory();

    if (!file.replaceWithData (body.data(), body.size()))
        return errorReply (500, "STORAGE_FAILED", "Could not store the upload");

    const std::lock_guard<std::mutex> guard (stateLock);

    if (const auto target = uploadTargets.find (key); target != uploadTargets.end())
        if (const auto c = conversions.find (target->second); c != conversions.end())
            c->second->audio = file;

    return jsonReply (200, object ({}));
}

//==============================================================================
// Control interface

HttpReply HubServer::control (const httplib::Request& request, const std::string& body)
{
    if (!isLoopbackAddress (request.remote_addr))
        return errorReply (403, "FORBIDDEN", "The control interface answers loopback peers only");

    const auto json = parseJson (body);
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

    std::unique_lock<std::mutex> guard (stateLock);

    if (is ("POST", "reset"))
    {
        resetLocked();
        juce::String error;
        const auto seeded = loadSeedLocked (error);
        guard.unlock();
        faults.clear();
        journal.clear();
        options.dataFolder.getChildFile ("storage").deleteRecursively();
        return seeded ? ok (object ({})) : jsonReply (500, object ({{"error", error}}));
    }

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
        auto parsed = parseAccounts (json, replace ? 1 : (int) accounts.size() + 1, error);

        if (!parsed)
            return bad (error);

        if (replace)
        {
            accounts = std::move (*parsed);
        }
        else
        {
            const auto entries = json.getProperty ("accounts", {});

            for (size_t i = 0; i < parsed->size(); ++i)
            {
                auto& incoming = (*parsed)[i];

                if (auto* existing = findAccountLocked (incoming.email))
                {
                    if (!existing->applyFields (entries[(int) i], error))
                        return bad (error);
                }
                else
                {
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
        fields.getDynamicObject()->removeProperty ("password");

        if (!account->applyFields (fields, error))
            return bad (error);

        return ok (account->toJson());
    }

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
            if (const auto payload = tokens->verify (json.getProperty ("token", {}).toString().toStdString()))
            {
                revokedTokens.insert (payload->getProperty ("jti", {}).toString());
                ++count;
            }
        }
        else if (const auto* account = findAccountLocked (json.getProperty ("email", {}).toString()))
        {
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
        const auto* account =
            email.isEmpty() ? (accounts.empty() ? nullptr : &accounts.front()) : findAccountLocked (email);

        if (account == nullptr)
            return bad ("no such account");

        it->second->state = "approved";
        it->second->userId = account->id;
        return ok (object ({}));
    }

    if (is ("POST", "app-version"))
    {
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
        const auto parts = juce::StringArray::fromTokens (path, "/", "");
        const auto it = conversions.find (parts[1]);

        if (it == conversions.end())
            return jsonReply (404, object ({{"error", "no such conversion"}}));

        auto& c = *it->second;

        if (parts.size() == 2 && method == "GET")
            return ok (conversionJsonLocked (c, true));

        if (parts.size() == 3 && parts[2] == "fail" && method == "POST")
        {
            c.failedByControl = true;
            c.status = "failed";
            stateChanged.notify_all();
            return ok (conversionJsonLocked (c, true));
        }

        if (parts.size() == 3 && parts[2] == "drop-audio" && method == "POST")
        {
            c.audio = juce::File();
            return ok (conversionJsonLocked (c, true));
        }
    }

    if (is ("POST", "trigger/hold"))
    {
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

    return jsonReply (
        404, object ({{"error", "no such control request: " + juce::String (method) + " /__localhub/" + path}}));
}
} // namespace qv::localhub

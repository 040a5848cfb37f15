// The server itself: its two listeners, the fault and hold machinery every request passes
// through, and the routing table. The endpoints live in the Hub*.cpp files by group.

#include "localhub/HubServerDetail.h"

#include <cstdlib>

namespace qv::localhub
{
using namespace hubdetail;

// Only stores the options; no port is opened and no thread started before start().
HubServer::HubServer (HubOptions o) : options (std::move (o)) {}

// The listener threads must be joined before their members go, because destroying a joinable
// std::thread ends the program.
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

// Prepares the folder, the audio and the seeded state first, then binds both ports and finally
// starts the threads, so no request is served from half-built state. On failure it returns false
// with the reason in error.
bool HubServer::start (juce::String& error)
{
    // Replaced by the numeric address before the loopback check, so that the check, the listeners
    // and the URLs all use the same form.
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
        // The reset has to come before the seed, or it would wipe what the seed put into the state
        // it clears.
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
        // The limits differ because the storage listener takes whole audio files, while the hub
        // takes request bodies that are held in memory.
        server->set_payload_max_length (server == storageListener.get() ? maxUploadBytes : maxBodyBytes);
        server->set_read_timeout (30, 0);
        // An exception thrown by a handler, such as a failed HMAC, ends as a JSON 500 for that one
        // request.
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
        // Port 0 asks the system for any free port, and the chosen number is returned. With a
        // fixed port the wanted number comes back, or -1 when it is taken.
        if (wanted == 0)
            return server.bind_to_any_port (options.bindAddress);

        return server.bind_to_port (options.bindAddress, wanted) ? wanted : -1;
    };

    hubPort = bind (*hubListener, options.hubPort);
    // Not tried when the hub port failed, so the message below names the port that caused the
    // trouble.
    storagePort = hubPort > 0 ? bind (*storageListener, options.storagePort) : -1;

    if (hubPort <= 0 || storagePort <= 0)
    {
        error = "cannot listen on " + juce::String (options.bindAddress) + " port " +
                juce::String (hubPort <= 0 ? options.hubPort : options.storagePort);
        return false;
    }

    {
        const std::lock_guard<std::mutex> guard (stateLock);
        // resetLocked ran before the ports were bound, so the address is filled in again now that
        // the real hub port is known.
        downloadUrl = hubUrl() + "/download";
    }

    // The ports are already bound at this point, so these threads only accept connections and
    // binding errors have been reported above.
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

// Releases held requests first, then stops the listeners and joins their threads. A second call is
// harmless, as the joinable tests skip threads already joined.
void HubServer::stop()
{
    // Has to come before the joins: a listener waits for its worker threads when it shuts down,
    // and those may sit in holdWhile or transcribe until they see this flag. Both wait with a
    // timeout, so a missed notification delays them only briefly.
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
    // One catch-all pattern per method; the choice of endpoint is made later, in route() or
    // serveStorage(), so that serve() can journal requests and apply faults first.
    server.Get (".*", [this, listener] (const httplib::Request& req, httplib::Response& res)
                { serve (listener, req, res, {}); });

    // Bodies are read here rather than by the library: a request without Content-Length and
    // without chunked encoding has no body, and must not wait for the connection to close.
    const auto withBody =
        [this, listener] (const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader)
    {
        // Uploads go straight to disk instead of into the string below, which has the much tighter
        // role of holding a request in memory.
        if (listener == Listener::storage && req.method == "PUT")
        {
            receiveUpload (req, res, reader);
            return;
        }

        std::string body;
        auto overLimit = false;

        const auto complete = readBody (req, reader,
                                        [&body, &overLimit] (const char* data, size_t length)
                                        {
                                            // Tested before appending, so body does not grow past
                                            // maxBodyBytes even when the client announced no
                                            // length. Returning false stops the reading.
                                            overLimit = body.size() + length > maxBodyBytes;

                                            if (! overLimit)
                                                body.append (data, length);

                                            return ! overLimit;
                                        });

        // overLimit tells refuseBody whether the body was too large or merely broke off.
        if (! complete)
        {
            refuseBody (req, res, overLimit, maxBodyBytes);
            return;
        }

        serve (listener, req, res, body);
    };

    server.Post (".*", withBody);
    server.Put (".*", withBody);
    server.Patch (".*", withBody);
    server.Delete (".*", withBody);
}

// Streams the body into a spool file and passes that file to serve() once it is complete. No lock
// is held while data comes in, so a slow upload does not block other requests.
void HubServer::receiveUpload (const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader)
{
    // Spooled beside the storage, so that a finished upload is renamed into place, never copied;
    // the large buffer turns the library's small reads into large writes.
    const auto incoming = options.dataFolder.getChildFile ("storage/.incoming");
    makeFolder (incoming);
    // A random name of 32 hex digits keeps simultaneous uploads from writing to the same file.
    const auto spool = incoming.getChildFile (juce::String (randomHex (16)));
    juce::int64 received = 0;
    auto overLimit = false, writeFailed = false;

    {
        // The inner scope closes the stream before serve() gets the file, so that its size is
        // final and it can be moved.
        juce::FileOutputStream out (spool, 1 << 20);

        const auto complete = readBody (req, reader,
                                        [&] (const char* data, size_t length)
                                        {
                                            received += (juce::int64) length;
                                            overLimit = (size_t) received > maxUploadBytes;
                                            // The flag stays set once a write has failed, and no
                                            // further data is written after that.
                                            writeFailed = writeFailed || ! out.openedOk() || ! out.write (data, length);
                                            return ! overLimit && ! writeFailed;
                                        });

        // Data may still sit in the 1 MB buffer, so a full disk can show up only in this flush.
        writeFailed = writeFailed || ! out.openedOk() || ! (out.flush(), out.getStatus().wasOk());

        if (! complete || writeFailed)
        {
            if (writeFailed && complete)
            {
                res.status = 500;
                res.set_content (R"({"code":"STORAGE_FAILED","message":"Could not store the upload"})", "application/json");
            }
            else
            {
                refuseBody (req, res, overLimit, maxUploadBytes);
            }
        }
    }

    // httplib starts a response at status -1, so this passes only when nothing above has answered
    // yet.
    if (res.status == -1)
        serve (Listener::storage, req, res, {}, spool);

    spool.deleteFile(); // still there when the upload was refused
}

// Blocks the request while condition holds and returns false only if the client hung up meanwhile.
// It returns true when the condition ends, time runs out, the state is reset or the server stops.
// A maxMs of 0 means no time limit. The condition runs with stateLock held, so it must not lock it
// again.
bool HubServer::holdWhile (const httplib::Request& request, const std::function<bool()>& condition, int maxMs)
{
    const auto socket = findConnectionSocket (request);
    const auto deadline = maxMs > 0 ? juce::Time::getMillisecondCounterHiRes() + maxMs : 0.0;
    std::unique_lock<std::mutex> guard (stateLock);
    // Remembered so that a reset frees the requests held before it, whatever their condition says.
    const auto generation = resetGeneration;

    while (!stopping && generation == resetGeneration && condition())
    {
        if (deadline > 0.0 && juce::Time::getMillisecondCounterHiRes() >= deadline)
            return true;

        if (peerHasHungUp (socket))
            return false;

        // Releases the lock while waiting. The 25 ms limit is needed because neither a hang-up nor
        // the deadline sends a notification.
        stateChanged.wait_for (guard, std::chrono::milliseconds (25));
    }

    // Only a client that gave up while held matters; one already gone when nothing holds the
    // request leaves its work to go on, as the service's would.
    return true;
}

// Every request passes here: control calls are answered directly, the others are journalled, given
// any matching fault and then answered by an endpoint or by the fault itself.
void HubServer::serve (Listener listener, const httplib::Request& request, httplib::Response& response,
                       const std::string& body, const juce::File& upload)
{
    const auto* listenerName = listener == Listener::hub ? "hub" : "storage";

    // Control requests skip the journal and the faults, so a test can still steer the server while
    // a fault is set and does not find its own calls recorded.
    if (listener == Listener::hub && textFromPeer (request.path).startsWith ("/__localhub/"))
    {
        const auto reply = control (request, body);
        response.status = reply.status;
        response.set_content (reply.body, reply.contentType.c_str());
        return;
    }

    // An upload lives in the spool file rather than in body, so its size is handed to the journal
    // separately.
    const auto isUpload = listener == Listener::storage && request.method == "PUT";
    // Added before the fault takes effect, so dropped requests are on record too; the outcome
    // follows through seq.
    const auto seq = journal.add (listenerName, request, body,
                                  isUpload ? std::optional<juce::int64> (upload.getSize()) : std::nullopt);
    const auto fault = faults.take (request.method, request.path);
    const auto faultName = fault ? Fault::actionName (fault->action) : juce::String();

    // The delay comes first and combines with any action. The condition is constantly true, so the
    // hold ends by time, hang-up, reset or stop.
    if (fault && fault->delayMs > 0)
        holdWhile (
            request, [] { return true; }, fault->delayMs);

    // Both actions close the connection without an answer and without running the endpoint;
    // silence first keeps the client waiting. A silenceMs of 0 would wait without a time limit.
    if (fault && (fault->action == Fault::Action::drop || fault->action == Fault::Action::silence))
    {
        if (fault->action == Fault::Action::silence)
            holdWhile (
                request, [] { return true; }, fault->silenceMs);

        dropConnection (request);
        // -1 stands for no HTTP status having been sent.
        journal.setOutcome (seq, -1, faultName);
        logRequest (listenerName, request, -1);
        return;
    }

    Reply reply;

    // The order decides: nonJson wins over a plain status, and either one replaces the endpoint,
    // which then has no side effects. Other faults, such as a truncate without a status, let the
    // endpoint run and alter its answer afterwards.
    if (fault && fault->action == Fault::Action::nonJson)
        reply = {fault->status.value_or (200), "<html><body><h1>Bad gateway</h1></body></html>", "text/html"};
    else if (fault && fault->status)
        reply = {*fault->status, fault->body.value_or ("{}"), fault->contentType.toStdString()};
    else
        reply = listener == Listener::hub ? route (request, body) : serveStorage (request, upload);

    response.status = reply.status;

    if (fault && fault->action == Fault::Action::truncate)
    {
        // The provider runs after this method has returned, so the text is kept alive by shared
        // ownership instead of a reference to reply.
        auto data = std::make_shared<std::string> (reply.body);
        response.set_content_provider (data->size(), reply.contentType.c_str(),
                                       [data] (size_t offset, size_t, httplib::DataSink& sink)
                                       {
                                           // Announces the full length but sends half: a body of
                                           // 100 bytes stops after 50. A body of one byte sends
                                           // nothing at all.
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
    // Method and path must both match exactly, so a known path with another method falls through
    // to the 404 at the end.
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
        // The campaign comes from the query string, so it is escaped and shows as text instead of
        // becoming markup.
        return htmlReply (200, "Plans", "<h1>Plans and credits</h1><p>Campaign: " + htmlEscape (campaign) + "</p>");
    }

    if (is ("GET", "/download"))
        return htmlReply (200, "Download", "<h1>Download</h1><p>The newest version is built from source here.</p>");

    // /api/conversion/<id>[/dl-signed-url|/generate|/reconvert-full]
    const auto parts = juce::StringArray::fromTokens (path, "/", "");

    // The leading slash produces an empty first part: /api/conversion/cnv000001/generate splits
    // into five parts, with the id at index 3. The size test comes first, as it guards the
    // indexing.
    if (parts.size() >= 4 && parts[0].isEmpty() && parts[1] == "api" && parts[2] == "conversion" &&
        parts[3].isNotEmpty())
    {
        const auto& id = parts[3];

        // Four parts mean the conversion itself and five an action on it. Whether the id exists is
        // left to the endpoint, which answers in its own way.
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

void HubServer::resetLocked()
{
    // Requests waiting in holdWhile compare this number and let go when it changes.
    ++resetGeneration;
    // New signers bring new random keys, so tokens and signed URLs handed out before the reset
    // stop verifying.
    tokens = std::make_unique<TokenSigner>();
    urls = std::make_unique<UrlSigner>();
    issuedTokens.clear();
    revokedTokens.clear();
    // A transcription still running owns its record through a shared pointer and can finish, but
    // its result is no longer reachable through the map.
    conversions.clear();
    conversionOrder.clear();
    signIns.clear();
    uploadTargets.clear();
    lateRules.clear();
    holdTriggers = false;
    processWhileHeld = true;
    // 900000 ms are 15 minutes.
    signedUrlTtlMs = 900000;
    minSupported = "0.1.0";
    latestVersion = "0.26.2";
    // Left empty while no hub port is bound, as during the first start(), which sets it after
    // binding.
    downloadUrl = hubPort > 0 ? hubUrl() + "/download" : juce::String();
    // Wakes held requests at once, so that they notice the new generation without waiting for
    // their next poll.
    stateChanged.notify_all();
}

} // namespace qv::localhub

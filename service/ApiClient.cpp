/*
 * Runs the client's HTTP exchanges on worker threads and keeps track of those in flight so that
 * they can be cut off. A job queued on one of two pools calls Link::request, which builds,
 * registers, performs and deregisters one HttpExchange. cancelAll raises a generation counter, and
 * a job stamped with an older value counts as cancelled. Jobs and client share their state through
 * Link: tokenLock guards the token and account, streamLock the open streams, uploads and held
 * triggers. A request carries whichever token setToken stored last before it is built.
 */
#include "service/ApiClient.h"

#include "core/AppConfig.h"
#include "core/Utf8Text.h"
#include "service/ApiClientInternal.h"
#include "service/FileUpload.h"
#include "service/HttpExchange.h"

namespace qv
{
ApiClient::ApiClient (const juce::String& base)
    : link (std::make_shared<Link> (base)), aliveToken (std::make_shared<int> (0)),
      requestWorkers (std::make_unique<BoundedWorkerPool> ("QV Api Request", 2)),
      transferWorkers (std::make_unique<BoundedWorkerPool> ("QV Api Transfer", 2))
{
}

ApiClient::~ApiClient()
{
    // From here on no exchange starts and every job stops at its next check; one still in a
    // call no cancel reaches is left to finish alone, with the link it holds.
    link->shuttingDown = true;
    aliveToken.reset();
    cancelAll();

    // Both pools must be reset while this local still exists, which is why they aren't left to the
    // member destructors that run after this body.
    BoundedWorker::SharedDeparture departure;
    departure.start();
    transferWorkers.reset();
    requestWorkers.reset();
}

//==============================================================================
thread_local int ApiClient::Link::jobGeneration = -1;
// Set for the length of a runPaying job; registerStream reads it to choose the set that a plain
// cancel leaves alone.
thread_local bool ApiClient::Link::payingJob = false;
// While set, a stream opened on this thread is tied to this trigger, so that releaseTrigger can
// find and cut it.
thread_local ApiClient::HeldTrigger* ApiClient::Link::runningTrigger = nullptr;

std::function<void()> ApiClient::Link::askedNow (std::function<void()> job)
{
    // The generation is read here, on the asking thread, not when the job runs. A job asked at
    // generation 3 and started after a cancelAll has made it 4 still compares 3 with 4 and sees
    // itself cancelled.
    return [asked = generation.load(), job = std::move (job)]
    {
        jobGeneration = asked;
        job();
        // Pool threads are reused, and a paying job sets no generation. Without this reset it
        // would be judged by the one left over from the job before.
        jobGeneration = -1;
    };
}

bool ApiClient::Link::isCancelling() const noexcept
{
    // A negative jobGeneration means that the thread runs no stamped job, so only the client's
    // shutdown counts there.
    return shuttingDown.load() || (jobGeneration >= 0 && jobGeneration != generation.load());
}

int ApiClient::Link::effectiveTimeout (int timeoutMs) const noexcept
{
    // 0 means no cap. With a limit of 50, a 15000 ms request gets 50 ms, while a 20 ms one keeps
    // its 20.
    const auto limit = timeoutLimitMs.load();
    return limit > 0 ? juce::jmin (limit, timeoutMs) : timeoutMs;
}

void ApiClient::limitTimeoutsForTesting (int maxTimeoutMs) { link->timeoutLimitMs = maxTimeoutMs; }

void ApiClient::runAsync (std::function<void()> job) { requestWorkers->add (link->askedNow (std::move (job))); }

void ApiClient::runBlocking (std::function<void()> job) { transferWorkers->add (link->askedNow (std::move (job))); }

void ApiClient::runPaying (std::function<void()> job)
{
    // No generation of its own: isCancelling() answers only for the client going.
    requestWorkers->add ([job = std::move (job)]
                         {
                             Link::payingJob = true;
                             job();
                             // Cleared for the same reason as the generation: the next job on this
                             // thread may be an ordinary one, whose stream a cancel must reach.
                             Link::payingJob = false;
                         });
}

void ApiClient::Link::registerStream (HttpExchange* stream)
{
    // Adding the stream and checking for a cancel happen under one lock. cancelAll raises the
    // generation before it takes this lock, so a stream is either in the set when the cancel walks
    // it or finds itself cancelled below; none slips between.
    const juce::ScopedLock sl (streamLock);
    (payingJob ? payingStreams : openStreams).insert (stream);

    if (runningTrigger != nullptr)
        runningTrigger->stream = stream;

    if (isCancelling() || (runningTrigger != nullptr && runningTrigger->released))
        stream->cancel();
}

void ApiClient::Link::deregisterStream (HttpExchange* stream)
{
    const juce::ScopedLock sl (streamLock);
    openStreams.erase (stream);
    payingStreams.erase (stream);

    if (runningTrigger != nullptr)
        runningTrigger->stream = nullptr;
}

// Enters itself in the shared set as a raw pointer, and the destructor takes it out under the same
// lock, so releaseTrigger never walks over a trigger that is gone. The held link keeps that lock
// alive even after the client.
ApiClient::HeldTrigger::HeldTrigger (std::shared_ptr<Link> clientLink, const juce::String& id)
    : link (std::move (clientLink)), conversionId (id)
{
    const juce::ScopedLock sl (link->streamLock);
    link->heldTriggers.insert (this);
}

ApiClient::HeldTrigger::~HeldTrigger()
{
    const juce::ScopedLock sl (link->streamLock);
    link->heldTriggers.erase (this);
}

bool ApiClient::Link::isReleased (const HeldTrigger& held) const
{
    const juce::ScopedLock sl (streamLock);
    return held.released;
}

// Ends each held trigger of this conversion, whether or not its request has begun. With no stream
// open yet, the flag alone is set and registerStream cancels the stream as soon as it appears.
void ApiClient::releaseTrigger (const juce::String& conversionId)
{
    int released = 0;

    {
        const juce::ScopedLock sl (link->streamLock);

        for (auto* held : link->heldTriggers)
        {
            if (held->conversionId == conversionId && ! held->released)
            {
                held->released = true;
                // Triggers released earlier are skipped, so a second call for the same id counts 0
                // and logs nothing.
                ++released;

                if (held->stream != nullptr)
                    held->stream->cancel();
            }
        }
    }

    if (released > 0)
        logMessage ("api: trigger released (conv " + sanitiseForLog (conversionId, 128) + ")");
}

juce::String ApiClient::hubUrl() const { return link->baseUrl; }

void ApiClient::Link::registerUpload (FileUpload* upload)
{
    const juce::ScopedLock sl (streamLock);
    openUploads.insert (upload);

    if (isCancelling())
        upload->cancel();
}

void ApiClient::Link::deregisterUpload (FileUpload* upload)
{
    const juce::ScopedLock sl (streamLock);
    openUploads.erase (upload);
}

void ApiClient::Link::cancelOpenTransfers()
{
    const juce::ScopedLock sl (streamLock);

    for (auto* stream : openStreams)
        stream->cancel();

    // Paying streams are cut only when the client goes; after a plain cancelAll they run on to
    // their answer.
    if (shuttingDown)
        for (auto* stream : payingStreams)
            stream->cancel();

    for (auto* upload : openUploads)
        upload->cancel();
}

void ApiClient::cancelAll()
{
    // Jobs asked before this see it at their next check, whether they run now or later.
    ++link->generation;
    // Paying jobs wait in this queue too, so those not yet started are dropped with the rest.
    requestWorkers->dropQueued();
    transferWorkers->dropQueued();
    link->cancelOpenTransfers();
}

//==============================================================================
void ApiClient::setToken (const juce::String& newToken)
{
    const juce::ScopedLock sl (link->tokenLock);
    link->token = newToken;

    // A token whose account can't be read names nobody, never the account of the one before;
    // unless the sign-in answer that gave this very token named it.
    link->account = newToken.isNotEmpty() && newToken == link->loginToken ? link->loginAccount : juce::String();

    if (newToken.isEmpty())
        return;

    const auto parts = juce::StringArray::fromTokens (newToken, ".", {});

    // The account id is read from the second dot-separated part. A token without one keeps the
    // account chosen above, as does a part that fails to decode or has no userId.
    if (parts.size() < 2)
        return;

    // Token payloads use the URL form of Base64 without padding, while the decoder wants the
    // standard alphabet and full groups of four: 10 characters get two "=", 12 get none.
    auto payload = parts[1].replaceCharacter ('-', '+').replaceCharacter ('_', '/');

    while (payload.length() % 4 != 0)
        payload << "=";

    juce::MemoryOutputStream decoded;

    if (! juce::Base64::convertFromBase64 (decoded, payload))
        return;

    const auto userId = textOf (parseAnswer (textFromUtf8 (decoded.getData(), decoded.getDataSize()))["userId"]);

    if (userId.isNotEmpty())
        link->account = userId;
}

juce::String ApiClient::accountId() const
{
    const juce::ScopedLock sl (link->tokenLock);
    return link->account;
}

//==============================================================================
bool ApiClient::Link::isAcceptableServiceUrl (const juce::String& url) const
{
    const auto target = AppConfig::parseUrl (url);

    if (! target.valid || target.host.isEmpty())
        return false;

    if (target.scheme == "https")
        return true;

    // Plain http only while the hub itself is a loopback http hub (development, tests).
    const auto hub = AppConfig::parseUrl (baseUrl);
    return target.scheme == "http" && hub.valid && hub.scheme == "http" && AppConfig::isLoopbackHost (hub.host);
}

ApiClient::HttpResponse ApiClient::request (const juce::String& method, const juce::String& path,
                                            const juce::String& body, int timeoutMs, bool binaryResponse,
                                            const juce::String& externalUrl, bool withJsonAuthHeaders, bool logRequest)
{
    return link->request (method, path, body, timeoutMs, binaryResponse, externalUrl, withJsonAuthHeaders, logRequest);
}

ApiClient::HttpResponse ApiClient::Link::request (const juce::String& method, const juce::String& path,
                                                  const juce::String& body, int timeoutMs, bool binaryResponse,
                                                  const juce::String& externalUrl, bool withJsonAuthHeaders,
                                                  bool logRequest)
{
    HttpResponse response;

    // Status 0 with no body, the same answer as for a failed exchange.
    if (shuttingDown)
        return response;

    const bool external = externalUrl.isNotEmpty();

    // A signed URL goes out exactly as the service wrote it; a hub path's query is parsed
    // and written again in the framework's parameter escaping.
    const auto url = external ? juce::URL::createWithoutParsing (externalUrl) : juce::URL (baseUrl + path);

    HttpExchange::Request outgoing;
    outgoing.method = method;
    outgoing.url = url.toString (true);
    outgoing.body = juce::MemoryBlock (body.toRawUTF8(), body.getNumBytesAsUTF8());
    outgoing.timeoutMs = effectiveTimeout (timeoutMs);
    outgoing.maxAnswerBytes = binaryResponse ? maxDownloadBytes : maxTextResponseBytes;

    if (withJsonAuthHeaders)
    {
        outgoing.headers.add ("Content-Type: application/json");

        // Jobs on several workers read the token while setToken may be replacing it.
        const juce::ScopedLock sl (tokenLock);

        if (token.isNotEmpty())
            outgoing.headers.add ("Authorization: Bearer " + token);
    }

    HttpExchange exchange (std::move (outgoing));
    // Registered before perform() blocks, since a cancel from another thread can reach the
    // exchange only through the set.
    registerStream (&exchange);
    const auto start = juce::Time::getMillisecondCounterHiRes();
    auto outcome = exchange.perform();
    const bool tooLarge = outcome.tooLarge;

    if (outcome.status > 0)
    {
        response.status = outcome.status;

        if (binaryResponse)
            response.data = std::move (outcome.body);
        else
            response.text = textFromUtf8 (outcome.body.getData(), outcome.body.getSize());
    }

    const auto elapsedMs = (juce::int64) (juce::Time::getMillisecondCounterHiRes() - start);

    // A released trigger ended on purpose; its cut-off exchange is no network error.
    if (logRequest && ! isCancelling() && ! (runningTrigger != nullptr && isReleased (*runningTrigger)))
    {
        // The query is left out of the log because it can carry an account id: a lookup with
        // "?id=..." shows as its bare path.
        const auto shown = external
                               ? juce::String ("<external>")
                               : (path.isEmpty() ? juce::String ("/")
                                                 : sanitiseForLog (path.upToFirstOccurrenceOf ("?", false, false)));

        if (tooLarge)
            logMessage ("http: " + method + " " + shown + " answer over the size limit");

        logMessage ("http: " + method + " " + shown + apitext::utf8 (u8" \u2192 ") +
                    (response.status == 0 ? juce::String ("network-error") : juce::String (response.status)) + " (" +
                    juce::String (elapsedMs) + "ms)");
    }

    // The sets hold a pointer to this local exchange, so it must be taken out before the function
    // returns.
    deregisterStream (&exchange);
    return response;
}

//==============================================================================
juce::String slugSuffix (const juce::String& responseBody)
{
    const auto answer = parseAnswer (responseBody);
    auto slug = textOf (answer["code"]);

    if (slug.isEmpty())
        slug = textOf (answer["error"]);

    // The length is checked after the choice, so a "code" of 41 characters gives nothing even when
    // "error" is short; 40 still passes.
    if (slug.isEmpty() || slug.length() > 40)
        return {};

    return " (" + slug + ")";
}

bool isValidConversionId (const juce::String& id)
{
    if (id.isEmpty() || id.length() > 128)
        return false;

    for (auto p = id.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        // Compared by ASCII ranges, so accented letters fail too: "ab_9-Z" passes, "a/b" doesn't.
        if (! ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
            return false;
    }

    return true;
}
} // namespace qv

#pragma once

// Shared by the client's source files only.

#include "core/Log.h"
#include "core/SafeJson.h"
#include "service/ApiClient.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <optional>
#include <set>

namespace qv
{
class FileUpload;
class HttpExchange;

struct ApiClient::Link
{
    explicit Link (const juce::String& hub) : baseUrl (hub) {}

    /** The job as asked now: a cancelAll from now on makes isCancelling() true while it runs. */
    std::function<void()> askedNow (std::function<void()> job);

    /** On a worker: a cancelAll came after its job was asked, or the client is going. */
    bool isCancelling() const noexcept;

    /** Cancels every exchange and upload open now; those of jobs asked before now that open
        later cancel themselves. */
    void cancelOpenTransfers();

    HttpResponse request (const juce::String& method, const juce::String& path, const juce::String& body, int timeoutMs,
                          bool binaryResponse, const juce::String& externalUrl, bool withJsonAuthHeaders,
                          bool logRequest);

    int effectiveTimeout (int timeoutMs) const noexcept;
    bool isAcceptableServiceUrl (const juce::String& url) const;
    bool isReleased (const HeldTrigger& held) const;
    void registerStream (HttpExchange* stream);
    void deregisterStream (HttpExchange* stream);
    void registerUpload (FileUpload* upload);
    void deregisterUpload (FileUpload* upload);

    const juce::String baseUrl;

    juce::CriticalSection tokenLock;
    juce::String token;   // guarded by tokenLock
    juce::String account; // guarded by tokenLock
    /** The last e-mail sign-in's token and the account its answer named; guarded by tokenLock. */
    juce::String loginToken, loginAccount;

    mutable juce::CriticalSection streamLock;
    std::set<HttpExchange*> openStreams;
    std::set<HttpExchange*> payingStreams; // cut only when the client goes
    std::set<FileUpload*> openUploads;
    std::set<HeldTrigger*> heldTriggers;

    std::atomic<int> generation{0}; // raised by every cancelAll
    std::atomic<bool> shuttingDown{false};
    std::atomic<int> timeoutLimitMs{0};

    static thread_local int jobGeneration;           // of the job running on this thread; -1 for none
    static thread_local bool payingJob;              // the job on this thread may spend a credit
    static thread_local HeldTrigger* runningTrigger; // the trigger whose exchange runs on this thread

    JUCE_DECLARE_NON_COPYABLE (Link)
};

struct ApiClient::HeldTrigger
{
    HeldTrigger (std::shared_ptr<Link> clientLink, const juce::String& id);
    ~HeldTrigger();

    const std::shared_ptr<Link> link;
    const juce::String conversionId;
    HttpExchange* stream = nullptr; // while its exchange runs; guarded by the link's streamLock
    bool released = false;          // guarded by the link's streamLock

    JUCE_DECLARE_NON_COPYABLE (HeldTrigger)
};

/** The one delivery of a job's result: posted to the message thread and dropped there when
    the client is gone. A reply that is never sent may carry a fallback that is posted when
    the job is dropped (cancelled, or removed from its pool before it ran). */
template <typename Result> class ApiClient::Reply
{
public:
    Reply (std::weak_ptr<int> aliveToken, std::function<void (Result)> cb)
        : alive (std::move (aliveToken)), callback (std::move (cb))
    {
        jassert (callback != nullptr);
    }

    ~Reply()
    {
        if (! sent && fallback.has_value())
            post (std::move (*fallback));
    }

    void send (Result result)
    {
        if (! sent)
        {
            sent = true;
            post (std::move (result));
        }
    }

    void sendWhenDropped (Result result) { fallback = std::move (result); }

private:
    void post (Result result)
    {
        juce::MessageManager::callAsync (
            [weak = alive, cb = callback, r = std::move (result)]() mutable
            {
                if (weak.lock() != nullptr && cb != nullptr)
                    cb (std::move (r));
            });
    }

    std::weak_ptr<int> alive;
    std::function<void (Result)> callback;
    std::optional<Result> fallback;
    bool sent = false;

    JUCE_DECLARE_NON_COPYABLE (Reply)
};

template <typename Result>
std::shared_ptr<ApiClient::Reply<Result>> ApiClient::makeReply (std::function<void (Result)> callback)
{
    return std::make_shared<Reply<Result>> (std::weak_ptr<int> (aliveToken), std::move (callback));
}

namespace apitext
{
inline juce::String utf8 (const char* text) { return juce::String (juce::CharPointer_UTF8 (text)); }

inline juce::String sessionExpired() { return utf8 (u8"Session expired \u2014 please sign in again"); }
inline juce::String noConnection() { return utf8 (u8"No internet connection \u2014 check your network and try again"); }
inline juce::String serverError (int status)
{
    return "Server error (" + juce::String (status) + utf8 (u8") \u2014 please try again");
}
inline juce::String invalidConversionId()
{
    return utf8 (u8"Server error (invalid conversion id) \u2014 please try again");
}
} // namespace apitext

/** The answer as JSON; text that is not JSON reads as nothing, so every property gives its default. */
inline juce::var parseAnswer (const juce::String& text)
{
    return parseJson (text);
}

/** A property as text; absent and null give an empty text, a number its decimal text. */
inline juce::String textOf (const juce::var& value)
{
    if (value.isVoid() || value.isUndefined() || value.isObject() || value.isArray())
        return {};

    return value.toString();
}

inline juce::String jsonText (const juce::DynamicObject::Ptr& object)
{
    return juce::JSON::toString (juce::var (object.get()));
}

/** " (CODE)" for a failure line, sanitised for the log. */
inline juce::String logSuffix (const juce::String& responseBody)
{
    return sanitiseForLog (slugSuffix (responseBody), 60);
}

} // namespace qv

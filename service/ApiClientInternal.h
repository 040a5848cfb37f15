#pragma once

// Shared by the client's source files only.

#include "core/Log.h"
#include "core/SafeJson.h"
#include "service/ApiClient.h"

#include <juce_events/juce_events.h>

#include <optional>

namespace qv
{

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

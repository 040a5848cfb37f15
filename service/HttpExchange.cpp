#include "service/HttpExchange.h"

#include <curl/curl.h>

namespace qv
{
HttpExchange::HttpExchange (Request r) : request (std::move (r)) {}

HttpExchange::~HttpExchange() = default;

void HttpExchange::cancel() noexcept
{
    cancelled = true;

    const std::lock_guard<std::mutex> guard (wakeLock);

    if (multi != nullptr)
        curl_multi_wakeup (static_cast<CURLM*> (multi));
}

struct HttpExchange::Callbacks
{
    static size_t keepAnswer (char* data, size_t size, size_t count, void* self)
    {
        auto& exchange = *static_cast<HttpExchange*> (self);
        const auto length = size * count;

        if (exchange.cancelled)
            return 0;

        if (exchange.request.maxAnswerBytes > 0
            && (juce::int64) (exchange.received.size() + length) > exchange.request.maxAnswerBytes)
        {
            exchange.overLimit = true;
            return 0;
        }

        exchange.received.append (data, length);
        return length;
    }
};

HttpExchange::Outcome HttpExchange::perform()
{
    Outcome outcome;

    if (cancelled)
        return outcome;

    auto* easy = curl_easy_init();
    auto* m = curl_multi_init();

    if (easy == nullptr || m == nullptr)
    {
        if (easy != nullptr)
            curl_easy_cleanup (easy);

        if (m != nullptr)
            curl_multi_cleanup (m);

        return outcome;
    }

    curl_slist* headers = nullptr;
    auto hasContentType = false;

    for (const auto& line : request.headers)
    {
        headers = curl_slist_append (headers, line.toRawUTF8());
        hasContentType = hasContentType || line.startsWithIgnoreCase ("Content-Type:");
    }

    // curl would otherwise add a form content type to every POST, and wait for a
    // 100-continue before a large body.
    if (! hasContentType)
        headers = curl_slist_append (headers, "Content-Type:");

    headers = curl_slist_append (headers, "Expect:");

    const auto userAgent = juce::String ("curl/") + curl_version_info (CURLVERSION_NOW)->version;
    const auto hasBody = request.body.getSize() > 0;

    curl_easy_setopt (easy, CURLOPT_URL, request.url.toRawUTF8());
    curl_easy_setopt (easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt (easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt (easy, CURLOPT_FOLLOWLOCATION, 0L); // a bearer token must never ride to another host
    curl_easy_setopt (easy, CURLOPT_USERAGENT, userAgent.toRawUTF8());
    curl_easy_setopt (easy, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt (easy, CURLOPT_WRITEFUNCTION, Callbacks::keepAnswer);
    curl_easy_setopt (easy, CURLOPT_WRITEDATA, this);

    if (hasBody || request.method == "POST")
    {
        // A POST without a body still says how long it is, so no proxy waits for one.
        curl_easy_setopt (easy, CURLOPT_POSTFIELDSIZE_LARGE, (curl_off_t) request.body.getSize());
        curl_easy_setopt (easy, CURLOPT_POSTFIELDS, hasBody ? static_cast<const char*> (request.body.getData()) : "");

        if (request.method != "POST")
            curl_easy_setopt (easy, CURLOPT_CUSTOMREQUEST, request.method.toRawUTF8());
    }
    else if (request.method != "GET")
    {
        curl_easy_setopt (easy, CURLOPT_CUSTOMREQUEST, request.method.toRawUTF8());
    }

    if (request.maxAnswerBytes > 0)
        curl_easy_setopt (easy, CURLOPT_MAXFILESIZE_LARGE, (curl_off_t) request.maxAnswerBytes);

    if (request.timeoutMs > 0)
    {
        // As the framework's stream counts them: a connect limit and an idle limit (under
        // 100 bytes a second for that long), not a limit on the whole exchange.
        const auto seconds = ((long) request.timeoutMs + 999) / 1000;
        curl_easy_setopt (easy, CURLOPT_CONNECTTIMEOUT, seconds);
        curl_easy_setopt (easy, CURLOPT_LOW_SPEED_LIMIT, 100L);
        curl_easy_setopt (easy, CURLOPT_LOW_SPEED_TIME, seconds);
    }

    curl_multi_add_handle (m, easy);

    {
        const std::lock_guard<std::mutex> guard (wakeLock);
        multi = m;
    }

    auto result = CURLE_OK;
    auto finished = false;

    while (! cancelled)
    {
        auto running = 0;

        if (curl_multi_perform (m, &running) != CURLM_OK)
            break;

        if (running == 0)
        {
            auto left = 0;

            while (auto* message = curl_multi_info_read (m, &left))
            {
                if (message->msg == CURLMSG_DONE && message->easy_handle == easy)
                {
                    result = message->data.result;
                    finished = true;
                }
            }

            break;
        }

        // Sleeps until a socket is ready, curl's next timer is due or cancel() wakes it.
        if (curl_multi_poll (m, nullptr, 0, 1000, nullptr) != CURLM_OK)
            break;
    }

    {
        const std::lock_guard<std::mutex> guard (wakeLock);
        multi = nullptr;
    }

    outcome.tooLarge = overLimit || (finished && result == CURLE_FILESIZE_EXCEEDED);

    // A body cut off mid-way (or over the limit) is no answer, never a partial success.
    if (finished && result == CURLE_OK && ! cancelled)
    {
        long code = 0;

        if (curl_easy_getinfo (easy, CURLINFO_RESPONSE_CODE, &code) == CURLE_OK && code > 0)
        {
            outcome.status = (int) code;
            outcome.body.replaceAll (received.data(), received.size());
        }
    }

    curl_multi_remove_handle (m, easy);
    curl_easy_cleanup (easy);
    curl_multi_cleanup (m);
    curl_slist_free_all (headers);
    return outcome;
}
} // namespace qv

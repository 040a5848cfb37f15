#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <mutex>
#include <string>

namespace qv
{

/** One blocking HTTP exchange on libcurl, cancellable from any thread.

    The framework's web stream sleeps 100 ms whenever curl has no socket yet, which is the
    start of every request; this one waits on curl's own sockets and timers instead, and a
    cancel wakes it at once. It sends what the framework's stream sent (its user agent, the
    time-outs as libcurl's connect and low-speed limits) and never follows a redirect.
*/
class HttpExchange
{
public:
    struct Request
    {
        juce::String method = "GET";
        juce::String url;          // sent exactly as given
        juce::MemoryBlock body;    // sent with its length; a POST without one says "Content-Length: 0"
        juce::StringArray headers; // whole lines without CR LF
        int timeoutMs = 0;         // connect and silence limit, in whole seconds rounded up; 0: none
        juce::int64 maxAnswerBytes = 0; // 0: no limit
    };

    struct Outcome
    {
        int status = 0;         // 0: no answer, a cut-off or oversized body, a time-out or a cancel
        juce::MemoryBlock body; // empty unless status is set
        bool tooLarge = false;  // the answer was (or announced itself) larger than the limit
    };

    explicit HttpExchange (Request request);
    ~HttpExchange();

    /** Blocking; at most one call. */
    Outcome perform();

    /** Ends a running (or a later) perform() at once; callable from any thread. */
    void cancel() noexcept;

private:
    struct Callbacks;
    friend struct Callbacks;

    const Request request;
    std::string received;
    bool overLimit = false;
    std::atomic<bool> cancelled{false};

    std::mutex wakeLock; // guards multi against cancel() while perform() tears it down
    void* multi = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HttpExchange)
};

} // namespace qv

#pragma once

#include "service/KeychainStore.h"
#include "service/SecretBackend.h"

#include "tests/support/TestSupport.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include <sched.h>

namespace qvtest
{
/** The store's token as its lookup answers it on the message thread, which is pumped meanwhile;
    "<no answer>" when none came. */
inline juce::String storedToken (qv::KeychainStore& store)
{
    auto answer = std::make_shared<std::optional<juce::String>>();
    store.read ([answer] (juce::String token) { *answer = token; });
    pumpUntil ([answer] { return answer->has_value(); });
    return answer->value_or ("<no answer>");
}

/** A stand-in for the Secret Service that keeps tokens in memory and makes every call wait while
    it is held, as a prompt waiting for the user does, and for callMs besides. */
class HeldSecretBackend : public qv::SecretBackend
{
public:
    void hold()
    {
        const std::lock_guard<std::mutex> guard (lock);
        held = true;
    }

    void release()
    {
        {
            const std::lock_guard<std::mutex> guard (lock);
            held = false;
        }

        gate.notify_all();
    }

    /** Puts a token in place without counting as a call. */
    void seed (const juce::String& service, const juce::String& token)
    {
        const std::lock_guard<std::mutex> guard (lock);
        tokens[service] = token;
    }

    /** True while a call waits on the hold. */
    bool callWaiting() const { return waiting.load() > 0; }

    juce::String token (const juce::String& service) const
    {
        const std::lock_guard<std::mutex> guard (lock);
        const auto it = tokens.find (service);
        return it != tokens.end() ? it->second : juce::String();
    }

    void store (const juce::String& service, const juce::String& token) override
    {
        enter();
        const std::lock_guard<std::mutex> guard (lock);

        if (token.isEmpty())
            tokens.erase (service);
        else
            tokens[service] = token;
    }

    void clear (const juce::String& service) override { store (service, {}); }

    juce::String lookup (const juce::String& service) override
    {
        enter();
        lookupPolicy = ::sched_getscheduler (0);
        return token (service);
    }

    std::atomic<int> callMs{0};
    std::atomic<bool> calledOnMessageThread{false};
    std::atomic<int> finishedCalls{0};
    std::atomic<int> lookupPolicy{-1}; // the scheduling policy of the thread of the last lookup

    /** How long a held call waits at most: bounded, so that a call made on the message thread,
        or a wait for a prompt nobody answers, fails the test instead of hanging it. */
    std::atomic<int> holdLimitMs{30000};

private:
    void enter()
    {
        if (juce::MessageManager::getInstanceWithoutCreating() != nullptr &&
            juce::MessageManager::getInstance()->isThisTheMessageThread())
            calledOnMessageThread = true;

        {
            std::unique_lock<std::mutex> guard (lock);
            ++waiting;
            gate.wait_for (guard, std::chrono::milliseconds (holdLimitMs.load()), [this] { return !held; });
            --waiting;
        }

        std::this_thread::sleep_for (std::chrono::milliseconds (callMs.load()));
        ++finishedCalls;
    }

    mutable std::mutex lock;
    std::condition_variable gate;
    bool held = false;
    std::atomic<int> waiting{0};
    std::map<juce::String, juce::String> tokens;
};
} // namespace qvtest

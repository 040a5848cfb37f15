#pragma once

#include "core/BoundedWorker.h"
#include "service/SecretBackend.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>

namespace qv
{
/** Keeps the account token in the desktop's Secret Service under the product's identifier with
    the account "jwt". A Secret Service call can wait on a prompt for the user, and inside a
    plug-in the message thread is the host's, so every call runs on a worker thread that all
    stores of the process share, one after another in the order asked: a clear asked after a
    write wins, and a store made later reads what an earlier one wrote. */
class KeychainStore
{
public:
    explicit KeychainStore (juce::String serviceIdentifier);

    /** Drops this store's queued lookups and the answers of all of them. Its writes and clears,
        which the user's sign-in and sign-out asked for, still run. The last store of the process
        waits for the calls still running at most departureWaitMs; one still waiting on a prompt
        after that finishes on its own, on the worker thread, when the user answers it. */
    ~KeychainStore();

    /** How long the last store's destructor waits for the calls still to run. */
    static constexpr int departureWaitMs = BoundedWorker::departureWaitMs;

    /** Replaces the stored token. Failures are logged, never reported. */
    void write (const juce::String& token);

    /** Forgets the stored token. */
    void clear();

    /** Looks the token up; the answer (empty when there is none or it cannot be read) comes on
        the message thread, unless this store is gone by then. */
    void read (std::function<void (juce::String)> answer);

    /** Where the token is kept; the desktop's Secret Service unless a test replaces it. Takes
        effect for the calls asked after it. */
    void setBackend (std::shared_ptr<SecretBackend> backendToUse);

    /** The identifier under which the token is stored. */
    const juce::String service;

private:
    enum class Operation
    {
        write,
        clear,
        lookup
    };

    class Worker;

    void post (Operation operation, const juce::String& token, std::function<void (juce::String)> answer);

    std::shared_ptr<SecretBackend> backend;
    std::shared_ptr<std::atomic<bool>> alive;
    std::shared_ptr<Worker> worker; // taken at the first call

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KeychainStore)
};
} // namespace qv

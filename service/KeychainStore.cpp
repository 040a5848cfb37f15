#include "service/KeychainStore.h"

#include "core/BoundedWorker.h"
#include "service/SecretServiceBackend.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace qv
{
/** One thread that makes the calls of every store in the order they were asked. It runs while a
    store holds it or a call is left, then finishes; the last store out waits for that a bounded
    while, and lets the thread go when a call still waits on a prompt.

    A thread let go runs at idle priority, which it cannot give back without privileges. A store
    that comes while it still runs starts a thread of its own on the same queue: that one waits
    for the call in progress, then takes the queue over, and the one let go ends after its call.

    A call waiting on a prompt is never cancelled: libsecret cancels by dismissing the prompt, and
    the gnome-keyring daemon (42) aborts when an unlock prompt is dismissed, and the call does not
    return either. The prompt stays up for the user instead; the lookup's answer is dropped. */
class KeychainStore::Worker
{
public:
    struct Job
    {
        Operation operation = Operation::lookup;
        std::shared_ptr<SecretBackend> backend;
        juce::String service;
        juce::String token;
        std::function<void (juce::String)> answer;
        std::shared_ptr<std::atomic<bool>> alive;
    };

    Worker() = default;

    /** The worker of the process, with the caller counted as one of its stores; a new one when
        none runs. */
    static std::shared_ptr<Worker> attach()
    {
        auto& current = registry();
        const std::lock_guard<std::mutex> guard (current.lock);

        if (current.worker != nullptr && current.worker->addStore())
        {
            if (current.thread == nullptr)
                current.thread = startThread (current.worker);

            return current.worker;
        }

        // The previous worker has finished: its thread has only its own return left.
        if (current.thread != nullptr)
            current.thread->leave (BoundedWorker::departureWaitMs);

        current.worker = std::make_shared<Worker>();
        current.thread = startThread (current.worker);
        return current.worker;
    }

    void post (Job job)
    {
        {
            const std::lock_guard<std::mutex> guard (lock);
            jobs.push_back (std::move (job));
        }

        changed.notify_all();
    }

    /** A store goes: its queued lookups are dropped. The last one waits for the calls still to
        run, at most departureWaitMs, then lets the thread finish them alone. */
    static void leave (const std::shared_ptr<Worker>& worker, const std::shared_ptr<std::atomic<bool>>& owner)
    {
        if (!worker->removeStore (owner))
            return;

        {
            std::unique_lock<std::mutex> guard (worker->lock);
            worker->changed.wait_for (guard, std::chrono::milliseconds (BoundedWorker::departureWaitLeftMs()),
                                      [&worker] { return worker->finished || worker->stores > 0; });
        }

        auto& current = registry();
        const std::lock_guard<std::mutex> guard (current.lock);

        // Another store has taken the worker over, or has already dealt with its thread.
        if (current.worker != worker || current.thread == nullptr)
            return;

        bool finished = false, takenOver = false;

        {
            const std::lock_guard<std::mutex> workerGuard (worker->lock);
            finished = worker->finished;
            takenOver = worker->stores > 0;
        }

        if (finished)
        {
            current.thread->leave (BoundedWorker::departureWaitMs); // only its own return is left
            current.thread.reset();
        }
        else if (!takenOver)
        {
            // It keeps what it touches alive itself; a store made meanwhile queues behind it.
            current.thread->leave (0);
            current.thread.reset();
        }
    }

private:
    struct Registry
    {
        std::mutex lock;
        std::shared_ptr<Worker> worker;
        std::unique_ptr<BoundedWorker> thread; // the worker's, until it is joined or let go
    };

    /** Never destroyed, so that a store destroyed at exit still finds it. */
    static Registry& registry()
    {
        static auto* const current = new Registry();
        return *current;
    }

    /** A thread that serves the queue from now on; one serving it before ends after its call. */
    static std::unique_ptr<BoundedWorker> startThread (const std::shared_ptr<Worker>& worker)
    {
        int turn = 0;

        {
            const std::lock_guard<std::mutex> guard (worker->lock);
            turn = ++worker->servingTurn;
        }

        worker->changed.notify_all();
        return std::make_unique<BoundedWorker> ("QV Secret Service", [worker, turn] { worker->run (turn); });
    }

    bool addStore()
    {
        const std::lock_guard<std::mutex> guard (lock);

        if (finished)
            return false;

        ++stores;
        return true;
    }

    /** Drops the owner's queued lookups; true for the last store. */
    bool removeStore (const std::shared_ptr<std::atomic<bool>>& owner)
    {
        bool last = false;

        {
            const std::lock_guard<std::mutex> guard (lock);
            jobs.erase (std::remove_if (jobs.begin(), jobs.end(),
                                        [&owner] (const Job& job)
                                        { return job.operation == Operation::lookup && job.alive == owner; }),
                        jobs.end());
            last = --stores == 0;
        }

        changed.notify_all();
        return last;
    }

    void run (int turn)
    {
        for (;;)
        {
            Job job;

            {
                std::unique_lock<std::mutex> guard (lock);
                changed.wait (guard, [this, turn]
                              { return turn != servingTurn || (!calling && (stores == 0 || !jobs.empty())); });

                if (turn != servingTurn)
                    return; // a newer thread serves the queue

                if (jobs.empty())
                {
                    finished = true;
                    changed.notify_all();
                    return;
                }

                job = std::move (jobs.front());
                jobs.pop_front();
                calling = true;
            }

            perform (job);

            {
                const std::lock_guard<std::mutex> guard (lock);
                calling = false;
            }

            changed.notify_all();
        }
    }

    static void perform (Job& job)
    {
        switch (job.operation)
        {
            case Operation::write:
                job.backend->store (job.service, job.token);
                break;

            case Operation::clear:
                job.backend->clear (job.service);
                break;

            case Operation::lookup:
            {
                const auto token = job.backend->lookup (job.service);

                // Its store went while the call waited (on a prompt the user answered late).
                if (!job.alive->load())
                    break;

                juce::MessageManager::callAsync ([alive = job.alive, answer = std::move (job.answer), token]
                {
                    if (alive->load() && answer)
                        answer (token);
                });

                break;
            }
        }
    }

    std::mutex lock;
    std::condition_variable changed;
    std::deque<Job> jobs;
    int stores = 1; // the store that made it
    bool finished = false;
    bool calling = false; // a call is in progress, on whichever thread
    int servingTurn = 0;  // the thread that serves the queue; an earlier one ends after its call

    JUCE_DECLARE_NON_COPYABLE (Worker)
};

KeychainStore::KeychainStore (juce::String serviceIdentifier)
    : service (std::move (serviceIdentifier)), backend (SecretServiceBackend::shared()),
      alive (std::make_shared<std::atomic<bool>> (true))
{
}

KeychainStore::~KeychainStore()
{
    alive->store (false);

    if (worker != nullptr)
        Worker::leave (worker, alive);
}

void KeychainStore::setBackend (std::shared_ptr<SecretBackend> backendToUse) { backend = std::move (backendToUse); }

void KeychainStore::write (const juce::String& token) { post (Operation::write, token, nullptr); }

void KeychainStore::clear() { post (Operation::clear, {}, nullptr); }

void KeychainStore::read (std::function<void (juce::String)> answer)
{
    post (Operation::lookup, {}, std::move (answer));
}

void KeychainStore::post (Operation operation, const juce::String& token, std::function<void (juce::String)> answer)
{
    if (worker == nullptr)
        worker = Worker::attach();

    worker->post ({operation, backend, service, token, std::move (answer), alive});
}
} // namespace qv

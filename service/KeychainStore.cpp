#include "service/KeychainStore.h"

#include "service/SecretServiceBackend.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace qv
{
/** One thread that makes the calls of every store in the order they were asked. It lives while
    a store holds it; the last one out waits for the writes and clears still queued. */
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

    Worker() : thread ([this] { run(); }) {}

    ~Worker()
    {
        {
            const std::lock_guard<std::mutex> guard (lock);
            stopping = true;
        }

        wake.notify_one();
        thread.join();
    }

    /** The worker of the process, started when no store holds one. */
    static std::shared_ptr<Worker> shared()
    {
        // Never destroyed, so that a store destroyed at exit still finds it.
        static auto* const current = new std::pair<std::mutex, std::weak_ptr<Worker>>();
        const std::lock_guard<std::mutex> guard (current->first);

        auto worker = current->second.lock();

        if (worker == nullptr)
        {
            worker = std::make_shared<Worker>();
            current->second = worker;
        }

        return worker;
    }

    void post (Job job)
    {
        {
            const std::lock_guard<std::mutex> guard (lock);
            jobs.push_back (std::move (job));
        }

        wake.notify_one();
    }

    /** Drops the lookups still queued for a store that is going away. */
    void dropLookups (const std::shared_ptr<std::atomic<bool>>& owner)
    {
        const std::lock_guard<std::mutex> guard (lock);
        jobs.erase (std::remove_if (jobs.begin(), jobs.end(),
                                    [&owner] (const Job& job)
                                    { return job.operation == Operation::lookup && job.alive == owner; }),
                    jobs.end());
    }

private:
    void run()
    {
        for (;;)
        {
            Job job;

            {
                std::unique_lock<std::mutex> guard (lock);
                wake.wait (guard, [this] { return stopping || ! jobs.empty(); });

                if (jobs.empty())
                    return;

                job = std::move (jobs.front());
                jobs.pop_front();
            }

            perform (job);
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
    std::condition_variable wake;
    std::deque<Job> jobs;
    bool stopping = false;
    std::thread thread; // last, so that it starts once the rest exists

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
        worker->dropLookups (alive);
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
        worker = Worker::shared();

    worker->post ({operation, backend, service, token, std::move (answer), alive});
}
} // namespace qv

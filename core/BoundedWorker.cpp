#include "core/BoundedWorker.h"

#include "core/LibraryFunctions.h"
#include "core/Log.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

#include <sched.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace qv
{
namespace
{
thread_local const std::atomic<bool>* currentStopFlag = nullptr;

/** The end of the wait that every worker left on this thread shares, or none. */
thread_local std::optional<std::chrono::steady_clock::time_point> sharedDepartureEnd;

void makeIdle (pid_t tid)
{
    sched_param parameters{};
    parameters.sched_priority = 0;
    ::sched_setscheduler (tid, SCHED_IDLE, &parameters);
}
} // namespace

struct BoundedWorker::State
{
    State (const juce::String& threadName, Departure departureKind) : name (threadName), departure (departureKind) {}

    const juce::String name;
    const Departure departure;
    std::atomic<bool> stopRequested{false};

    mutable std::mutex lock;
    std::condition_variable changed;
    pid_t tid = 0;         // the thread's id, once it runs
    bool finished = false; // set last, so the thread's id is its own until then
    bool letGo = false;
};

BoundedWorker::BoundedWorker (const juce::String& threadName, std::function<void()> work, Departure departure)
    : state (std::make_shared<State> (threadName, departure))
{
    thread = std::thread (
        [state = state, work = std::move (work), threadName]() mutable
        {
            ::prctl (PR_SET_NAME, threadName.toRawUTF8(), 0, 0, 0); // cut to the kernel's 15 bytes
            const auto tid = ::gettid();

            {
                const std::lock_guard<std::mutex> guard (state->lock);
                state->tid = tid;

                if (state->letGo && state->departure == Departure::withinBound)
                    makeIdle (tid);
            }

            currentStopFlag = &state->stopRequested;
            work();
            work = nullptr; // what it holds goes here, not on a thread that may be the owner's
            currentStopFlag = nullptr;

            {
                const std::lock_guard<std::mutex> guard (state->lock);
                state->finished = true;
            }

            state->changed.notify_all();
        });
}

BoundedWorker::~BoundedWorker()
{
    stop();
    leave (state->departure == Departure::none ? 0 : departureWaitLeftMs());
}

int BoundedWorker::departureWaitLeftMs()
{
    if (!sharedDepartureEnd.has_value())
        return departureWaitMs;

    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds> (*sharedDepartureEnd - std::chrono::steady_clock::now());
    return juce::jlimit (0, departureWaitMs, (int) left.count());
}

void BoundedWorker::stop() { state->stopRequested = true; }

bool BoundedWorker::hasFinished() const
{
    const std::lock_guard<std::mutex> guard (state->lock);
    return state->finished;
}

bool BoundedWorker::leave (int waitMs)
{
    if (left)
        return joined;

    left = true;

    {
        std::unique_lock<std::mutex> guard (state->lock);
        state->changed.wait_for (guard, std::chrono::milliseconds (juce::jmax (0, waitMs)),
                                 [this] { return state->finished; });

        if (!state->finished)
        {
            // The thread cannot end while the lock is held, so its id is still its own.
            state->letGo = true;

            // Work not worth waiting for is not stuck either: it keeps its share of the processor.
            if (state->tid != 0 && state->departure == Departure::withinBound)
                makeIdle (state->tid);
        }
    }

    if (state->letGo)
    {
        if (state->departure == Departure::withinBound)
            logMessage ("thread: " + state->name + " let go while still busy - it finishes on its own");

        keepThisModuleLoaded();
        thread.detach();
        return false;
    }

    thread.join();
    joined = true;
    return true;
}

bool BoundedWorker::currentWorkShouldStop()
{
    const auto* flag = currentStopFlag;
    return flag != nullptr && flag->load();
}

BoundedWorker::SharedDeparture::~SharedDeparture()
{
    if (started)
        sharedDepartureEnd.reset();
}

void BoundedWorker::SharedDeparture::start()
{
    if (started || sharedDepartureEnd.has_value())
        return;

    started = true;
    sharedDepartureEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds (departureWaitMs);
}

//==============================================================================
struct BoundedWorkerPool::Queue
{
    std::mutex lock;
    std::condition_variable changed;
    std::deque<std::function<void()>> jobs;
    int idle = 0; // threads waiting for a job
    bool closed = false;

    void serve()
    {
        for (;;)
        {
            std::function<void()> job;

            {
                std::unique_lock<std::mutex> guard (lock);
                ++idle;
                changed.wait (guard, [this] { return closed || !jobs.empty(); });
                --idle;

                if (closed)
                    return;

                job = std::move (jobs.front());
                jobs.pop_front();
            }

            job();
        }
    }
};

BoundedWorkerPool::BoundedWorkerPool (const juce::String& threadName, int threadsAtMost)
    : name (threadName), maxThreads (threadsAtMost), queue (std::make_shared<Queue>())
{
}

BoundedWorkerPool::~BoundedWorkerPool()
{
    std::deque<std::function<void()>> dropped;

    {
        const std::lock_guard<std::mutex> guard (queue->lock);
        queue->closed = true;
        dropped.swap (queue->jobs);
    }

    queue->changed.notify_all();
    dropped.clear();

    BoundedWorker::SharedDeparture departure;
    departure.start();

    for (auto& thread : threads)
        thread->stop();

    threads.clear();
}

void BoundedWorkerPool::add (std::function<void()> job)
{
    {
        const std::lock_guard<std::mutex> guard (queue->lock);
        queue->jobs.push_back (std::move (job));

        // Threads already waiting take what they can; one more only for what is left over.
        if ((int) queue->jobs.size() > queue->idle && (int) threads.size() < maxThreads)
            threads.push_back (std::make_unique<BoundedWorker> (name, [q = queue] { q->serve(); }));
    }

    queue->changed.notify_one();
}

void BoundedWorkerPool::dropQueued()
{
    std::deque<std::function<void()>> dropped;

    {
        const std::lock_guard<std::mutex> guard (queue->lock);
        dropped.swap (queue->jobs);
    }
}
} // namespace qv

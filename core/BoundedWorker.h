#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace qv
{
/** A thread of ours for work that may wait in a call we don't control: a parser on outside bytes,
    a file on a stalled disk or a pipe, a keyring prompt. Its owner never waits for it without a
    bound and never kills it: the owner asks it to stop, waits a short while, and then lets it
    finish alone. So the work holds only what it owns (copies, shared ownership, weak references),
    never its owner.

    The work runs at the priority of the thread that starts it, since someone waits for its answer.
    A thread let go after the wait drops to the idle scheduling class, so that a library spinning
    in it takes only the time nobody else wants. Once any thread is let go, the module that holds
    our code stays mapped for the rest of the process, since a host may unload the plug-in while
    the thread still runs in it. */
class BoundedWorker
{
public:
    /** What the owner going waits for. */
    enum class Departure
    {
        withinBound, // work that stops at its next check, or ends soon
        none         // work that can't stop and needs nothing of its owner: let go at once, as it is
    };

    /** How long an owner waits for its worker when it goes. */
    static constexpr int departureWaitMs = 1000;

    /** Starts the work on a new thread. */
    BoundedWorker (const juce::String& threadName, std::function<void()> work,
                   Departure departure = Departure::withinBound);

    /** Asks the work to stop and leaves it, waiting at most departureWaitLeftMs(), or not at all. */
    ~BoundedWorker();

    /** Asks the work to stop: readingShouldStop() is true on its thread from now on. */
    void stop();

    bool hasFinished() const;

    /** Waits for the work at most waitMs; then joins the thread if it has finished, else lets it
        go. True when it was joined. Only the first call waits; later ones answer as it did. */
    bool leave (int waitMs);

    /** How long an owner going now waits: departureWaitMs, or what is left of a SharedDeparture's. */
    static int departureWaitLeftMs();

    /** True on a worker's thread once its owner has asked the work to stop. */
    static bool currentWorkShouldStop();

    /** Makes the workers left on this thread from start() until this goes share one wait of
        departureWaitMs: an owner of several (the processor) waits the bound once, not once each.
        One started while another is under way joins its wait, so that owners of several workers
        may go inside an owner of them. */
    class SharedDeparture
    {
    public:
        SharedDeparture() = default;
        ~SharedDeparture();

        void start();

    private:
        bool started = false; // the wait is this one's, not one it joined

        JUCE_DECLARE_NON_COPYABLE (SharedDeparture)
    };

private:
    struct State;

    std::shared_ptr<State> state;
    std::thread thread;
    bool left = false, joined = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BoundedWorker)
};

/** Jobs run in the order added on up to maxThreads BoundedWorkers, started as jobs come and kept
    until the pool goes. A pool going drops the jobs not yet started, asks the running ones to
    stop, and leaves them within one shared bound: a job that outlives it holds only what it owns. */
class BoundedWorkerPool
{
public:
    BoundedWorkerPool (const juce::String& threadName, int maxThreads);
    ~BoundedWorkerPool();

    void add (std::function<void()> job);

    /** Drops the jobs not yet started, here on the caller's thread; running ones go on. */
    void dropQueued();

private:
    struct Queue;

    const juce::String name;
    const int maxThreads;
    std::shared_ptr<Queue> queue;
    std::vector<std::unique_ptr<BoundedWorker>> threads; // guarded by the queue's lock

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BoundedWorkerPool)
};
} // namespace qv

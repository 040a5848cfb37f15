#include "core/AudioFormats.h"
#include "core/BoundedWorker.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace
{
using Worker = qv::BoundedWorker;

/** A call that never returns until the test opens it, and what the thread saw once it did. It is
    shared with the work, which may outlive the test's scope. */
struct StuckCall
{
    std::mutex lock;
    std::condition_variable changed;
    bool open = false;
    std::atomic<bool> entered{false}, returned{false};
    std::atomic<int> niceAtStart{-100}, policyAtEnd{-1};

    void wait()
    {
        niceAtStart = ::getpriority (PRIO_PROCESS, (id_t)::gettid());
        entered = true;
        std::unique_lock<std::mutex> guard (lock);
        changed.wait (guard, [this] { return open; });
        policyAtEnd = ::sched_getscheduler (0);
        returned = true;
    }

    void letReturn()
    {
        {
            const std::lock_guard<std::mutex> guard (lock);
            open = true;
        }

        changed.notify_all();
    }
};

/** Opens the call when the test ends, on every path, so that no thread it let go stays stuck. */
struct OpenedAtTheEnd
{
    std::shared_ptr<StuckCall> call = std::make_shared<StuckCall>();
    ~OpenedAtTheEnd() { call->letReturn(); }
};
} // namespace

TEST (BoundedWorker, WorkAskedToStopSeesItWhereTheReadersLook)
{
    auto sawStop = std::make_shared<std::atomic<bool>> (false);
    std::optional<Worker> worker;
    worker.emplace ("QV Test Worker",
                    [sawStop]
                    {
                        while (!qv::readingShouldStop())
                            std::this_thread::sleep_for (std::chrono::milliseconds (1));

                        *sawStop = true;
                    });

    EXPECT_FALSE (qv::readingShouldStop()); // not on the owner's thread
    EXPECT_FALSE (worker->hasFinished());

    EXPECT_LT (qvtest::millisecondsFor ([&] { worker.reset(); }), Worker::departureWaitMs);
    EXPECT_TRUE (sawStop->load());
}

TEST (BoundedWorker, AnOwnerWaitsAsLongAsTheWorkIsWorthWaitingForThenItFinishesAlone)
{
    struct Case
    {
        const char* name;
        Worker::Departure departure;
        bool waitsTheBound;
        int policyOnceLetGo;
    };

    // Stuck work drops to idle once let go; work let go by design keeps its share.
    const Case cases[] = {
        {"within the bound", Worker::Departure::withinBound, true, SCHED_IDLE},
        {"none", Worker::Departure::none, false, SCHED_OTHER},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        OpenedAtTheEnd stuck;
        std::optional<Worker> worker;
        worker.emplace (
            "QV Test Worker", [call = stuck.call] { call->wait(); }, c.departure);
        ASSERT_TRUE (qvtest::pumpUntil ([&] { return stuck.call->entered.load(); }));

        // Asked to stop, the call goes on; the owner does not wait for it beyond the bound.
        const auto destroyedInMs = qvtest::millisecondsFor ([&] { worker.reset(); });

        if (c.waitsTheBound)
            EXPECT_GE (destroyedInMs, Worker::departureWaitMs - 50);
        else
            EXPECT_LT (destroyedInMs, Worker::departureWaitMs / 2);

        EXPECT_LT (destroyedInMs, 2 * Worker::departureWaitMs);
        EXPECT_FALSE (stuck.call->returned.load());

        stuck.call->letReturn();
        ASSERT_TRUE (qvtest::pumpUntil ([&] { return stuck.call->returned.load(); }));

        // Someone waits for the work's answer: it starts at the owner's priority.
        EXPECT_EQ (stuck.call->niceAtStart.load(), ::getpriority (PRIO_PROCESS, 0));
        EXPECT_EQ (stuck.call->policyAtEnd.load(), c.policyOnceLetGo);
    }
}

TEST (BoundedWorker, WorkersLeftTogetherShareOneWait)
{
    OpenedAtTheEnd stuck;
    std::optional<Worker> first, second, third;

    for (auto* worker : {&first, &second, &third})
        worker->emplace ("QV Test Worker", [call = stuck.call] { call->wait(); });

    const auto leaveTogether = [&]
    {
        Worker::SharedDeparture departure;
        departure.start();
        first.reset();
        second.reset();
        third.reset();
    };

    EXPECT_LT (qvtest::millisecondsFor (leaveTogether), 2 * Worker::departureWaitMs);

    // Once it is over, each owner waits its own bound again.
    std::optional<Worker> later;
    later.emplace ("QV Test Worker", [call = stuck.call] { call->wait(); });
    EXPECT_GE (qvtest::millisecondsFor ([&] { later.reset(); }), Worker::departureWaitMs - 50);
}

TEST (BoundedWorkerPool, RunsJobsOnAtMostItsThreadsAndTheRestInTurn)
{
    OpenedAtTheEnd stuck;
    auto started = std::make_shared<std::atomic<int>> (0);
    auto finished = std::make_shared<std::atomic<int>> (0);
    qv::BoundedWorkerPool pool ("QV Test Pool", 2);

    for (int i = 0; i < 5; ++i)
        pool.add (
            [call = stuck.call, started, finished]
            {
                ++*started;
                call->wait();
                ++*finished;
            });

    // Two run; the others wait for a thread rather than getting one of their own.
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return started->load() == 2; }));
    qvtest::pumpFor (100);
    EXPECT_EQ (started->load(), 2);
    EXPECT_EQ (qvtest::countThreadsNamed ("QV Test Pool"), 2);

    stuck.call->letReturn();
    EXPECT_TRUE (qvtest::pumpUntil ([&] { return finished->load() == 5; }));
    EXPECT_EQ (qvtest::countThreadsNamed ("QV Test Pool"), 2);
}

TEST (BoundedWorkerPool, GoingDropsQueuedJobsAndLeavesRunningOnesWithinOneBound)
{
    OpenedAtTheEnd stuck;
    auto entered = std::make_shared<std::atomic<int>> (0);
    auto returned = std::make_shared<std::atomic<int>> (0);
    auto queuedRan = std::make_shared<std::atomic<bool>> (false);
    auto queuedHolds = std::make_shared<int> (0); // what the queued job owns

    std::optional<qv::BoundedWorkerPool> pool;
    pool.emplace ("QV Test Pool", 3);

    for (int i = 0; i < 3; ++i)
        pool->add (
            [call = stuck.call, entered, returned]
            {
                ++*entered;
                call->wait();
                ++*returned;
            });

    pool->add ([queuedRan, queuedHolds] { *queuedRan = true; });
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return entered->load() == 3; }));

    // Three stuck jobs, one wait: not one bound each.
    const auto destroyedInMs = qvtest::millisecondsFor ([&] { pool.reset(); });
    EXPECT_GE (destroyedInMs, Worker::departureWaitMs - 50);
    EXPECT_LT (destroyedInMs, 2 * Worker::departureWaitMs);
    EXPECT_EQ (queuedHolds.use_count(), 1); // dropped, with what it held

    stuck.call->letReturn();
    EXPECT_TRUE (qvtest::pumpUntil ([&] { return returned->load() == 3; }));
    EXPECT_TRUE (qvtest::pumpUntil ([] { return qvtest::countThreadsNamed ("QV Test Pool") == 0; }));
    EXPECT_FALSE (queuedRan->load());
}

TEST (BoundedWorkerPool, DroppingQueuedJobsLeavesTheRunningOneAndLaterJobsRun)
{
    OpenedAtTheEnd stuck;
    auto ran = std::make_shared<std::vector<int>>();
    auto lock = std::make_shared<std::mutex>();
    const auto record = [ran, lock] (int job)
    {
        const std::lock_guard<std::mutex> guard (*lock);
        ran->push_back (job);
    };

    qv::BoundedWorkerPool pool ("QV Test Pool", 1);
    pool.add (
        [call = stuck.call, record]
        {
            call->wait();
            record (1);
        });
    pool.add ([record] { record (2); });
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return stuck.call->entered.load(); }));

    pool.dropQueued();
    pool.add ([record] { record (3); });
    stuck.call->letReturn();

    EXPECT_TRUE (qvtest::pumpUntil (
        [&]
        {
            const std::lock_guard<std::mutex> guard (*lock);
            return ran->size() == 2;
        }));
    qvtest::pumpFor (100);

    const std::lock_guard<std::mutex> guard (*lock);
    EXPECT_EQ (*ran, (std::vector<int>{1, 3}));
}

TEST (BoundedWorkerPool, APoolGoingWhileItsOwnerGoesSharesTheOwnersWait)
{
    OpenedAtTheEnd stuck;
    std::optional<Worker> worker;
    std::optional<qv::BoundedWorkerPool> first, second;
    worker.emplace ("QV Test Worker", [call = stuck.call] { call->wait(); });

    for (auto* pool : {&first, &second})
    {
        pool->emplace ("QV Test Pool", 1);
        (*pool)->add ([call = stuck.call] { call->wait(); });
    }

    // The processor going, say: its own worker, then a client holding two pools.
    const auto ownerGoes = [&]
    {
        Worker::SharedDeparture departure;
        departure.start();
        worker.reset();
        first.reset();
        second.reset();
    };

    EXPECT_LT (qvtest::millisecondsFor (ownerGoes), Worker::departureWaitMs * 3 / 2);
}

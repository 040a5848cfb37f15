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

TEST (BoundedWorker, AnOwnerWaitsABoundedWhileThenTheWorkFinishesAloneAtIdlePriority)
{
    struct Case
    {
        const char* name;
        Worker::Priority priority;
        int nice; // below 0: the owner's own
    };

    const Case cases[] = {
        {"normal", Worker::Priority::normal, -1},
        {"background", Worker::Priority::background, 19},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        OpenedAtTheEnd stuck;
        std::optional<Worker> worker;
        worker.emplace (
            "QV Test Worker", [call = stuck.call] { call->wait(); }, c.priority);
        ASSERT_TRUE (qvtest::pumpUntil ([&] { return stuck.call->entered.load(); }));

        // Asked to stop, the call goes on; the owner does not wait for it beyond the bound.
        const auto destroyedInMs = qvtest::millisecondsFor ([&] { worker.reset(); });
        EXPECT_GE (destroyedInMs, Worker::departureWaitMs - 50);
        EXPECT_LT (destroyedInMs, 2 * Worker::departureWaitMs);
        EXPECT_FALSE (stuck.call->returned.load());

        stuck.call->letReturn();
        ASSERT_TRUE (qvtest::pumpUntil ([&] { return stuck.call->returned.load(); }));
        EXPECT_EQ (stuck.call->niceAtStart.load(), c.nice < 0 ? ::getpriority (PRIO_PROCESS, 0) : c.nice);
        EXPECT_EQ (stuck.call->policyAtEnd.load(), SCHED_IDLE);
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

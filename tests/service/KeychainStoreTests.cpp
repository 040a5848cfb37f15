#include "service/KeychainStore.h"

#include "tests/support/KeyringSession.h"
#include "tests/support/SecretStores.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <optional>

using qvtest::storedToken;

namespace
{
const juce::String token = "eyJhbGciOiJIUzI1NiJ9.eyJ1c2VySWQiOiJ1LTQyIn0.c2lnbmF0dXJl";

class KeychainStoreTest : public ::testing::Test
{
protected:
    qvtest::TempHome home;
    qvtest::KeyringSession keyring;

    // Each test uses its own identifier, so that tests sharing a keyring never see each other.
    const juce::String service = "test.corvane." + juce::String (::testing::UnitTest::GetInstance()->current_test_info()->name());

    void SetUp() override { ASSERT_TRUE (keyring.isRunning()) << "private keyring did not start"; }
};
} // namespace

TEST_F (KeychainStoreTest, TokenSurvivesInTheKeyringUnderServiceAndAccountJwt)
{
    {
        qv::KeychainStore store (service);
        EXPECT_EQ (storedToken (store), "");
        store.write (token);
        EXPECT_EQ (storedToken (store), token);
    }

    // Stored as a generic password that any client of the Secret Service finds.
    EXPECT_EQ (qvtest::KeyringSession::lookupToken (service), token);

    // A new store (a new processor, or the next run) reads it back; another identifier does not.
    qv::KeychainStore again (service);
    qv::KeychainStore other (service + ".other");
    EXPECT_EQ (storedToken (again), token);
    EXPECT_EQ (storedToken (other), "");

    again.write ("second.token.value");
    {
        qv::KeychainStore next (service);
        EXPECT_EQ (storedToken (next), "second.token.value");
    }

    again.clear();
    EXPECT_EQ (storedToken (again), "");
    EXPECT_EQ (qvtest::KeyringSession::lookupToken (service), "");

    // Clearing a missing item is harmless.
    again.clear();
    EXPECT_EQ (storedToken (again), "");

    for (const auto& line : home.logLines())
        EXPECT_FALSE (line.contains (token)) << line;
}

TEST_F (KeychainStoreTest, ItemWithoutTextReadsAsNoToken)
{
    qv::KeychainStore store (service);

    const char leadingZero[] = { 0, 'a', 'b', 'c' };
    ASSERT_TRUE (qvtest::KeyringSession::storeRawToken (service, juce::MemoryBlock (leadingZero, sizeof (leadingZero))));
    EXPECT_EQ (storedToken (store), "");

    const char utf8[] = "t\xc3\xa9st";
    ASSERT_TRUE (qvtest::KeyringSession::storeRawToken (service, juce::MemoryBlock (utf8, sizeof (utf8) - 1)));
    EXPECT_EQ (storedToken (store), juce::String::fromUTF8 ("t\xc3\xa9st"));

    // Writing an empty token leaves no item behind.
    store.write ("");
    EXPECT_EQ (storedToken (store), "");
    EXPECT_EQ (qvtest::KeyringSession::lookupToken (service), "");
}

TEST (KeychainStoreWithoutSecretService, KeepsTheTokenInMemoryForTheRunOnly)
{
    // A fresh process, so that no earlier test has connected the client library to a bus.
    GTEST_FLAG_SET (death_test_style, "threadsafe");

    EXPECT_EXIT (
        {
            bool ok = true;

            {
                qvtest::TempHome home;
                ::setenv ("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/qvtest-bus", 1);
                ::unsetenv ("DISPLAY");

                const auto check = [&ok] (bool condition, const char* what)
                {
                    if (! condition)
                    {
                        std::fprintf (stderr, "failed: %s\n", what);
                        ok = false;
                    }
                };

                qv::KeychainStore store ("test.corvane.nosecretservice");
                qv::KeychainStore again ("test.corvane.nosecretservice");
                qv::KeychainStore other ("test.corvane.other");
                check (storedToken (store).isEmpty(), "empty at first");
                store.write (token);
                check (storedToken (store) == token, "read back from memory");
                check (storedToken (again) == token, "kept for the run");
                check (storedToken (other).isEmpty(), "other identifier empty");

                const auto log = home.logLines().joinIntoString ("\n");
                check (log.contains ("auth: no Secret Service answered"), "log line says so");
                check (! log.contains (token), "token not logged");

                // Never written anywhere in the clear.
                for (const auto& file : home.home().findChildFiles (juce::File::findFiles, true))
                    check (! file.loadFileAsString().contains (token), "no file holds the token");

                store.clear();
                check (storedToken (store).isEmpty(), "cleared");
            }

            std::fflush (stderr);
            std::_Exit (ok ? 0 : 1);
        },
        ::testing::ExitedWithCode (0), "");
}

TEST (KeychainStoreWorker, CallsRunOffTheMessageThreadInTheOrderAsked)
{
    const juce::String service = "test.corvane.order";
    auto backend = std::make_shared<qvtest::HeldSecretBackend>();

    struct Case
    {
        const char* name;
        std::vector<const char*> writes; // nullptr asks for a clear
        const char* left;
    };

    const Case cases[] = {
        { "a clear after a write wins", { "a.b.c", nullptr }, "" },
        { "a write after a clear stays", { nullptr, "d.e.f" }, "d.e.f" },
        { "the later write stays", { "a.b.c", "d.e.f" }, "d.e.f" },
        { "an empty write leaves nothing", { "a.b.c", "" }, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        backend->seed (service, "old.token");
        backend->hold();

        qv::KeychainStore store (service);
        store.setBackend (backend);
        std::optional<juce::String> before, after;
        store.read ([&] (juce::String t) { before = t; });

        for (const auto* write : c.writes)
        {
            if (write == nullptr)
                store.clear();
            else
                store.write (write);
        }

        store.read ([&] (juce::String t) { after = t; });

        // The calls above returned while the store is held up; the loop runs on meanwhile.
        ASSERT_TRUE (qvtest::pumpUntil ([&] { return backend->callWaiting(); }));
        qvtest::pumpFor (50);
        EXPECT_FALSE (before.has_value());

        backend->release();
        ASSERT_TRUE (qvtest::pumpUntil ([&] { return after.has_value(); }));
        EXPECT_EQ (before.value_or ("none"), "old.token");
        EXPECT_EQ (*after, c.left);
        EXPECT_EQ (backend->token (service), c.left);
    }

    EXPECT_FALSE (backend->calledOnMessageThread);
}

TEST (KeychainStoreWorker, AStoreThatGoesAwayLeavesItsWritesButHearsNoAnswer)
{
    const juce::String service = "test.corvane.leaving";
    auto backend = std::make_shared<qvtest::HeldSecretBackend>();
    auto answered = false;

    {
        qv::KeychainStore staying (service);
        staying.setBackend (backend);
        EXPECT_EQ (storedToken (staying), "");
        backend->hold();

        {
            qv::KeychainStore leaving (service);
            leaving.setBackend (backend);
            leaving.write ("g.h.i");
            leaving.read ([&answered] (juce::String) { answered = true; });
        }

        // A store made later reads what the earlier one wrote.
        backend->release();
        EXPECT_EQ (storedToken (staying), "g.h.i");
        qvtest::pumpFor (100);
        EXPECT_FALSE (answered);

        // The last store out waits for its clear: the next run must not find the token.
        backend->callMs = 200;
        staying.clear();
    }

    EXPECT_EQ (backend->token (service), "");
}

TEST (KeychainStoreWorker, TheLastStoreOutWaitsOnlyABoundedWhileForAPrompt)
{
    // A prompt nobody answers for longer than any destructor may wait.
    const juce::String service = "test.corvane.departure";
    auto backend = std::make_shared<qvtest::HeldSecretBackend>();
    backend->holdLimitMs = 15000;

    struct Case
    {
        const char* name;
        bool writeQueued; // the user's sign-in write waits behind the lookup
    };

    const Case cases[] = {
        {"a lookup waiting on its prompt", false},
        {"and a write queued behind it", true},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        backend->seed (service, "old.token");
        backend->hold();
        backend->finishedCalls = 0;
        auto answered = false;

        std::optional<qv::KeychainStore> store;
        store.emplace (service);
        store->setBackend (backend);
        store->read ([&answered] (juce::String) { answered = true; });
        ASSERT_TRUE (qvtest::pumpUntil ([&] { return backend->callWaiting(); }));

        if (c.writeQueued)
            store->write ("new.token");

        store->read ([&answered] (juce::String) { answered = true; });

        const auto started = juce::Time::currentTimeMillis();
        store.reset();
        const auto destroyedInMs = juce::Time::currentTimeMillis() - started;

        // Far below the held call's own limit: the destructor never waited for the prompt.
        EXPECT_LT (destroyedInMs, 5 * qv::KeychainStore::departureWaitMs);

        // Answered late, the prompt lets the lookup and the user's write finish on their own; the
        // queued lookup never runs, and no answer reaches anyone.
        backend->release();
        const auto calls = c.writeQueued ? 2 : 1;
        EXPECT_TRUE (qvtest::pumpUntil ([&] { return backend->finishedCalls.load() == calls; }));
        qvtest::pumpFor (100);
        EXPECT_EQ (backend->finishedCalls.load(), calls);
        EXPECT_EQ (backend->token (service), c.writeQueued ? "new.token" : "old.token");
        EXPECT_FALSE (answered);
    }
}

TEST (KeychainStoreWorker, AStoreComingWhileALetGoCallWaitsHasItsCallsMadeInTurnAtNormalPriority)
{
    const juce::String service = "test.corvane.takeover";
    auto backend = std::make_shared<qvtest::HeldSecretBackend>();
    backend->holdLimitMs = 15000;
    backend->seed (service, "old.token");
    backend->hold();

    // The last store goes while its write waits on a prompt, another queued behind it: the thread
    // is let go, and drops to idle priority.
    {
        qv::KeychainStore leaving (service);
        leaving.setBackend (backend);
        leaving.write ("a.b.c");
        ASSERT_TRUE (qvtest::pumpUntil ([&] { return backend->callWaiting(); }));
        leaving.write ("d.e.f");
    }

    qv::KeychainStore coming (service);
    coming.setBackend (backend);
    std::optional<juce::String> answer;
    coming.read ([&answer] (juce::String t) { answer = t; });
    EXPECT_TRUE (backend->callWaiting());

    backend->release();
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return answer.has_value(); }));
    EXPECT_EQ (*answer, "d.e.f");
    EXPECT_EQ (backend->token (service), "d.e.f");
    EXPECT_EQ (backend->lookupPolicy.load(), SCHED_OTHER);
}

TEST (KeychainStoreWorker, TheProcessExitsCleanlyWhileACallItLetGoStillWaits)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");

    // A normal exit runs the static destructors and the leak check with the call still waiting.
    EXPECT_EXIT (
        {
            auto backend = std::make_shared<qvtest::HeldSecretBackend>();
            backend->hold();

            {
                qv::KeychainStore store ("test.corvane.exit");
                store.setBackend (backend);
                store.write ("a.b.c");

                qvtest::pumpUntil ([&backend] { return backend->callWaiting(); });
            }

            std::exit (backend->callWaiting() ? 0 : 1);
        },
        ::testing::ExitedWithCode (0), "");
}

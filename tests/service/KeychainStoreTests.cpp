#include "service/KeychainStore.h"

#include "tests/support/KeyringSession.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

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
        EXPECT_EQ (store.read(), "");
        store.write (token);
        EXPECT_EQ (store.read(), token);
    }

    // Stored as a generic password that any client of the Secret Service finds.
    EXPECT_EQ (qvtest::KeyringSession::lookupToken (service), token);

    // A new store (a new processor, or the next run) reads it back; another identifier does not.
    qv::KeychainStore again (service);
    EXPECT_EQ (again.read(), token);
    EXPECT_EQ (qv::KeychainStore (service + ".other").read(), "");

    again.write ("second.token.value");
    EXPECT_EQ (qv::KeychainStore (service).read(), "second.token.value");

    again.clear();
    EXPECT_EQ (again.read(), "");
    EXPECT_EQ (qvtest::KeyringSession::lookupToken (service), "");

    // Clearing a missing item is harmless.
    again.clear();
    EXPECT_EQ (again.read(), "");

    for (const auto& line : home.logLines())
        EXPECT_FALSE (line.contains (token)) << line;
}

TEST_F (KeychainStoreTest, ItemWithoutTextReadsAsNoToken)
{
    qv::KeychainStore store (service);

    const char leadingZero[] = { 0, 'a', 'b', 'c' };
    ASSERT_TRUE (qvtest::KeyringSession::storeRawToken (service, juce::MemoryBlock (leadingZero, sizeof (leadingZero))));
    EXPECT_EQ (store.read(), "");

    const char utf8[] = "t\xc3\xa9st";
    ASSERT_TRUE (qvtest::KeyringSession::storeRawToken (service, juce::MemoryBlock (utf8, sizeof (utf8) - 1)));
    EXPECT_EQ (store.read(), juce::String::fromUTF8 ("t\xc3\xa9st"));

    // Writing an empty token leaves no item behind.
    store.write ("");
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
                check (store.read().isEmpty(), "empty at first");
                store.write (token);
                check (store.read() == token, "read back from memory");
                check (qv::KeychainStore ("test.corvane.nosecretservice").read() == token, "kept for the run");
                check (qv::KeychainStore ("test.corvane.other").read().isEmpty(), "other identifier empty");

                const auto log = home.logLines().joinIntoString ("\n");
                check (log.contains ("auth: no Secret Service answered"), "log line says so");
                check (! log.contains (token), "token not logged");

                // Never written anywhere in the clear.
                for (const auto& file : home.home().findChildFiles (juce::File::findFiles, true))
                    check (! file.loadFileAsString().contains (token), "no file holds the token");

                store.clear();
                check (store.read().isEmpty(), "cleared");
            }

            std::fflush (stderr);
            std::_Exit (ok ? 0 : 1);
        },
        ::testing::ExitedWithCode (0), "");
}

/*
 * Runs the hub as a separate process and judges it by its exit code and printed output.
 * runLocalhub gives each run its own folder, seed and ports, optionally signals it once it is up,
 * and collects the output before deleting the folder. The last test uses the Localhub helper
 * instead and does not need the program's path.
 */
#include "tests/localhub/LocalhubTestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

using namespace qvtest;
using namespace qvtest::hubtest;

#ifdef QV_LOCALHUB_PATH
namespace
{
struct Run
{
    int exitCode;
    juce::String output;
};

// With signalAfterStart at 0 the process is expected to end by itself, which suits the runs that
// should be refused.
Run runLocalhub (const juce::StringArray& extraArguments, int signalAfterStart = 0)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("lh-run-" + juce::String ((int) getpid()) + "-", "", false);
    folder.createDirectory();
    const auto seed = folder.getChildFile ("seed.json");
    seed.replaceWithText (Localhub::defaultSeed());
    const auto outputFile = folder.getChildFile ("out.txt");

    // Port 0 lets the system pick free ports, so the real ones must be read from the output. Extra
    // arguments go last, which is how a lone "--port" ends up without a value.
    juce::StringArray args { QV_LOCALHUB_PATH, "--port", "0", "--storage-port", "0", "--seed", seed.getFullPathName(),
                             "--data", folder.getChildFile ("data").getFullPathName() };
    args.addArray (extraArguments);

    ChildProcess process;
    // -1 stays in place if the process cannot be started, so it is not mistaken for the 0 or 2
    // that the tests expect.
    Run run { -1, {} };

    if (process.start (args, { "PATH=/usr/bin:/bin" }, outputFile))
    {
        if (signalAfterStart != 0)
        {
            const auto deadline = juce::Time::getMillisecondCounter() + 30000;

            // The storage address is the second line printed, so seeing it means both are out.
            // Signalling earlier could end the process before the output under test exists.
            while (juce::Time::getMillisecondCounter() < deadline && ! outputFile.loadFileAsString().contains ("storage http"))
                juce::Thread::sleep (10);

            process.signal (signalAfterStart);
        }

        run.exitCode = process.waitForExit (30000);
    }

    run.output = outputFile.loadFileAsString();
    folder.deleteRecursively();
    return run;
}
} // namespace

TEST (LocalhubProcess, PrintsItsTwoAddressesAndStopsCleanlyOnEitherSignal)
{
    for (auto sig : { SIGTERM, SIGINT })
    {
        const auto run = runLocalhub ({}, sig);
        const auto lines = juce::StringArray::fromLines (run.output.trim());

        ASSERT_GE (lines.size(), 2) << run.output;
        EXPECT_TRUE (lines[0].startsWith ("hub http://127.0.0.1:")) << run.output;
        EXPECT_GT (portOf (lines[0]), 0);
        EXPECT_TRUE (lines[1].startsWith ("storage http://127.0.0.1:")) << run.output;
        EXPECT_NE (portOf (lines[0]), portOf (lines[1]));
        EXPECT_EQ (run.exitCode, 0) << run.output;
    }
}

TEST (LocalhubProcess, RefusesEveryAddressThatIsNotLoopback)
{
    for (auto address : { "0.0.0.0", "192.0.2.7", "::", "example.com" })
    {
        const auto run = runLocalhub ({ "--bind", address });
        // Both checks matter: the exit code shows the refusal, and the absent address line shows
        // that no hub was announced before it.
        EXPECT_EQ (run.exitCode, 2) << address;
        EXPECT_FALSE (run.output.contains ("hub http")) << address;
    }
}

TEST (LocalhubProcess, AcceptsOtherLoopbackAddresses)
{
    const auto run = runLocalhub ({ "--bind", "127.0.0.2" }, SIGTERM);
    EXPECT_TRUE (run.output.contains ("hub http://127.0.0.2:")) << run.output;
    EXPECT_EQ (run.exitCode, 0);
}

TEST (LocalhubProcess, BadArgumentsOrSeedExitWithTwo)
{
    EXPECT_EQ (runLocalhub ({ "--port" }).exitCode, 2);
    EXPECT_EQ (runLocalhub ({ "--seed", "/nonexistent/seed.json" }).exitCode, 2);
}
#endif

// Kept outside the QV_LOCALHUB_PATH block, so it is built even where that macro is not defined.
TEST (LocalhubProcess, TheTestHelperStartsAnInstanceOnFreePorts)
{
    Localhub hub;
    ASSERT_TRUE (hub.isRunning()) << hub.output();
    EXPECT_TRUE (hub.hubUrl().startsWith ("http://127.0.0.1:"));
    EXPECT_EQ (hub.control ("GET", "/__localhub/accounts").status, 200);
}

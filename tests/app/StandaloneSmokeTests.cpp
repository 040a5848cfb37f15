#include "tests/support/ChildProcess.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>

namespace
{
/** Starts the app and waits for its window and for its editor, which is up once the start-up line
    is logged. */
testing::AssertionResult startsAndShowsItsEditor (qvtest::StandaloneApp& app, const qvtest::TempHome& home)
{
    if (!app.start() || app.waitForWindow() == 0)
        return testing::AssertionFailure() << "no window: " << app.output();

    if (!qvtest::pumpUntil ([&] { return home.logLines().size() >= 1; }, 20000))
        return testing::AssertionFailure() << "no start-up line: " << app.output();

    return testing::AssertionSuccess();
}

/** The process's main thread waits to open a pipe that nobody reads. */
bool waitsToOpenAPipe (pid_t pid)
{
    const auto waitsIn = juce::File ("/proc/" + juce::String (pid) + "/wchan").loadFileAsString();
    return waitsIn == "fifo_open" || waitsIn == "wait_for_partner";
}
} // namespace

TEST (StandaloneApp, StartsShowsItsWindowLogsAndQuitsWhenClosed)
{
    qvtest::TempHome home;
    qvtest::VirtualDisplay display;
    ASSERT_TRUE (display.isRunning());

    qvtest::StandaloneApp app (display, home.environment());
    ASSERT_TRUE (startsAndShowsItsEditor (app, home));

    const auto screenshot = home.home().getChildFile ("window.png");
    EXPECT_TRUE (display.screenshot (screenshot));

    ASSERT_TRUE (app.close());
    EXPECT_EQ (app.waitForExit (20000), 0) << app.output();

    // The start-up line comes first, once; the window's version check logs after it.
    const auto lines = home.logLines();
    ASSERT_GE (lines.size(), 1);
    EXPECT_EQ (home.countLogLines (" app: "), 1) << lines.joinIntoString ("\n");
    const auto message = lines[0].fromFirstOccurrenceOf (" ", false, false);
    EXPECT_TRUE (message.startsWith ("app: 0.26.2 / Standalone / host ")) << message;
    EXPECT_TRUE (message.contains (" / Linux ")) << message;
    EXPECT_TRUE (message.endsWith (" / env production")) << message;
}

TEST (StandaloneApp, QuitsOnSigtermOrSigintAsWhenClosedAndSavesItsState)
{
    struct Case
    {
        const char* name;
        int signal;
    };

    // A session logout sends SIGTERM, Ctrl+C in a terminal SIGINT: the app quits as if its
    // window were closed.
    const Case cases[] = {{"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        qvtest::TempHome home;
        qvtest::VirtualDisplay display;
        ASSERT_TRUE (display.isRunning());

        qvtest::StandaloneApp app (display, home.environment());
        ASSERT_TRUE (startsAndShowsItsEditor (app, home));

        ASSERT_EQ (::kill (app.pid(), c.signal), 0);
        EXPECT_EQ (app.waitForExit (20000), 0) << app.output();

        // The wrapper keeps the processor's state in its settings, written only on the way out.
        const auto settings =
            juce::parseXML (home.home().getChildFile (".config/Corvane Transcription Plugin.settings"));
        ASSERT_NE (settings, nullptr);
        juce::MemoryBlock state;

        for (const auto* value : settings->getChildWithTagNameIterator ("VALUE"))
            if (value->getStringAttribute ("name") == "filterState")
                state.fromBase64Encoding (value->getStringAttribute ("val"));

        EXPECT_TRUE (state.toString().contains ("\"appName\": \"bandzeph\"")) << state.toString();
    }
}

TEST (StandaloneApp, QuitsOnSigtermWhileItsSoundCardKeepsItWaiting)
{
    qvtest::TempHome home;
    qvtest::VirtualDisplay display;
    ASSERT_TRUE (display.isRunning());

    // Nobody reads the default device's pipe: opening it waits for good.
    ASSERT_NE (qvtest::makeBusyDefaultAlsaDevice (home), juce::File());

    qvtest::StandaloneApp app (display, home.environment());
    ASSERT_TRUE (app.start());
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return waitsToOpenAPipe (app.pid()); }, 60000)) << app.output();

    ASSERT_EQ (::kill (app.pid(), SIGTERM), 0);
    EXPECT_TRUE (qvtest::pumpUntil ([&] { return !app.isRunning(); }, 20000)) << app.output();
}

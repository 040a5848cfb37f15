#include "core/BoundedWorker.h"
#include "core/Log.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace
{
juce::String bytes (int count, char c = 'x') { return juce::String::repeatedString (juce::String::charToString (c), count); }
} // namespace

TEST (Log, TimeStampFormat)
{
    qvtest::ScopedEnv tz ("TZ", juce::String ("CET-1"));
    tzset();
    // 2026-03-03 13:05:09.042 UTC is 14:05:09.042 at one hour east.
    const auto millis = juce::Time (2026, 2, 3, 13, 5, 9, 42, false).toMilliseconds();
    EXPECT_EQ (qv::formatLogTime (millis), "2026-03-03T14:05:09.042+01:00");

    qvtest::ScopedEnv utc ("TZ", juce::String ("UTC0"));
    tzset();
    EXPECT_EQ (qv::formatLogTime (millis), "2026-03-03T13:05:09.042Z");
}

TEST (Log, RotationAtTheSizeLimit)
{
    qvtest::TempHome home;
    const auto file = home.stateDir().getChildFile ("logs/corvane.log");
    const auto rotated = file.getSiblingFile ("corvane.log.1");
    qv::RotatingFileLogger logger (file, 524288);
    ASSERT_TRUE (file.getParentDirectory().isDirectory());

    // 524,000 + 200: fits.
    file.replaceWithText (bytes (524000));
    logger.append (bytes (198) + "\r\n");
    EXPECT_EQ (file.getSize(), 524200);
    EXPECT_FALSE (rotated.exists());

    // 524,000 + 300: rotates, replacing an older predecessor.
    file.replaceWithText (bytes (524000));
    rotated.replaceWithText ("old");
    logger.append (bytes (298, 'y') + "\r\n");
    EXPECT_EQ (rotated.getSize(), 524000);
    EXPECT_EQ (file.loadFileAsString(), bytes (298, 'y') + "\r\n");

    // A single line larger than the limit into an empty file is written whole.
    file.replaceWithText ({});
    rotated.deleteFile();
    logger.append (bytes (600000));
    EXPECT_EQ (file.getSize(), 600000);
    EXPECT_FALSE (rotated.exists());
}

TEST (Log, LinesFromManyThreadsStayWhole)
{
    qvtest::TempHome home;

    std::vector<std::thread> threads;

    for (int t = 0; t < 4; ++t)
        threads.emplace_back ([t]
                              {
                                  for (int i = 0; i < 50; ++i)
                                      qv::logMessage ("test: thread " + juce::String (t) + " line " + juce::String (i) + " " + bytes (100, (char) ('a' + t)));
                              });

    for (auto& thread : threads)
        thread.join();

    const auto text = home.logFile().loadFileAsString();
    EXPECT_FALSE (text.contains ("\n\n"));

    juce::StringArray lines;
    lines.addTokens (text, "\r\n", {});
    lines.removeEmptyStrings();
    ASSERT_EQ (lines.size(), 200);

    for (const auto& line : lines)
    {
        EXPECT_TRUE (line.matchesWildcard ("????-??-??T??:??:??.???* test: thread ? line * *", false)) << line;
        EXPECT_EQ (line.fromLastOccurrenceOf (" ", false, false).length(), 100);
    }
}

TEST (Log, SanitisingKeepsLinesUnforgeable)
{
    EXPECT_EQ (qv::sanitiseForLog ("bad\r\n2026-01-01T00:00:00.000Z app: forged"), "bad  2026-01-01T00:00:00.000Z app: forged");
    EXPECT_EQ (qv::sanitiseForLog (bytes (10), 4), "xxxx" + juce::String (juce::CharPointer_UTF8 ("\xe2\x80\xa6")));
    EXPECT_EQ (qv::urlForLog ("https://store.example/up/a.wav?sig=abc&exp=1#x"), "https://store.example/up/a.wav");
}

TEST (Log, UnwritableFolderDropsLinesUntilItIsUsableAgain)
{
    qvtest::TempHome home;
    // A file where the log folder should be: the folder can't be made and lines are dropped.
    const auto folder = home.stateDir().getChildFile ("Corvane");
    ASSERT_TRUE (folder.replaceWithText ("not a folder"));

    // Every caller returns at once, from any thread, and nothing is kept back for later.
    std::vector<std::thread> threads;

    for (int t = 0; t < 4; ++t)
        threads.emplace_back ([]
                              {
                                  for (int i = 0; i < 50; ++i)
                                      qv::logMessage ("app: dropped " + juce::String (i));
                              });

    for (auto& thread : threads)
        thread.join();

    EXPECT_FALSE (home.logFile().exists());
    EXPECT_EQ (folder.loadFileAsString(), "not a folder");

    // Once the folder is there again, the next line is written, and only that one.
    ASSERT_TRUE (folder.deleteFile());
    ASSERT_TRUE (folder.createDirectory());
    qv::logMessage ("app: kept");

    const auto lines = home.logLines();
    ASSERT_EQ (lines.size(), 1);
    EXPECT_TRUE (lines[0].endsWith (" app: kept")) << lines[0];
}

namespace
{
enum ExitStage
{
    running,
    exiting,
    loggedWhileExiting
};

std::atomic<int> exitStage{running};

/** An exit handler registered before the log writer is made, so that it runs after the writer's
    own end would: it lets the thread log then, and waits for it. */
void logFromTheLetGoThreadNow()
{
    exitStage = exiting;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (60);

    while (exitStage.load() != loggedWhileExiting && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
}
} // namespace

// Run only as the child process of the next test.
TEST (Log, DISABLED_ALetGoThreadLogsWhileTheProcessExits)
{
    std::atexit (logFromTheLetGoThreadNow);
    qv::logMessage ("test: child started");

    qv::BoundedWorker worker ("QV Exit Logger",
                              []
                              {
                                  while (exitStage.load() == running)
                                      std::this_thread::sleep_for (std::chrono::milliseconds (1));

                                  qv::logMessage ("test: logged while exiting");
                                  exitStage = loggedWhileExiting;
                              });
    EXPECT_FALSE (worker.leave (0));
}

TEST (Log, ALetGoThreadMayLogWhileTheProcessExits)
{
    qvtest::TempHome home;
    const auto output = home.tempDir().getChildFile ("child.txt");

    // Under AddressSanitizer a write into a log writer already destroyed fails the child.
    EXPECT_EQ (qvtest::runTestInChildProcess ("Log.DISABLED_ALetGoThreadLogsWhileTheProcessExits", home.environment(),
                                              output),
               0)
        << output.loadFileAsString();
    EXPECT_EQ (home.countLogLines ("test: logged while exiting"), 1) << output.loadFileAsString();
}

// Run only as the child process of the next test.
TEST (Log, DISABLED_ALetGoThreadKeepsItsObjectsPastExit)
{
    std::atomic<bool> made { false };

    qv::BoundedWorker worker ("QV Stuck Reader",
                              [&made]
                              {
                                  juce::AudioFormatManager formats; // counted by JUCE's leak detector, when on
                                  juce::MemoryBlock block (1024);
                                  made = true;

                                  for (;;)
                                      std::this_thread::sleep_for (std::chrono::seconds (1));
                              });

    while (!made.load())
        std::this_thread::sleep_for (std::chrono::milliseconds (1));

    EXPECT_FALSE (worker.leave (0));
}

TEST (Log, ALetGoThreadsObjectsAreNotTakenForLeaks)
{
    qvtest::TempHome home;
    const auto output = home.tempDir().getChildFile ("child.txt");

    EXPECT_EQ (qvtest::runTestInChildProcess ("Log.DISABLED_ALetGoThreadKeepsItsObjectsPastExit", home.environment(),
                                              output),
               0)
        << output.loadFileAsString();
    EXPECT_FALSE (output.loadFileAsString().contains ("Leaked objects detected")) << output.loadFileAsString();
}

/*
 * Checks how a PendingInputStore measures the input it holds, what it does with files it owns, and
 * how it behaves when a reader hangs or the store goes away. Tests hand over a file with set, then
 * pump the message loop until onChanged or onUnreadable reports the probe's answer. To disturb a
 * probe at a chosen moment, the program defines its own open and read, which act on files named
 * through process-wide pointers and pass everything on to the real functions. A test names its
 * path before calling set and clears it when done, since the pointers refer to strings local to
 * that test.
 */
#include "core/FfmpegAudioFormat.h"
#include "core/PendingInputStore.h"
#include "tests/core/AudioTestUtils.h"
#include "tests/support/HeldAudioFormat.h"
#include "tests/support/TestSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sched.h>

#include <atomic>
#include <cstdarg>
#include <cstring>
#include <thread>

namespace
{
// A file whose opening waits until the test lets it go, so that a measurement can be held inside
// its probe. Inert while no test names a file.
std::atomic<const char*> heldPath{nullptr};
// The opening thread sets openIsHeld once it is inside open, and the test sets openReleased to let
// it go on. Both keep their values from an earlier round, so a test resets them before it names a
// path.
std::atomic<bool> openIsHeld{false}, openReleased{false};

// A file whose every read takes a while, so that counting its frames lasts long enough to be
// interrupted; the bytes read from it are counted. Inert while no test names a file.
std::atomic<const char*> slowPath{nullptr};
// Set by open and compared by read. One descriptor is remembered, so a second open of the slow
// file replaces the first; -1 stands for none.
std::atomic<int> slowDescriptor{-1};
// Added to on the reading thread and polled by the test on its own, hence atomic.
std::atomic<juce::int64> slowBytesRead{0};

// A file whose opening thread then gets almost no processor for longer than the stall limit,
// reading nothing meanwhile, as a probe on a machine others keep busy. Inert while no test names
// a file.
std::atomic<const char*> starvedPath{nullptr};

// Keeps the calling thread runnable but almost without processor time for the stall limit plus
// 1500 ms. Its affinity and scheduling policy stay changed afterwards, so call it on a probe's
// thread and not on the test's own, which would stay pinned and at idle priority.
void starveThisThread()
{
    // One core shared with a busy thread at normal priority, this one at idle priority.
    cpu_set_t core;
    // The set is uninitialised until cleared; stray bits would allow other cores.
    CPU_ZERO (&core);
    CPU_SET (sched_getcpu(), &core);
    // A pid of 0 means the calling thread, not the whole process.
    sched_setaffinity (0, sizeof (core), &core);

    std::atomic<bool> done{false};
    // Started before this thread goes idle: a new thread inherits its creator's policy, and two
    // idle threads would share the core evenly instead of one starving the other.
    std::thread busy (
        [&]
        {
            sched_setaffinity (0, sizeof (core), &core);

            while (!done.load())
            {
            }
        });

    // SCHED_IDLE accepts no priority but 0, which the empty braces give.
    sched_param idle{};
    sched_setscheduler (0, SCHED_IDLE, &idle);
    const auto until =
        std::chrono::steady_clock::now() + std::chrono::milliseconds (qv::PendingInputStore::stallLimitMs + 1500);

    // Spins instead of sleeping, because a sleeping thread is not waiting for a processor and
    // would look like one that is stuck. The clock is wall time, so the wait ends on schedule
    // however little of the core this thread gets.
    while (std::chrono::steady_clock::now() < until)
    {
    }

    // Has to come before the join, which would otherwise wait forever on the spinning thread.
    done = true;
    busy.join();
}
} // namespace

// Stands in front of the C library's read for the process. Reads on the slow descriptor return the
// real result 10 ms late, so 100 of them add at least a second; other reads pass straight through.
extern "C" ssize_t read (int descriptor, void* buffer, size_t count)
{
    using ReadFunction = ssize_t (*) (int, void*, size_t);
    // RTLD_NEXT finds the definition after this one; calling read by name would come back here
    // without end. The static makes the lookup happen once, even with several threads arriving
    // together.
    static const auto real = reinterpret_cast<ReadFunction> (dlsym (RTLD_NEXT, "read"));
    const auto result = real (descriptor, buffer, count);

    // Without the first check, a read on descriptor -1 would match the idle value of
    // slowDescriptor.
    if (descriptor >= 0 && descriptor == slowDescriptor.load())
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
        // A failed read returns -1, which must not lower the count.
        slowBytesRead += result > 0 ? result : 0;
    }

    return result;
}

// Stands in front of the C library's open. The steps are ordered: hold or starve first, so that no
// byte of the file has been read meanwhile, then the real open, then noting the descriptor it
// gave.
extern "C" int open (const char* path, int flags, ...)
{
    mode_t mode = 0;

    // The third argument exists only with these flags, and fetching one that was not passed is
    // undefined. O_TMPFILE is made of several bits, one shared with O_DIRECTORY, so all of them
    // are compared; a mere non-zero test would also match a plain directory open.
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE)
    {
        va_list args;
        va_start (args, flags);
        mode = (mode_t) va_arg (args, int);
        va_end (args);
    }

    // The pointer is loaded once into a local, so a test clearing it between the null check and
    // strcmp does no harm.
    if (const auto* held = heldPath.load(); held != nullptr && path != nullptr && std::strcmp (path, held) == 0)
    {
        // Raised before the wait, as the test waits for this flag before it sets openReleased.
        openIsHeld = true;

        while (!openReleased.load())
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }

    if (const auto* starved = starvedPath.load(); starved != nullptr && path != nullptr && std::strcmp (path, starved) == 0)
        starveThisThread();

    using OpenFunction = int (*) (const char*, int, ...);
    static const auto real = reinterpret_cast<OpenFunction> (dlsym (RTLD_NEXT, "open"));
    // Passing mode every time is harmless: open ignores it unless the flags ask for a new file.
    const auto descriptor = real (path, flags, mode);

    // A failed open stores -1 here, which read never matches.
    if (const auto* slow = slowPath.load(); slow != nullptr && path != nullptr && std::strcmp (path, slow) == 0)
        slowDescriptor = descriptor;

    return descriptor;
}

namespace
{
using Source = qv::PendingInput::Source;

/** Writes seconds of a quiet tone in the given format. */
juce::File writeAudio (juce::AudioFormat& format, const juce::File& file, double rate, int channels, double seconds)
{
    // A FileOutputStream on an existing file appends to it, so an old file has to go first.
    file.deleteFile();
    // The writer owns the stream once created. Its destruction on return completes the file, so
    // callers get one that is ready to be read.
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (new juce::FileOutputStream (file), rate, (unsigned int) channels, 16, {}, 0));

    if (writer == nullptr)
        return {};

    juce::AudioBuffer<float> buffer (channels, 4096);

    // The last block is usually partial: 2 s at 48000 Hz is 96000 frames, written as 23 blocks of
    // 4096 and one of 1792. With 0 seconds the loop never runs and the file keeps just its header.
    for (juce::int64 done = 0, total = (juce::int64) (seconds * rate); done < total; done += buffer.getNumSamples())
    {
        const int n = (int) juce::jmin ((juce::int64) buffer.getNumSamples(), total - done);

        // The sine runs on done + i, so the tone continues smoothly from one block to the next.
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < n; ++i)
                buffer.setSample (c, i, 0.25f * (float) std::sin (0.05 * (double) (done + i)));

        writer->writeFromAudioSampleBuffer (buffer, 0, n);
    }

    return file;
}

/** Waits until no probe runs, then until every answer the probes posted has been delivered. */
bool probesHaveAnswered()
{
    // Has to come before the marker below: a probe still running could post its answer behind it.
    if (!qvtest::pumpUntil ([] { return qvtest::countThreadsNamed ("QV Input Probe") == 0; }))
        return false;

    // Answers come in the order they were posted, so one posted now comes after theirs.
    auto delivered = std::make_shared<bool> (false);
    // The callback shares ownership of the flag, so it may still run after the pump has timed out
    // and this function has returned.
    juce::MessageManager::callAsync ([delivered] { *delivered = true; });
    return qvtest::pumpUntil ([delivered] { return *delivered; });
}

// Gives each test a fresh store and temporary home, and counts onChanged calls. Tests that expect
// refusals set onUnreadable themselves.
class PendingInputStoreTest : public ::testing::Test
{
protected:
    PendingInputStoreTest()
    {
        store.onChanged = [this]
        {
            // Once false it stays false, so a single call on another thread is remembered to the
            // end of the test.
            onMessageThread = onMessageThread && juce::MessageManager::getInstance()->isThisTheMessageThread();
            ++changes;
        };
    }

    juce::File wav (const juce::String& name, double seconds = 1.0, double rate = 44100.0, int channels = 2)
    {
        juce::WavAudioFormat format;
        return writeAudio (format, home.tempDir().getChildFile (name), rate, channels, seconds);
    }

    bool loggedDrop() const
    {
        for (const auto& line : home.logLines())
            if (line.contains ("input: dropped"))
                return true;

        return false;
    }

    // Declared before the store, so it is destroyed after it and the folder outlasts the store.
    qvtest::TempHome home;
    qv::PendingInputStore store;
    int changes = 0;
    bool onMessageThread = true;
};
} // namespace

TEST_F (PendingInputStoreTest, MeasuresADroppedFileOnItsWorker)
{
    const auto file = wav ("Three Minutes.WAV", 180.0);
    store.set (file, file.getFileNameWithoutExtension(), Source::droppedFile);

    // Checked before the message loop runs: the input is held and titled at once, while the
    // measurements are still to come.
    EXPECT_TRUE (store.hasPending);
    EXPECT_EQ (store.pending.title, "Three Minutes");
    EXPECT_FALSE (store.pending.probedOk);

    ASSERT_TRUE (qvtest::pumpUntil ([this] { return changes == 1; }));
    EXPECT_TRUE (onMessageThread);
    EXPECT_TRUE (store.pending.probedOk);
    EXPECT_EQ (store.pending.sampleRate, 44100.0);
    EXPECT_EQ (store.pending.numChannels, 2);
    EXPECT_DOUBLE_EQ (store.pending.durationSeconds, 180.0);

    const auto lines = home.logLines();
    ASSERT_FALSE (lines.isEmpty());
    // The upper-case extension of the file appears in lower case in the log.
    EXPECT_TRUE (lines[lines.size() - 1].endsWith ("input: dropped (180s, wav, 44100 Hz)")) << lines[lines.size() - 1];
}

TEST_F (PendingInputStoreTest, ProbesTheFormatsThisPlatformDecodes)
{
    juce::WavAudioFormat wavFormat;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    juce::OggVorbisAudioFormat ogg;

    struct Case
    {
        juce::AudioFormat* format;
        const char* name;
    };

    for (const auto c : {Case{&wavFormat, "a.wav"}, Case{&aiff, "a.aiff"}, Case{&flac, "a.flac"}, Case{&ogg, "a.ogg"}})
    {
        const auto file = writeAudio (*c.format, home.tempDir().getChildFile (c.name), 48000.0, 1, 2.0);
        ASSERT_TRUE (file.existsAsFile()) << c.name;

        // The counter runs on through the loops, so each case waits for one more call than it
        // found.
        const auto before = changes;
        store.set (file, "x", Source::droppedFile);
        ASSERT_TRUE (qvtest::pumpUntil ([&] { return changes == before + 1; })) << c.name;
        EXPECT_EQ (store.pending.sampleRate, 48000.0) << c.name;
        EXPECT_EQ (store.pending.numChannels, 1) << c.name;
        EXPECT_NEAR (store.pending.durationSeconds, 2.0, 0.01) << c.name;
    }

    // Compressed types are read by libmpg123 and FFmpeg.
    for (const auto* name : {"audio/melody.mp3", "audio/melody.m4a", "audio/melody.webm"})
    {
        const auto before = changes;
        store.set (qvtest::fixture (name), "x", Source::droppedFile);
        ASSERT_TRUE (qvtest::pumpUntil ([&] { return changes == before + 1; })) << name;
        EXPECT_EQ (store.pending.numChannels, 1) << name;
        // Lengths from 1.92 to 2.08 s pass, a wider margin than for the files written above.
        EXPECT_NEAR (store.pending.durationSeconds, 2.0, 0.08) << name;
    }
}

// A refused file is reported through onUnreadable instead of onChanged, yet stays pending with its
// measurements at zero.
TEST_F (PendingInputStoreTest, AFileThatCannotBeReadStaysHeldUnmeasured)
{
    // A damaged video container, a damaged "WAV", an empty file, noise named like a WAV, and
    // a compressed file cut short before its first frame.
    const auto video = home.tempDir().getChildFile ("clip.mp4");
    video.replaceWithText ("....ftypisom....");
    const auto damaged = home.tempDir().getChildFile ("damaged.wav");
    damaged.replaceWithText ("RIFF....WAVEjunk");
    const auto empty = home.tempDir().getChildFile ("empty.wav");
    empty.create();
    const auto noise = home.tempDir().getChildFile ("noise.wav");
    {
        juce::MemoryBlock bytes (4096);
        // The fixed seed gives the same noise on every run.
        juce::Random random (7);
        random.fillBitsRandomly (bytes.getData(), bytes.getSize());
        noise.replaceWithData (bytes.getData(), bytes.getSize());
    }
    const auto cut = home.tempDir().getChildFile ("cut.m4a");
    {
        juce::MemoryBlock bytes;
        qvtest::fixture ("audio/melody.m4a").loadFileAsData (bytes);
        cut.replaceWithData (bytes.getData(), 40);
    }

    int unreadable = 0;
    store.onUnreadable = [&unreadable] { ++unreadable; };
    // The last path is never created, so a missing file is covered too.
    const juce::File files[]{video, damaged, empty, noise, cut, home.tempDir().getChildFile ("gone.wav")};

    for (const auto& file : files)
    {
        const auto before = unreadable;
        store.set (file, "x", Source::droppedFile);
        ASSERT_TRUE (qvtest::pumpUntil ([&] { return unreadable == before + 1; })) << file.getFileName();
        EXPECT_TRUE (store.hasPending);
        EXPECT_FALSE (store.pending.probedOk);
        EXPECT_EQ (store.pending.durationSeconds, 0.0);
        EXPECT_EQ (store.pending.sampleRate, 0.0);
        EXPECT_EQ (store.pending.numChannels, 0);
    }

    // None of the six refusals went through onChanged or logged a drop.
    EXPECT_EQ (changes, 0);
    EXPECT_FALSE (loggedDrop());

    // A file that opens but tells no length is audio all the same.
    const auto silent = wav ("header only.wav", 0.0);
    store.set (silent, "x", Source::droppedFile);
    ASSERT_TRUE (qvtest::pumpUntil ([this] { return changes == 1; }));
    EXPECT_TRUE (store.pending.probedOk);
    EXPECT_EQ (store.pending.durationSeconds, 0.0);
    // Still six: the header-only file was answered through onChanged alone.
    EXPECT_EQ (unreadable, (int) std::size (files));
}

// The files differ in length, rate and channels, so an answer for the wrong one would show. An
// answer counts only while its own input is still the pending one.
TEST_F (PendingInputStoreTest, StaleMeasurementsAreDropped)
{
    const auto a = wav ("a.wav", 3.0);
    const auto b = wav ("b.wav", 5.0, 22050.0, 1);

    store.set (a, "a", Source::droppedFile);
    store.set (b, "b", Source::droppedFile);
    ASSERT_TRUE (qvtest::pumpUntil ([this] { return changes >= 1; }));
    // Without this drain, a late answer for the first file could arrive after the check and go
    // unseen.
    ASSERT_TRUE (probesHaveAnswered());
    EXPECT_EQ (changes, 1);
    EXPECT_EQ (store.pending.title, "b");
    EXPECT_DOUBLE_EQ (store.pending.durationSeconds, 5.0);

    store.set (a, "a", Source::droppedFile);
    // The probe may still be at work here; its answer must neither call onChanged nor bring the
    // input back.
    store.clear();
    ASSERT_TRUE (probesHaveAnswered());
    EXPECT_EQ (changes, 1);
    EXPECT_FALSE (store.hasPending);
    EXPECT_EQ (store.pending.file, juce::File());
    EXPECT_TRUE (a.existsAsFile()); // a dropped file is never deleted
}

// A track capture belongs to the store, which deletes it when another input replaces it or clear
// is called. Calling release forgets the input but leaves the file to whoever takes it over.
TEST_F (PendingInputStoreTest, OwnsTrackCapturesUntilATranscriptionTakesThemOver)
{
    const auto capture = wav ("capture.wav");
    store.set (capture, "Track capture", Source::trackCapture);
    ASSERT_TRUE (qvtest::pumpUntil ([this] { return changes == 1; }));
    EXPECT_FALSE (loggedDrop()); // a capture is not a dropped file

    // Replacing an input deletes the old capture, so the same path handed in twice must not count
    // as a replacement.
    store.set (capture, "Track capture", Source::trackCapture); // handed in again: kept
    EXPECT_TRUE (capture.existsAsFile());

    store.set (wav ("song.wav"), "song", Source::droppedFile);
    EXPECT_FALSE (capture.exists());

    const auto second = wav ("capture2.wav");
    store.set (second, "Track capture", Source::trackCapture);
    store.release();
    EXPECT_FALSE (store.hasPending);
    EXPECT_TRUE (second.existsAsFile());

    const auto third = wav ("capture3.wav");
    store.set (third, "Track capture", Source::trackCapture);
    store.clear();
    // Nothing is pumped between clear and this check, so the deletion has to be done by the time
    // clear returns.
    EXPECT_FALSE (third.exists());

    const auto fourth = wav ("capture4.wav");
    store.set (fourth, "Track capture", Source::trackCapture);
    store.setYoutube ("https://youtu.be/dQw4w9WgXcQ", "A video", 215);
    EXPECT_FALSE (fourth.exists());
}

TEST_F (PendingInputStoreTest, HoldsAYoutubeLinkWithTheServiceDuration)
{
    // A duration of 0 means the length is not known, so the link is held but not marked as probed.
    for (const auto& [seconds, ok] : {std::pair{0, false}, std::pair{215, true}})
    {
        store.setYoutube ("https://youtu.be/dQw4w9WgXcQ", "YouTube video", seconds);
        EXPECT_TRUE (store.hasPending);
        EXPECT_EQ (store.pending.source, Source::youtubeLink);
        EXPECT_EQ (store.pending.youtubeUrl, "https://youtu.be/dQw4w9WgXcQ");
        EXPECT_EQ (store.pending.file, juce::File());
        EXPECT_EQ (store.pending.probedOk, ok);
        EXPECT_EQ (store.pending.durationSeconds, (double) seconds);
    }

    // Gives a stray callback time to arrive: a link is complete at once and announces no change.
    qvtest::pumpFor (50);
    EXPECT_EQ (changes, 0);
}

// The first round keeps the store and expects one call, which proves that the held answer does
// arrive. Only then does zero calls in the second round mean the answer was dropped.
TEST (PendingInputStore, AnAnswerAfterTheStoreIsGoneIsDropped)
{
    qvtest::TempHome home;
    const auto file = qvtest::writeToneWav (home.tempDir().getChildFile ("a.wav"), {{440.0, 1.0}});
    // heldPath points into this string, so it must outlive any probe that could still compare
    // against it.
    const auto path = file.getFullPathName().toStdString();

    for (const bool destroy : {false, true})
    {
        SCOPED_TRACE (destroy ? "store gone" : "store alive");
        int calls = 0;
        auto store = std::make_unique<qv::PendingInputStore>();
        store->onChanged = [&calls] { ++calls; };

        // The measurement is held inside its probe...
        openIsHeld = false;
        openReleased = false;
        heldPath = path.c_str();
        store->set (file, "a", Source::droppedFile);
        ASSERT_TRUE (qvtest::pumpUntil ([] { return openIsHeld.load(); }));

        // ...and let go while the store is being destroyed, so its answer arrives after it.
        std::thread release ([]
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (50));
            openReleased = true;
        });

        if (destroy)
            store.reset();

        // Joined before the scope ends, since destroying a joinable std::thread terminates the
        // program.
        release.join();
        // Also protects calls, which the callback holds by reference and which ends with this
        // round.
        ASSERT_TRUE (probesHaveAnswered());
        heldPath = nullptr;

        EXPECT_EQ (calls, destroy ? 0 : 1);
    }

    EXPECT_TRUE (file.existsAsFile()); // destruction deletes nothing
}

TEST (PendingInputStore, GoingAwayDuringALongCountStopsItWithoutKillingTheThread)
{
    qvtest::TempHome home;

    // A streamed FLAC file (no length in its header) whose reads are slow: counting it would take
    // several seconds, longer than the two the store used to wait before the pool killed its thread.
    const auto file = qvtest::writeNoiseFlacClaiming (home.tempDir().getChildFile ("streamed.flac"), 30.0, 0);
    const auto path = file.getFullPathName().toStdString();
    slowBytesRead = 0;
    slowPath = path.c_str();

    auto store = std::make_unique<qv::PendingInputStore>();
    store->set (file, "streamed", Source::droppedFile);
    // Makes sure the teardown interrupts the counting itself, not the opening of the file.
    ASSERT_TRUE (qvtest::spinUntil ([] { return slowBytesRead.load() > 100000; }, 30000)); // well into the count

    store.reset();
    // Taken directly after the store is gone, so it shows how far the count got before teardown
    // returned.
    const auto readByTeardown = slowBytesRead.load();
    // The path is cleared before the descriptor, so a later open cannot put the descriptor back.
    slowPath = nullptr;
    slowDescriptor = -1;

    // The count stopped at its next block instead of reading the file to its end.
    EXPECT_LT (readByTeardown, file.getSize() / 2);
}

TEST_F (PendingInputStoreTest, AFileOnlyAMissingReaderOpensStaysHeldForTheService)
{
    // The setting is shared by the process. A guard object restores it even when a failed ASSERT
    // leaves the test early.
    struct WithoutFfmpeg
    {
        WithoutFfmpeg() { qv::FfmpegAudioFormat::treatAsMissingForTesting (true); }
        ~WithoutFfmpeg() { qv::FfmpegAudioFormat::treatAsMissingForTesting (false); }
    } withoutFfmpeg;

    const auto damagedWav = home.tempDir().getChildFile ("damaged.wav");
    damagedWav.replaceWithText ("RIFF....WAVEjunk");

    struct Case
    {
        juce::File file;
        bool held;
    };

    // Without FFmpeg an m4a or webm is the service's to decode; a WAV or an MP3 still has its
    // reader here, which measures it or refuses it.
    const Case cases[] = {
        {qvtest::fixture ("audio/melody.m4a"), true},
        {qvtest::fixture ("audio/melody.webm"), true},
        {damagedWav, false},
    };

    int unreadable = 0;
    store.onUnreadable = [&unreadable] { ++unreadable; };

    for (const auto& c : cases)
    {
        const auto before = unreadable;
        const auto logged = home.logLines().size();
        store.set (c.file, "x", Source::droppedFile);

        // A held file triggers no callback, so a new log line has to end the wait as well.
        ASSERT_TRUE (qvtest::pumpUntil ([&] { return unreadable > before || home.logLines().size() > logged; }))
            << c.file.getFileName();
        // Time for a wrong onUnreadable to arrive after the log line.
        qvtest::pumpFor (50);

        EXPECT_EQ (unreadable, before + (c.held ? 0 : 1)) << c.file.getFileName();
        EXPECT_TRUE (store.hasPending);
        EXPECT_FALSE (store.pending.probedOk);
        EXPECT_EQ (store.pending.durationSeconds, 0.0);
    }

    EXPECT_TRUE (home.logLines().joinIntoString ("\n").contains ("input: no reader here for (webm)"));

    store.set (qvtest::fixture ("audio/melody.mp3"), "x", Source::droppedFile);
    // Waiting for exactly 1 also shows that none of the cases above called onChanged.
    ASSERT_TRUE (qvtest::pumpUntil ([this] { return changes == 1; }));
    EXPECT_NEAR (store.pending.durationSeconds, 2.0, 0.08);
}

// Links are judged by what they lead to: one to the pipe is refused, one to the WAV file is
// measured.
TEST_F (PendingInputStoreTest, AnInputThatIsNoRegularFileIsRefusedWithoutWaitingOnIt)
{
    const auto wave = wav ("take.wav", 2.0);
    const auto pipe = qvtest::makeFifo (home.tempDir().getChildFile ("pipe.wav"));
    ASSERT_NE (pipe, juce::File());
    const auto folder = home.tempDir().getChildFile ("folder.wav");
    ASSERT_TRUE (folder.createDirectory());
    const auto linkToPipe = home.tempDir().getChildFile ("link to pipe.wav");
    const auto linkToWave = home.tempDir().getChildFile ("link to take.wav");
    ASSERT_TRUE (pipe.createSymbolicLink (linkToPipe, true));
    ASSERT_TRUE (wave.createSymbolicLink (linkToWave, true));

    struct Case
    {
        juce::File file;
        bool measured;
    };

    // Nobody writes to the pipe: opening it would wait for good.
    const Case cases[] = {{pipe, false}, {folder, false}, {linkToPipe, false}, {linkToWave, true}};

    int unreadable = 0;
    store.onUnreadable = [&unreadable] { ++unreadable; };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file.getFileName());
        // Either answer will do here; the sum rises by one whichever callback runs.
        const auto before = changes + unreadable;
        store.set (c.file, "x", Source::droppedFile);

        // Answered at once, not after the stall limit.
        ASSERT_TRUE (
            qvtest::pumpUntil ([&] { return changes + unreadable > before; }, qv::PendingInputStore::stallLimitMs / 2));
        EXPECT_EQ (store.pending.probedOk, c.measured);
        EXPECT_DOUBLE_EQ (store.pending.durationSeconds, c.measured ? 2.0 : 0.0);
    }

    EXPECT_EQ (unreadable, 3);
    // The refusals came from the kind of file, not from a probe that was given up after the stall
    // limit.
    EXPECT_EQ (home.countLogLines ("read nothing"), 0);
}

TEST_F (PendingInputStoreTest, AProbeThatReadsNothingForTheStallLimitIsAnsweredUnreadableAndTheNextInputIsMeasured)
{
    qvtest::HeldAudioFormat held;
    int unreadable = 0;
    store.onUnreadable = [&unreadable] { ++unreadable; };

    // Taken before set, so the elapsed time covers the whole wait. The unsigned subtraction stays
    // right when the counter wraps.
    const auto started = juce::Time::getMillisecondCounter();
    store.set (qvtest::HeldAudioFormat::makeFile (home.tempDir()), "held", Source::droppedFile);
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return unreadable == 1; }, 3 * qv::PendingInputStore::stallLimitMs));
    EXPECT_GE (juce::Time::getMillisecondCounter() - started, (juce::uint32) qv::PendingInputStore::stallLimitMs);
    EXPECT_TRUE (store.hasPending);
    EXPECT_FALSE (store.pending.probedOk);
    EXPECT_EQ (home.countLogLines ("input: the probe read nothing of (wav) for 5 s - taken as unreadable"), 1);

    // The stuck open still waits; a probe of its own measures the next input.
    const auto next = wav ("next.wav", 3.0);
    store.set (next, "next", Source::droppedFile);
    ASSERT_TRUE (qvtest::pumpUntil ([this] { return changes == 1; }));
    EXPECT_DOUBLE_EQ (store.pending.durationSeconds, 3.0);
    // The first open has still not returned, so the second file cannot have waited for it.
    EXPECT_EQ (held.opensEnded(), 0);

    // Its answer, when it comes at last, is for an input long gone.
    held.release();
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return held.opensEnded() == 1; }));
    ASSERT_TRUE (probesHaveAnswered());
    EXPECT_EQ (changes, 1);
    EXPECT_EQ (unreadable, 1);
    // The late answer neither called back nor replaced the input now held.
    EXPECT_EQ (store.pending.file, next);
}

// The starved thread reads nothing for longer than the stall limit, but it is waiting for a
// processor, not for the file, and must be left to finish.
TEST_F (PendingInputStoreTest, AProbeKeptFromTheProcessorIsNotTakenForStuck)
{
    if (!juce::File ("/proc/self/schedstat").existsAsFile())
        GTEST_SKIP() << "the kernel does not say how long a thread waits for a processor";

    const auto file = wav ("busy.wav", 2.0);
    const auto path = file.getFullPathName().toStdString();
    int unreadable = 0;
    store.onUnreadable = [&unreadable] { ++unreadable; };

    starvedPath = path.c_str();
    store.set (file, "busy", Source::droppedFile);
    // The result is kept and asserted later, so that starvedPath is cleared and the probe has
    // ended before the path string can go away.
    const auto answered = qvtest::pumpUntil ([&] { return changes + unreadable > 0; }, 6 * qv::PendingInputStore::stallLimitMs);
    starvedPath = nullptr;
    ASSERT_TRUE (probesHaveAnswered());
    ASSERT_TRUE (answered);
    EXPECT_EQ (unreadable, 0);
    EXPECT_TRUE (store.pending.probedOk);
    EXPECT_DOUBLE_EQ (store.pending.durationSeconds, 2.0);
}

TEST_F (PendingInputStoreTest, AProbeThatReadsSlowlyIsLeftToFinish)
{
    // Longer than the stall limit in all, but never that long without a byte.
    qvtest::HeldAudioFormat held;
    held.readSlowly (250, qv::PendingInputStore::stallLimitMs + 1500);
    int unreadable = 0;
    store.onUnreadable = [&unreadable] { ++unreadable; };

    store.set (qvtest::HeldAudioFormat::makeFile (home.tempDir()), "slow", Source::droppedFile);
    // The wait has to exceed the stall limit, as the probe itself takes longer than that.
    ASSERT_TRUE (qvtest::pumpUntil ([this] { return changes == 1; }, 4 * qv::PendingInputStore::stallLimitMs));
    EXPECT_EQ (unreadable, 0);
    EXPECT_TRUE (store.pending.probedOk);
    EXPECT_DOUBLE_EQ (store.pending.durationSeconds, 2.0);
}

TEST (PendingInputStore, GoingAwayWithAProbeStuckInAReaderWaitsOnlyTheBound)
{
    qvtest::TempHome home;
    qvtest::HeldAudioFormat held;
    auto store = std::make_unique<qv::PendingInputStore>();
    int answers = 0;
    // Both callbacks raise the same counter, since neither may run once the store is gone.
    store->onChanged = [&answers] { ++answers; };
    store->onUnreadable = [&answers] { ++answers; };

    store->set (qvtest::HeldAudioFormat::makeFile (home.tempDir()), "held", Source::droppedFile);
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return held.opensStarted() == 1; }));

    // The open is still held at this point, so destruction has to return without the probe's
    // thread having finished.
    EXPECT_LT (qvtest::millisecondsFor ([&] { store.reset(); }), 2 * qv::BoundedWorker::departureWaitMs);

    // Lets the abandoned probe finish with no store left to answer, after which the counter must
    // still be zero.
    held.release();
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return held.opensEnded() == 1; }));
    ASSERT_TRUE (probesHaveAnswered());
    EXPECT_EQ (answers, 0);
}

// The child exits with 0 only if the open had started and not ended. std::exit does not destroy
// local objects, so the held format stays in place while the static destructors run.
TEST (PendingInputStore, TheProcessExitsCleanlyWhileAProbeItLetGoIsStuck)
{
    // This style starts the test program afresh for the child. A plain fork would copy just the
    // calling thread, which does not suit a program with other threads running.
    GTEST_FLAG_SET (death_test_style, "threadsafe");

    // A normal exit runs the static destructors and the leak check with the open still waiting.
    EXPECT_EXIT (
        {
            qvtest::HeldAudioFormat held; // never released: exit comes first

            {
                qvtest::TempHome home;
                auto store = std::make_unique<qv::PendingInputStore>();
                store->set (qvtest::HeldAudioFormat::makeFile (home.tempDir()), "held", Source::droppedFile);
                qvtest::pumpUntil ([&held] { return held.opensStarted() == 1; });
                store.reset();
            }

            std::exit (held.opensStarted() == 1 && held.opensEnded() == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode (0), "");
}

// The preview of a hosted plug-in plays on a private output device of its own.

#include "core/PlaybackEngine.h"
#include "tests/core/AudioTestUtils.h"
#include "tests/core/JackServer.h"
#include "tests/support/HeldOutputDevice.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace
{
juce::File loadedEngine (qv::PlaybackEngine& engine, const qvtest::TempHome& home)
{
    engine.setOwnOutput (true);
    engine.startLoader (qvtest::smallSoundFont());
    const auto score = qvtest::writeMidiFile (home.tempDir().getChildFile ("a.mid"), {{0, 0, 60, 0.0, 0.5}});
    engine.setMidiFile (score, 0, false);
    return score;
}

using Holds = qvtest::HeldOutputDevice::Holds;

/** The read end of the busy default device's pipe: the device's open goes on once this opens.
    Going, it reads the pipe until every device thread has ended, so that none writes into a pipe
    without a reader. */
class PipeReader
{
public:
    explicit PipeReader (const juce::File& fifo)
        : fd (::open (fifo.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK))
    {
    }

    ~PipeReader()
    {
        char bytes[4096];
        qvtest::pumpUntil (
            [&]
            {
                while (::read (fd, bytes, sizeof (bytes)) > 0)
                    continue;

                return qvtest::countThreadsNamed ("QV Preview Output") == 0;
            },
            60000);
        ::close (fd);
    }

    bool isOpen() const { return fd >= 0; }

private:
    const int fd;
};

/** A loaded engine whose private output is the held device. */
std::unique_ptr<qv::PlaybackEngine> engineOn (const qvtest::HeldOutputDevice& held, const qvtest::TempHome& home)
{
    auto engine = std::make_unique<qv::PlaybackEngine>();
    engine->outputDeviceType = held.factory();
    loadedEngine (*engine, home);
    return engine;
}

/** Generous: the bound, and time for a busy machine. */
constexpr int boundWithSlackMs = qv::BoundedWorker::departureWaitMs + 4000;
} // namespace

TEST (OwnOutput, PlaysOnAPrivateDeviceThatClosesAfterStop)
{
    ASSERT_TRUE (qvtest::JackServer::jackd().existsAsFile()) << "needs the jackd2 package";
    qvtest::TempHome home;
    qvtest::JackServer jack (home, 44100, 256);
    ASSERT_TRUE (jack.waitUntilRunning());

    qv::PlaybackEngine engine;
    loadedEngine (engine, home);
    ASSERT_TRUE (qvtest::spinUntil ([&] { return engine.isReady(); }, 60000));
    EXPECT_EQ (engine.getSampleRate(), 0.0); // nothing prepared it: the device sets the rate

    ASSERT_TRUE (qvtest::playOnOwnOutput (engine));
    EXPECT_GT (engine.getSampleRate(), 0.0);

    // The device's own callback renders: the position moves without the host.
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return engine.positionSeconds() > 0.1; }));

    engine.pause(); // keeps the device
    qvtest::pumpFor (300);
    EXPECT_TRUE (engine.isOwnOutputOpen());

    engine.stop();
    engine.play(); // again before the delayed close: the device stays
    qvtest::pumpFor (400);
    EXPECT_TRUE (engine.isOwnOutputOpen());
    EXPECT_TRUE (engine.isPlaying());

    engine.stop();
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return !engine.isOwnOutputOpen(); }, 5000));

    EXPECT_TRUE (qvtest::playOnOwnOutput (engine)); // opens it again
}

TEST (OwnOutput, WithoutAnOutputDevicePlayReportsAndDoesNotPlay)
{
    qvtest::TempHome home;

    {
        juce::AudioDeviceManager probe;
        const auto error = probe.initialise (0, 2, nullptr, true);

        if (error.isEmpty() && probe.getCurrentAudioDevice() != nullptr)
            GTEST_SKIP() << "this machine has a default output device";
    }

    qv::PlaybackEngine engine;
    loadedEngine (engine, home);
    ASSERT_TRUE (qvtest::spinUntil ([&] { return engine.isReady(); }, 60000));

    int reports = 0;
    engine.onOutputUnavailable = [&reports] { ++reports; };

    for (int attempt = 1; attempt <= 2; ++attempt)
    {
        engine.play();
        EXPECT_TRUE (qvtest::pumpUntil ([&] { return reports == attempt; }));
        EXPECT_FALSE (engine.isPlaying());
        EXPECT_FALSE (engine.isOwnOutputOpen());
        EXPECT_EQ (home.countLogLines ("playback: own output device unavailable"), attempt);
    }
}

TEST (OwnOutput, ADeviceThatNeverOpensIsReportedAndNothingWaitsForIt)
{
    qvtest::TempHome home;
    qvtest::HeldOutputDevice held (Holds::open);
    auto engine = engineOn (held, home);
    ASSERT_TRUE (qvtest::spinUntil ([&] { return engine->isReady(); }, 60000));

    int reports = 0;
    engine->onOutputUnavailable = [&reports] { ++reports; };

    // Play answers before the open does: it plays, as far as anyone can tell yet.
    engine->play();
    EXPECT_TRUE (engine->isPlaying());
    EXPECT_EQ (reports, 0);
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return held.opensStarted() == 1; }));

    // Within about the bound the waiting open is given up.
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return reports == 1; }));
    EXPECT_FALSE (engine->isPlaying());
    EXPECT_FALSE (engine->isOwnOutputOpen());
    EXPECT_EQ (home.countLogLines ("playback: own output device unavailable"), 1);
    EXPECT_EQ (home.countLogLines ("QV Preview Output let go while still busy"), 1);

    // Stop, and the engine going, while another open waits.
    engine->play();
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return held.opensStarted() == 2; }));
    engine->stop();
    EXPECT_LT (qvtest::millisecondsFor ([&] { engine.reset(); }), boundWithSlackMs);
    EXPECT_EQ (reports, 1);
}

TEST (OwnOutput, ADeviceWhoseCloseWaitsHoldsNeitherStopNorTheEngineGoing)
{
    qvtest::TempHome home;
    qvtest::HeldOutputDevice held (Holds::close);
    auto engine = engineOn (held, home);
    ASSERT_TRUE (qvtest::spinUntil ([&] { return engine->isReady(); }, 60000));

    engine->play();
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return engine->isOwnOutputOpen(); }));
    EXPECT_EQ (engine->getSampleRate(), 48000.0);

    // The close after a stop waits in the device: the message thread goes on.
    engine->stop();
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return held.closesStarted() == 1; }));
    EXPECT_FALSE (engine->isOwnOutputOpen());

    // The next play gets a device of its own, and the engine goes while it plays.
    engine->play();
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return engine->isOwnOutputOpen(); }));
    EXPECT_TRUE (engine->isPlaying());
    EXPECT_LT (qvtest::millisecondsFor ([&] { engine.reset(); }), boundWithSlackMs);
    EXPECT_EQ (held.closesStarted(), 2);
}

TEST (OwnOutput, TheDefaultDeviceOfABusyCardHoldsNeitherPlayNorTheEngineGoing)
{
    qvtest::TempHome home;
    const auto fifo = qvtest::makeBusyDefaultAlsaDevice (home);
    ASSERT_NE (fifo, juce::File());

    auto engine = std::make_unique<qv::PlaybackEngine>();
    loadedEngine (*engine, home);
    ASSERT_TRUE (qvtest::spinUntil ([&] { return engine->isReady(); }, 60000));

    int reports = 0;
    engine->onOutputUnavailable = [&reports] { ++reports; };

    // Nobody reads: ALSA's open waits inside the device's thread.
    engine->play();
    EXPECT_TRUE (engine->isPlaying());
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return reports == 1; }));
    EXPECT_FALSE (engine->isOwnOutputOpen());

    engine->play();
    engine->stop();
    EXPECT_LT (qvtest::millisecondsFor ([&] { engine.reset(); }), boundWithSlackMs);

    PipeReader reader (fifo); // lets the waiting opens finish
    ASSERT_TRUE (reader.isOpen());
}

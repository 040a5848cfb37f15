// The preview of a hosted plug-in plays on a private output device of its own.

#include "core/PlaybackEngine.h"
#include "tests/core/AudioTestUtils.h"
#include "tests/core/JackServer.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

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

    engine.play();
    ASSERT_TRUE (engine.isPlaying());
    EXPECT_TRUE (engine.isOwnOutputOpen());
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

    engine.play(); // opens it again
    EXPECT_TRUE (engine.isOwnOutputOpen());
    EXPECT_TRUE (engine.isPlaying());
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
        EXPECT_FALSE (engine.isPlaying());
        EXPECT_FALSE (engine.isOwnOutputOpen());
        EXPECT_EQ (reports, attempt);
        EXPECT_EQ (home.countLogLines ("playback: own output device unavailable"), attempt);
    }
}

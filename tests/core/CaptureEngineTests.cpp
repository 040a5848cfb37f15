/*
 * Drives the capture engine as a host would and checks the state, log, reports and WAV file that
 * come out. Most tests push sine blocks through the processor's processBlock with a scripted play
 * head; the rest call the engine directly, some with its writer thread held inside a write.
 * Samples go from the audio call through a ring to the writer, and the outcome comes back through
 * onFinished or onError on the message loop. A test therefore has to pump messages before it looks
 * for a report. The processor tests share one running sample count, which keeps the sine's phase
 * continuous and lets a test recompute what the file should hold.
 */
#include "core/BoundedWorker.h"
#include "core/CaptureEngine.h"
#include "core/UserFolders.h"
#include "plugin/PluginProcessor.h"
#include "tests/core/AudioTestUtils.h"
#include "tests/editor/FileSizeLimit.h"
#include "tests/support/TestSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <regex>
#include <thread>

namespace
{
// One call of onFinished, kept so that tests can count the reports and check their values after
// pumping.
struct Finished
{
    juce::File file;
    double seconds = 0.0;
    bool hadOverruns = false;
};

/** A processor as a plug-in host sees it, with a play head the test drives. */
class CaptureThroughProcessor : public ::testing::Test
{
protected:
    // Both callbacks capture the fixture and write into its members, so the processor must not
    // outlive them. TearDown sees to that.
    void SetUp() override
    {
        processor = qvtest::makeProcessor (juce::AudioProcessor::wrapperType_VST3);
        processor->setPlayHead (&playHead);
        // The preview's loader starts with the own output; keep it small and quick here.
        processor->playback.startLoader (qvtest::smallSoundFont());

        processor->capture.onFinished = [this] (juce::File file, double seconds, bool hadOverruns)
        {
            // Once false it stays false, so a single report from another thread is still visible
            // at the end of the test.
            onMessageThread = onMessageThread && juce::MessageManager::getInstance()->isThisTheMessageThread();
            finished.push_back ({file, seconds, hadOverruns});
        };

        processor->capture.onError = [this] (juce::String message)
        {
            onMessageThread = onMessageThread && juce::MessageManager::getInstance()->isThisTheMessageThread();
            errors.add (message);
        };
    }

    // Destroys the processor while the lists its callbacks fill still exist. Left to member
    // destruction, finished and errors would go first, because they are declared after the
    // processor.
    void TearDown() override { processor.reset(); }

    void prepare (double rate, int block)
    {
        sampleRate = rate;
        blockSize = block;
        processor->prepareToPlay (rate, block);
    }

    /** Runs blocks of a stereo sine (left at amplitude, right at half of it) through processBlock. */
    void runBlocks (int count, float amplitude, bool transportPlaying, int numSamples = -1)
    {
        // The transport holds for the whole run, so a play head that reports only changes gives a
        // position in the first block at most. A negative numSamples means the prepared block
        // size; a larger one hands over a block longer than the one announced.
        playHead.playing = transportPlaying;
        juce::AudioBuffer<float> buffer (2, numSamples < 0 ? blockSize : numSamples);
        juce::MidiBuffer midi;

        for (int i = 0; i < count; ++i)
        {
            qvtest::fillSine (buffer, amplitude, sampleRate, samplesRun);
            // Must come before processBlock: it decides whether the transport changed in this
            // block, and the play head answers from that while the block is processed.
            playHead.beginBlock();
            processor->processBlock (buffer, midi);
            // Counts blocks that are not captured too, so the value read before a run is the sine
            // phase at which that run begins.
            samplesRun += buffer.getNumSamples();
        }
    }

    /** Runs blocks as a host does while the plug-in is bypassed. */
    void runBypassedBlocks (int count, bool transportPlaying)
    {
        // Differs from runBlocks only in calling processBlockBypassed. The play head still moves
        // on with each block, so a transport change that falls in a bypassed block is reported
        // there and not again later.
        playHead.playing = transportPlaying;
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;

        for (int i = 0; i < count; ++i)
        {
            qvtest::fillSine (buffer, 0.5f, sampleRate, samplesRun);
            playHead.beginBlock();
            processor->processBlockBypassed (buffer, midi);
            samplesRun += buffer.getNumSamples();
        }
    }

    qv::CaptureState state() const { return processor->capture.getState(); }

    bool logHas (const juce::String& text) const
    {
        for (const auto& line : home.logLines())
            if (line.contains (text))
                return true;

        return false;
    }

    // Declared first, so it is made before the processor and destroyed after it.
    qvtest::TempHome home;
    qvtest::TestPlayHead playHead;
    std::unique_ptr<QuavrelProcessor> processor;
    std::vector<Finished> finished;
    juce::StringArray errors;
    bool onMessageThread = true;
    double sampleRate = 0.0;
    int blockSize = 0;
    juce::int64 samplesRun = 0;
};

// The escapes are the UTF-8 bytes of the dash. CharPointer_UTF8 is needed because a plain char
// literal given to juce::String is expected to be ASCII.
const juce::String nothingCaptured =
    juce::CharPointer_UTF8 ("Nothing captured \xe2\x80\x94 play the track while armed");
} // namespace

TEST_F (CaptureThroughProcessor, RecordsTheHostTrackToAMonoWavFileWhileTheHostPlays)
{
    prepare (48000.0, 512);
    processor->capture.arm();
    ASSERT_EQ (state(), qv::CaptureState::armed);
    EXPECT_TRUE (logHas ("capture: armed (sr=48000 Hz)"));

    runBlocks (8, 0.5f, false);   // transport stopped
    runBlocks (8, 0.0009f, true); // playing, but below the threshold
    EXPECT_EQ (state(), qv::CaptureState::armed);
    EXPECT_EQ (processor->capture.capturedSamples.load(), 0);

    // The 16 blocks before this were not captured, so the file's first sample has the sine phase
    // of sample 16 * 512 = 8192.
    const auto firstCaptured = samplesRun;
    runBlocks (250, 0.5f, true);
    EXPECT_EQ (state(), qv::CaptureState::capturing);
    EXPECT_EQ (processor->capture.capturedSamples.load(), 250 * 512);
    // The level follows the louder left channel, not the mono mix, which would peak at 0.375. A
    // block of 512 samples holds more than four periods of the sine, so its peak comes close to
    // the full amplitude.
    EXPECT_NEAR (processor->capture.level.load(), 0.5f, 0.01f);

    // The stopped block ends the capture and adds nothing to it: the length below is still 250 *
    // 512 = 128000 samples, or 2.67 s, which the log rounds to 2.7.
    runBlocks (1, 0.5f, false); // the host stops
    ASSERT_TRUE (qvtest::pumpUntil ([this] { return !finished.empty(); }));
    EXPECT_EQ (state(), qv::CaptureState::idle);
    EXPECT_TRUE (errors.isEmpty());
    EXPECT_TRUE (onMessageThread);

    const auto& result = finished.front();
    EXPECT_DOUBLE_EQ (result.seconds, 250.0 * 512.0 / 48000.0);
    EXPECT_FALSE (result.hadOverruns);
    EXPECT_TRUE (logHas ("capture: finished (2.7 s)"));

    // In this instance's own folder among the captures.
    EXPECT_EQ (result.file.getParentDirectory().getParentDirectory(), qv::privateTempRoot().getChildFile ("captures"));
    EXPECT_TRUE (std::regex_match (result.file.getFileName().toStdString(),
                                   std::regex (R"(capture-\d{4}-\d\d-\d\d \d\d\.\d\d\.\d\d\.wav)")))
        << result.file.getFileName();

    juce::WavAudioFormat wav;
    // The reader takes ownership of the released stream, and the true makes createReaderFor delete
    // it if the file cannot be read.
    std::unique_ptr<juce::AudioFormatReader> reader (
        wav.createReaderFor (result.file.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->sampleRate, 48000.0);
    EXPECT_EQ (reader->numChannels, 1u);
    EXPECT_EQ (reader->bitsPerSample, 16u);
    ASSERT_EQ (reader->lengthInSamples, 250 * 512);

    // The mono mix is the average of the channels: (0.5 + 0.25) / 2 of the sine.
    juce::AudioBuffer<float> written (1, (int) reader->lengthInSamples);
    reader->read (&written, 0, written.getNumSamples(), 0, true, false);
    juce::AudioBuffer<float> expected (1, written.getNumSamples());
    // fillSine gives the first channel the full amplitude, so this mono buffer gets the expected
    // mix directly.
    qvtest::fillSine (expected, 0.375f, 48000.0, firstCaptured);

    float worst = 0.0f;

    for (int i = 0; i < written.getNumSamples(); ++i)
        worst = juce::jmax (worst, std::abs (written.getSample (0, i) - expected.getSample (0, i)));

    // Allows two steps of 16-bit resolution for the conversion to the file and back.
    EXPECT_LT (worst, 2.0f / 32768.0f);
}

TEST_F (CaptureThroughProcessor, FollowsAPlayHeadThatReportsOnlyTransportChanges)
{
    prepare (48000.0, 512);
    processor->capture.arm();

    // Sound before the host ever said it plays is not captured.
    playHead.hasPosition = false;
    // The play head still notes the transport while it gives no position. The stopped run below
    // thus begins with a change from playing to stopped, which it does report.
    runBlocks (4, 0.5f, true);
    EXPECT_EQ (state(), qv::CaptureState::armed);

    playHead.hasPosition = true;
    playHead.onlyOnChange = true;
    runBlocks (4, 0.5f, false);
    EXPECT_EQ (state(), qv::CaptureState::armed);

    // One position says playing; the blocks after it carry none and keep capturing.
    runBlocks (250, 0.5f, true);
    EXPECT_EQ (state(), qv::CaptureState::capturing);
    EXPECT_EQ (processor->capture.capturedSamples.load(), 250 * 512);

    runBlocks (1, 0.5f, false);
    ASSERT_TRUE (qvtest::pumpUntil ([this] { return !finished.empty(); }));
    EXPECT_DOUBLE_EQ (finished.front().seconds, 250.0 * 512.0 / 48000.0);
    EXPECT_TRUE (errors.isEmpty());
}

TEST_F (CaptureThroughProcessor, KeepsFollowingTheTransportWhileBypassed)
{
    prepare (48000.0, 512);
    playHead.onlyOnChange = true;

    // Rolling, bypass, stop, enable again: the host sends no position after the bypass.
    processor->capture.arm();
    runBlocks (250, 0.5f, true);
    ASSERT_EQ (state(), qv::CaptureState::capturing);
    // The stop is reported in the first of these blocks only. The enabled block after them has no
    // position, so the capture can end only if the bypassed path read the transport.
    runBypassedBlocks (4, false);
    runBlocks (1, 0.5f, false);
    ASSERT_TRUE (qvtest::pumpUntil ([this] { return !finished.empty(); }));
    EXPECT_EQ (state(), qv::CaptureState::idle);
    EXPECT_DOUBLE_EQ (finished.front().seconds, 250.0 * 512.0 / 48000.0);

    // Armed while stopped, the host starts during a bypass: capture starts once enabled.
    processor->capture.arm();
    runBlocks (4, 0.5f, false);
    runBypassedBlocks (4, true);
    runBlocks (4, 0.5f, true);
    EXPECT_EQ (state(), qv::CaptureState::capturing);
    // Only the four enabled blocks count; the sound that went through while bypassed is not part
    // of the capture.
    EXPECT_EQ (processor->capture.capturedSamples.load(), 4 * 512);
    processor->capture.cancel();
}

TEST_F (CaptureThroughProcessor, TheHostAudioPassesThroughUnchanged)
{
    prepare (48000.0, 256);
    processor->capture.arm();
    // Set directly, without beginBlock: unless onlyOnChange is set, the play head answers at any
    // time.
    playHead.playing = true;

    juce::AudioBuffer<float> buffer (2, 256), original (2, 256);
    qvtest::fillSine (buffer, 0.5f, 48000.0, 0);
    original.makeCopyOf (buffer);
    juce::MidiBuffer midi;
    processor->processBlock (buffer, midi);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ (buffer.getSample (c, i), original.getSample (c, i));

    processor->capture.cancel();
}

TEST_F (CaptureThroughProcessor, KeepsOnlyCapturesOfAtLeastTwoSeconds)
{
    struct Case
    {
        int blocks;
        bool kept;
    };

    // 200 * 480 = 96000 samples are exactly 2.0 s and are kept, so the limit is inclusive; 199
    // blocks are 95520 samples, or 1.99 s, and are dropped.
    for (const auto c : {Case{200, true}, Case{199, false}}) // blocks of 480 samples at 48 kHz
    {
        finished.clear();
        errors.clear();
        prepare (48000.0, 480);
        processor->capture.arm();
        runBlocks (c.blocks, 0.25f, true);
        // Read before the stop, because the engine forgets the file when it rejects the capture,
        // as checked below.
        const auto file = processor->capture.getFile();
        runBlocks (1, 0.25f, false);

        ASSERT_TRUE (qvtest::pumpUntil ([this] { return finished.size() + (size_t) errors.size() == 1; })) << c.blocks;
        // Gives a second report time to arrive, so that the size checks below would catch it.
        qvtest::pumpFor (50);

        if (c.kept)
        {
            ASSERT_EQ (finished.size(), 1u);
            EXPECT_DOUBLE_EQ (finished[0].seconds, 2.0);
            EXPECT_TRUE (finished[0].file.existsAsFile());
        }
        else
        {
            ASSERT_EQ (errors.size(), 1);
            EXPECT_EQ (errors[0], nothingCaptured);
            EXPECT_FALSE (file.exists());
            EXPECT_EQ (processor->capture.getFile(), juce::File());
        }

        EXPECT_EQ (state(), qv::CaptureState::idle);
    }

    EXPECT_TRUE (logHas ("capture: error - " + nothingCaptured));
}

TEST_F (CaptureThroughProcessor, CountsEachBlockThatDoesNotFitTheRing)
{
    prepare (48000.0, 512);
    processor->capture.arm();

    // One block longer than the whole ring: the ring takes what fits, the rest is dropped.
    runBlocks (1, 0.5f, true, qv::CaptureEngine::ringCapacity + 10000);
    EXPECT_EQ (processor->capture.overruns.load(), 1);
    // A full ring holds one sample less than its capacity. The part of the block that fitted is
    // counted as captured, the dropped part is not.
    EXPECT_EQ (processor->capture.capturedSamples.load(), qv::CaptureEngine::ringCapacity - 1);

    // This block is longer than an empty ring, so it overruns however much the writer has drained
    // by now. How much of it fits does depend on the writer, which is why the length below is
    // compared with the engine's own count.
    runBlocks (1, 0.5f, true, qv::CaptureEngine::ringCapacity + 10000);
    EXPECT_EQ (processor->capture.overruns.load(), 2);

    runBlocks (1, 0.5f, false);
    ASSERT_TRUE (qvtest::pumpUntil ([this] { return !finished.empty(); }, 30000));
    EXPECT_TRUE (finished[0].hadOverruns);
    EXPECT_DOUBLE_EQ (finished[0].seconds, (double) processor->capture.capturedSamples.load() / 48000.0);
    EXPECT_TRUE (logHas (" s, overruns)"));
}

TEST_F (CaptureThroughProcessor, StopsByItselfAtTheLengthLimit)
{
    prepare (8000.0, 4000); // 600 s are 4.8 million samples here
    processor->capture.arm();
    runBlocks (1, 0.5f, true);

    const auto limit = (juce::int64) (600.0 * 8000.0);
    juce::int64 before = 0;

    // A block is half a second, so 1200 blocks reach the limit if none is dropped. Samples lost to
    // a full ring do not count and make the loop longer; the cap of 5000 ends it if the engine
    // never stops.
    for (int i = 0; i < 5000 && state() == qv::CaptureState::capturing; ++i)
    {
        before = processor->capture.capturedSamples.load();
        runBlocks (1, 0.5f, true);
    }

    EXPECT_EQ (state(), qv::CaptureState::stopRequested);
    // Together these two checks pin the stop to the very block that took the count from below the
    // limit to it or past it.
    EXPECT_LT (before, limit);
    EXPECT_GE (processor->capture.capturedSamples.load(), limit);

    ASSERT_TRUE (qvtest::pumpUntil ([this] { return !finished.empty(); }, 60000));
    EXPECT_DOUBLE_EQ (finished[0].seconds, (double) processor->capture.capturedSamples.load() / 8000.0);
}

TEST_F (CaptureThroughProcessor, UserStopEndsACaptureButNotAnArmedEngine)
{
    prepare (44100.0, 441);
    processor->capture.arm();
    processor->capture.stop();
    EXPECT_EQ (state(), qv::CaptureState::armed);
    EXPECT_FALSE (logHas ("capture: stop requested"));

    // 300 blocks of 441 samples at 44.1 kHz are exactly 3 s, above the minimum length, so the stop
    // gives a finished report.
    runBlocks (300, 0.5f, true);
    processor->capture.stop();
    processor->capture.stop(); // a second stop changes nothing
    EXPECT_TRUE (logHas ("capture: stop requested"));

    ASSERT_TRUE (qvtest::pumpUntil ([this] { return !finished.empty(); }));
    // If the second stop had started another finish, its report would arrive in this time.
    qvtest::pumpFor (50);
    EXPECT_EQ (finished.size(), 1u);
    EXPECT_DOUBLE_EQ (finished[0].seconds, 3.0);
}

TEST_F (CaptureThroughProcessor, KnownSilentBlocksNeverStartACaptureAndAreWrittenAsSilence)
{
    prepare (48000.0, 512);
    processor->capture.arm();
    playHead.playing = true;

    juce::AudioBuffer<float> silent (2, 512);
    // clear() also marks the buffer as cleared, which hasBeenCleared() tells without a look at the
    // samples; that is the known silence meant here.
    silent.clear();
    juce::MidiBuffer midi;
    processor->processBlock (silent, midi);
    EXPECT_EQ (state(), qv::CaptureState::armed);

    runBlocks (200, 0.5f, true);
    // Cleared again so that the block is marked as silent whatever the first pass did to the
    // buffer.
    silent.clear();
    processor->processBlock (silent, midi);
    EXPECT_EQ (processor->capture.level.load(), 0.0f);
    runBlocks (1, 0.5f, false);

    ASSERT_TRUE (qvtest::pumpUntil ([this] { return !finished.empty(); }));
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (
        wav.createReaderFor (finished[0].file.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    ASSERT_EQ (reader->lengthInSamples, 201 * 512);

    juce::AudioBuffer<float> tail (1, 512);
    // Reads the last 512 of the 201 * 512 samples: the silent block has to be in the file as
    // zeros, not left out.
    reader->read (&tail, 0, 512, 200 * 512, true, false);
    EXPECT_EQ (tail.getMagnitude (0, 0, 512), 0.0f);
}

TEST_F (CaptureThroughProcessor, CancelDeletesTheFileAndReportsNothing)
{
    prepare (48000.0, 512);
    processor->capture.cancel(); // idle: nothing, not even a log line
    EXPECT_FALSE (logHas ("capture: canceled"));

    processor->capture.arm();
    runBlocks (300, 0.5f, true);
    // Kept here so that the deletion can be checked after the cancel.
    const auto file = processor->capture.getFile();
    ASSERT_TRUE (file.existsAsFile());

    processor->capture.cancel();
    EXPECT_EQ (state(), qv::CaptureState::idle);
    EXPECT_FALSE (file.exists());
    EXPECT_TRUE (logHas ("capture: canceled"));

    // Stopped blocks would end a capture that was still running, and the pump after them would
    // deliver its report.
    runBlocks (10, 0.5f, false);
    qvtest::pumpFor (200);
    EXPECT_TRUE (finished.empty());
    EXPECT_TRUE (errors.isEmpty());

    // A cancelled capture leaves the engine ready for the next one.
    processor->capture.arm();
    EXPECT_EQ (state(), qv::CaptureState::armed);
    runBlocks (200, 0.5f, true);
    runBlocks (1, 0.5f, false);
    ASSERT_TRUE (qvtest::pumpUntil ([this] { return !finished.empty(); }));
    EXPECT_TRUE (finished[0].file.existsAsFile());
}

TEST_F (CaptureThroughProcessor, ANewRateOrBlockSizeAbandonsTheCapture)
{
    struct Case
    {
        double rate;
        int block;
        bool abandoned;
    };

    // The first case changes only the rate, the second only the block size. The third repeats the
    // same preparation, which must leave the running capture alone.
    for (const auto c : {Case{48000.0, 512, true}, Case{44100.0, 256, true}, Case{44100.0, 512, false}})
    {
        prepare (44100.0, 512);
        processor->capture.arm();
        runBlocks (20, 0.5f, true);
        const auto file = processor->capture.getFile();

        prepare (c.rate, c.block);

        if (c.abandoned)
        {
            EXPECT_EQ (state(), qv::CaptureState::idle) << c.rate << " " << c.block;
            EXPECT_FALSE (file.exists());
            EXPECT_EQ (processor->capture.sampleRate.load(), c.rate);
        }
        else
        {
            EXPECT_EQ (state(), qv::CaptureState::capturing);
            EXPECT_EQ (processor->capture.capturedSamples.load(), 20 * 512);
            processor->capture.cancel();
        }
    }

    // The 20 blocks are far below two seconds, so a capture that was ended rather than abandoned
    // would have reported the nothing-captured error here.
    qvtest::pumpFor (100);
    EXPECT_TRUE (finished.empty());
    EXPECT_TRUE (errors.isEmpty());
}

TEST_F (CaptureThroughProcessor, AFailedWriteSaysSoAtOnceStopsAndKeepsWhatWasWrittenWhenLongEnough)
{
    const juce::String failure =
        juce::CharPointer_UTF8 ("Could not write the capture file \xe2\x80\x94 capture stopped");

    struct Case
    {
        int roomForSeconds; // of 16-bit mono at 48 kHz, before the file reaches its size limit
        bool kept;
    };

    for (const auto c : {Case{3, true}, Case{1, false}})
    {
        finished.clear();
        errors.clear();
        prepare (48000.0, 480);
        processor->capture.arm();
        const auto file = processor->capture.getFile();

        {
            // Two bytes a sample: 3 s give 288000 bytes and 1 s gives 96000. The header takes its
            // share of that room, so slightly less than the named time fits.
            const qvtest::FileSizeLimit limit ((rlim_t) (c.roomForSeconds * 48000 * 2));

            // Five seconds while the host plays on: the writer meets the limit on the way.
            runBlocks (500, 0.25f, true);
            ASSERT_TRUE (qvtest::pumpUntil ([this] { return state() == qv::CaptureState::idle; })) << c.roomForSeconds;
        }

        // A capture that is long enough brings two reports, the error and the finished file; a
        // short one brings only the error.
        ASSERT_TRUE (qvtest::pumpUntil ([&] { return !errors.isEmpty() && (!c.kept || !finished.empty()); }))
            << errors.joinIntoString ("|") << " " << finished.size() << " " << home.logFile().loadFileAsString();
        qvtest::pumpFor (50);
        // Exactly one: a short capture that failed to write must not report the nothing-captured
        // error as well.
        ASSERT_EQ (errors.size(), 1) << c.roomForSeconds;
        EXPECT_EQ (errors[0], failure);

        if (!c.kept)
        {
            EXPECT_TRUE (finished.empty());
            EXPECT_FALSE (file.exists());
            continue;
        }

        ASSERT_EQ (finished.size(), 1u);
        EXPECT_EQ (finished[0].file, file);
        EXPECT_GT (finished[0].seconds, 2.9);
        EXPECT_LT (finished[0].seconds, 3.0);

        // The header counts exactly the samples written whole, and nothing follows them.
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (
            wav.createReaderFor (file.createInputStream().release(), true));
        ASSERT_NE (reader, nullptr);
        EXPECT_DOUBLE_EQ ((double) reader->lengthInSamples / 48000.0, finished[0].seconds);
        juce::MemoryBlock header;
        // Writes an empty WAV file to memory to measure the header instead of assuming its size.
        // The reset deletes the writer, and with it the stream, so the block has its final size
        // before it is read.
        std::unique_ptr<juce::AudioFormatWriter> (
            wav.createWriterFor (new juce::MemoryOutputStream (header, false), 48000.0, 1, 16, {}, 0))
            .reset();
        EXPECT_EQ (file.getSize(), (juce::int64) header.getSize() + reader->lengthInSamples * 2);
    }

    EXPECT_TRUE (logHas ("capture: error - " + failure));
}

TEST_F (CaptureThroughProcessor, ArmingBeforeThePreparationDoesNothing)
{
    processor->capture.arm();
    EXPECT_EQ (state(), qv::CaptureState::idle);
    // Not a single line of the engine, neither an armed one nor an error.
    EXPECT_FALSE (logHas ("capture:"));
    EXPECT_EQ (processor->capture.getFile(), juce::File());
}

TEST_F (CaptureThroughProcessor, ReportsACaptureFileThatCannotBeMade)
{
    prepare (48000.0, 512);
    // Something that is not a folder where the captures folder belongs.
    ASSERT_TRUE (qv::privateTempRoot().getChildFile ("captures").replaceWithText ("x"));

    // The state is idle as soon as arm returns, but the error comes through the message loop,
    // hence the pump before it is read.
    processor->capture.arm();
    EXPECT_EQ (state(), qv::CaptureState::idle);
    ASSERT_TRUE (qvtest::pumpUntil ([this] { return !errors.isEmpty(); }));
    EXPECT_EQ (errors[0], "Could not create the capture file");
    EXPECT_TRUE (logHas ("capture: error - Could not create the capture file"));
    EXPECT_TRUE (onMessageThread);
}

TEST (CaptureEngine, CapturesArmedInTheSameSecondGetNumberedNames)
{
    qvtest::TempHome home;
    const auto folder = home.tempDir();
    // juce::Time counts months from 0, so the 2 is March and appears as 03 in the names.
    const juce::Time at (2026, 2, 3, 14, 5, 9);

    const auto first = qv::CaptureEngine::chooseCaptureFile (folder, at);
    EXPECT_EQ (first.getFileName(), "capture-2026-03-03 14.05.09.wav");
    // The file has to exist for the next choice to avoid it; choosing a name alone reserves
    // nothing.
    ASSERT_TRUE (first.create());

    const auto second = qv::CaptureEngine::chooseCaptureFile (folder, at);
    EXPECT_EQ (second.getFileName(), "capture-2026-03-03 14.05.09(2).wav");
    ASSERT_TRUE (second.create());
    EXPECT_EQ (qv::CaptureEngine::chooseCaptureFile (folder, at).getFileName(), "capture-2026-03-03 14.05.09(3).wav");
}

TEST (CaptureEngine, DestroyingTheEngineDropsAFinishingReport)
{
    qvtest::TempHome home;
    // Shared with the callback, so the flag can still be read after the engine and its callback
    // are gone.
    auto called = std::make_shared<bool> (false);
    juce::File file;

    {
        qv::CaptureEngine engine;
        engine.onFinished = [called] (juce::File, double, bool) { *called = true; };
        engine.prepare (48000.0, 4800);
        engine.arm();

        juce::AudioBuffer<float> buffer (1, 4800);
        qvtest::fillSine (buffer, 0.5f, 48000.0, 0);

        // 25 * 4800 samples are 2.5 s, long enough that the engine has a finished capture to
        // report and the test does not pass for lack of one.
        for (int i = 0; i < 25; ++i)
            engine.pushBlock (buffer, true);

        engine.pushBlock (buffer, false);
        // The writer finalises and posts its report; the message loop does not run meanwhile.
        ASSERT_TRUE (qvtest::spinUntil ([&] { return engine.getState() == qv::CaptureState::idle; }));
        file = engine.getFile();
    }

    // Runs the message loop for the first time since the capture, so a report still in the queue
    // would reach the callback now.
    qvtest::pumpFor (100);
    EXPECT_FALSE (*called);
    EXPECT_TRUE (file.existsAsFile()); // destruction deletes no capture file
}

namespace
{
/** Holds the capture writer's first write, as a stalled disk does, until released or for 30 s
    at most. Shared with the writer, which may outlive the test. */
struct StalledDisk
{
    std::mutex lock;
    std::condition_variable changed;
    bool released = false;
    // writing is set when the first write begins and never reset; writeReturned is set when that
    // write is let go, by release or by the timeout.
    std::atomic<bool> writing{false}, writeReturned{false};

    void write()
    {
        // The exchange lets only the first caller through to the wait. Later writes return at
        // once, even while the first is still held.
        if (writing.exchange (true))
            return;

        std::unique_lock<std::mutex> guard (lock);
        // The predicate covers a release that came before the wait as well as spurious wake-ups.
        changed.wait_for (guard, std::chrono::seconds (30), [this] { return released; });
        writeReturned = true;
    }

    void release()
    {
        {
            // Setting the flag under the lock keeps it from changing between the waiter's check
            // and its sleep, where the notification would be lost.
            const std::lock_guard<std::mutex> guard (lock);
            released = true;
        }

        changed.notify_all();
    }
};

/** Lets the disk answer when the test ends, on every path, so that no writer stays stalled. */
struct StalledUntilTheEnd
{
    std::shared_ptr<StalledDisk> disk = std::make_shared<StalledDisk>();
    ~StalledUntilTheEnd() { disk->release(); }
};

constexpr int blocksBeforeTheStall = 5;

/** An engine that has captured five blocks of 4800 samples, its writer stalled in its first write. */
std::unique_ptr<qv::CaptureEngine> captureStalledOn (const std::shared_ptr<StalledDisk>& disk)
{
    auto engine = std::make_unique<qv::CaptureEngine>();
    // Set before arm, so that it is in place for the writer's first write. The copy of the pointer
    // keeps the disk alive as long as the hook is.
    engine->beforeEachWrite = [disk] { disk->write(); };
    engine->prepare (48000.0, 4800);
    engine->arm();

    juce::AudioBuffer<float> buffer (1, 4800);
    qvtest::fillSine (buffer, 0.5f, 48000.0, 0);

    for (int i = 0; i < blocksBeforeTheStall; ++i)
        engine->pushBlock (buffer, true);

    // A timeout is not reported here; the fixture's SetUp checks that the write has really begun.
    qvtest::spinUntil ([&disk] { return disk->writing.load(); });
    return engine;
}

// Looks at the process's threads by name, so it also sees a writer whose engine no longer exists.
bool noWriterRuns() { return qvtest::countThreadsNamed ("QV Capture Writer") == 0; }

/** A capture whose writer is stalled in its first write. */
class CaptureOnAStalledDisk : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE (stalled.disk->writing.load()); }

    qvtest::TempHome home;
    StalledUntilTheEnd stalled;
    // Needs the disk, so it stays below stalled. As a later member it is also destroyed before it,
    // so an engine still there at the end goes while the disk may yet be stalled.
    std::unique_ptr<qv::CaptureEngine> engine = captureStalledOn (stalled.disk);
    // Remembered at the start, because a cancelled or destroyed engine can no longer tell the
    // path.
    const juce::File file = engine->getFile();
};
} // namespace

TEST_F (CaptureOnAStalledDisk, TeardownLeavesTheWriteWithinTheBoundAndTheFileEndsWhole)
{
    // One wait of the bound is allowed; the factor of two leaves room for a slow machine.
    EXPECT_LT (qvtest::millisecondsFor ([&] { engine.reset(); }), 2 * qv::BoundedWorker::departureWaitMs);
    EXPECT_FALSE (stalled.disk->writeReturned.load());

    // The disk answers: the writer, alone, ends its write and closes the file whole.
    stalled.disk->release();
    ASSERT_TRUE (qvtest::pumpUntil (noWriterRuns));
    EXPECT_TRUE (stalled.disk->writeReturned.load()) << "the writer thread was stopped inside its write";

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    // All 5 * 4800 = 24000 samples, though the engine was gone before the write ended. That is
    // only half a second: the two-second minimum does not delete a capture on teardown.
    EXPECT_EQ (reader->lengthInSamples, blocksBeforeTheStall * 4800);
}

TEST_F (CaptureOnAStalledDisk, ACancelLeavesTheWriteWithinTheBoundAndTheWriterDeletesTheFile)
{
    int reports = 0;
    engine->onFinished = [&reports] (juce::File, double, bool) { ++reports; };
    engine->onError = [&reports] (juce::String) { ++reports; };

    // The cancel returns with the engine idle and its file forgotten while the old write is still
    // held; the file itself is deleted only later, by the writer.
    EXPECT_LT (qvtest::millisecondsFor ([&] { engine->cancel(); }), 2 * qv::BoundedWorker::departureWaitMs);
    EXPECT_EQ (engine->getState(), qv::CaptureState::idle);
    EXPECT_EQ (engine->getFile(), juce::File());

    // While that writer still reads the ring, no capture may reset it.
    engine->arm();
    EXPECT_EQ (engine->getState(), qv::CaptureState::idle);

    // The disk answers: the writer, alone, deletes the cancelled capture.
    stalled.disk->release();
    // Waits for the thread to end as well as for the file to go, since arm is refused while the
    // old writer runs.
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return noWriterRuns() && !file.exists(); }));

    engine->arm();
    EXPECT_EQ (engine->getState(), qv::CaptureState::armed);
    engine->cancel();
    qvtest::pumpFor (100);
    // Covers the cancelled capture, the refused arm and the second cancel: none of them may
    // report.
    EXPECT_EQ (reports, 0);
}

TEST (CaptureEngine, TheProcessExitsCleanlyWhileAWriterItLetGoIsStalled)
{
    // This style runs the child as a fresh start of the test program instead of a bare fork, which
    // matters in a process that may already have threads. The child exits with 0 only if the write
    // had begun and was still held; std::exit does not destroy the local disk pointer, so nothing
    // releases it on the way.
    GTEST_FLAG_SET (death_test_style, "threadsafe");

    // A normal exit runs the static destructors and the leak check with the write still stalled.
    EXPECT_EXIT (
        {
            const auto disk = std::make_shared<StalledDisk>(); // never released: exit comes first

            {
                qvtest::TempHome home;
                captureStalledOn (disk).reset();
            }

            std::exit (disk->writing.load() && !disk->writeReturned.load() ? 0 : 1);
        },
        ::testing::ExitedWithCode (0), "");
}

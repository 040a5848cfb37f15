#include "core/PlaybackEngine.h"
#include "plugin/PluginProcessor.h"
#include "tests/core/AudioTestUtils.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <deque>
#include <functional>
#include <thread>
#include <vector>

namespace
{
using Engine = qv::PlaybackEngine;
const char* const name = "GeneralUser-GS.sf2";

juce::File touch (const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    file.replaceWithText ("sf2");
    return file;
}
} // namespace

TEST (SoundFontLookup, PrefersTheBundleItsSideAndTheSystemToTheWorkingFolders)
{
    enum Place
    {
        inBundle,
        besideBundle,
        system,
        inWork,
        fiveUp,
        sixUp,
        places
    };

    struct Case
    {
        std::initializer_list<Place> present;
        Place found; // inBundle also when nothing is found, so that the loader reports it missing
    };

    const Case cases[] = {
        {{}, inBundle},
        {{sixUp}, inBundle}, // six folders up is not searched
        {{fiveUp, sixUp}, fiveUp},
        {{inWork, fiveUp}, inWork},
        {{system, inWork, fiveUp}, system}, // a stray file in a host's folder never wins
        {{besideBundle, system, inWork}, besideBundle},
        {{inBundle, besideBundle, system, inWork}, inBundle},
    };

    for (const auto& c : cases)
    {
        qvtest::TempHome home;
        const auto root = home.tempDir().getChildFile ("tree");
        const auto bundle = root.getChildFile ("Corvane.vst3");
        const auto code = touch (bundle.getChildFile ("Contents/x86_64-linux/Corvane.so"));
        const auto work = root.getChildFile ("w1/w2/w3/w4/w5/w6/w7");
        work.createDirectory();

        const juce::File files[places] = {
            bundle.getChildFile ("Contents/Resources").getChildFile (name),
            root.getChildFile (name),
            root.getChildFile ("system/default-GM.sf2"),
            work.getChildFile ("resources").getChildFile (name),
            root.getChildFile ("w1/w2/resources").getChildFile (name),
            root.getChildFile ("w1/resources").getChildFile (name),
        };

        for (const auto place : c.present)
            touch (files[place]);

        EXPECT_EQ (Engine::findSoundFontFile (code, work, {files[system]}), files[c.found]) << "case " << (&c - cases);
    }
}

TEST (SoundFontLookup, LooksInsideEachKindOfBundle)
{
    qvtest::TempHome home;
    const auto root = home.tempDir().getChildFile ("tree");
    const auto work = root.getChildFile ("work");
    touch (work.getChildFile ("resources").getChildFile (name));

    // A folder of that name is not a SoundFont.
    const auto vst3 = root.getChildFile ("Corvane.vst3");
    vst3.getChildFile ("Contents/Resources").getChildFile (name).createDirectory();
    touch (root.getChildFile (name));
    EXPECT_EQ (Engine::findSoundFontFile (vst3.getChildFile ("Contents/x86_64-linux/Corvane.so"), work, {}),
               root.getChildFile (name));

    // An LV2 bundle holds its code directly; a standalone executable looks beside itself.
    const auto lv2 = root.getChildFile ("Corvane.lv2");
    touch (lv2.getChildFile ("Contents/Resources").getChildFile (name));
    EXPECT_EQ (Engine::findSoundFontFile (lv2.getChildFile ("Corvane.so"), work, {}),
               lv2.getChildFile ("Contents/Resources").getChildFile (name));

    const auto app = root.getChildFile ("bin/Corvane");
    touch (root.getChildFile ("bin").getChildFile (name));
    EXPECT_EQ (Engine::findSoundFontFile (app, work, {}), root.getChildFile ("bin").getChildFile (name));
}

TEST (SoundFontLookup, FallsBackToTheSystemGeneralMidiSoundFont)
{
    const auto found = Engine::defaultSoundFontFile();
    EXPECT_TRUE (found.existsAsFile()) << found.getFullPathName();
    EXPECT_TRUE (Engine::systemSoundFontFiles().contains (found) || found.getFileName() == name)
        << found.getFullPathName();
}

TEST (SoundFontLoading, ReportsAMissingOrBrokenSoundFontOnce)
{
    struct Case
    {
        const char* file;
        int bytes;
        const char* line;
    };
    const Case cases[] = {
        {"missing.sf2", -1, "audio: preview engine FAILED (soundfont missing)"},
        {"folder.sf2", -2, "audio: preview engine FAILED (soundfont missing)"},
        {"pipe.sf2", -3, "audio: preview engine FAILED (soundfont missing)"}, // nobody ever writes to it
        {"empty.sf2", 0, "audio: preview engine FAILED (soundfont corrupt, 0 bytes)"},
        {"truncated.sf2", 1000, "audio: preview engine FAILED (soundfont corrupt, 1000 bytes)"},
    };

    qvtest::TempHome home;
    juce::MemoryBlock real;
    ASSERT_TRUE (qvtest::smallSoundFont().loadFileAsData (real));

    for (const auto& c : cases)
    {
        const auto file = home.tempDir().getChildFile (c.file);

        if (c.bytes == -2)
            file.createDirectory();
        else if (c.bytes == -3)
            ASSERT_EQ (::mkfifo (file.getFullPathName().toRawUTF8(), 0600), 0);
        else if (c.bytes == 0)
            file.create();
        else if (c.bytes > 0)
            file.replaceWithData (real.getData(), (size_t) c.bytes);

        const auto before = home.countLogLines (c.line);
        Engine engine;
        engine.prepare (48000.0, 512);
        engine.startLoader (file);
        ASSERT_TRUE (qvtest::pumpUntil ([&] { return home.countLogLines (c.line) == before + 1; })) << c.file;

        // The loader runs once per engine, even after a failure.
        engine.startLoader (qvtest::smallSoundFont());
        qvtest::pumpFor (300);
        EXPECT_FALSE (engine.isReady()) << c.file;
        EXPECT_EQ (home.countLogLines ("audio: preview engine FAILED"), (int) (&c - cases) + 1);

        // Without a synthesizer nothing plays and the host's buffer is left alone.
        engine.setMidiFile (qvtest::writeMidiFile (home.tempDir().getChildFile ("a.mid"), {{0, 0, 60, 0.0, 1.0}}), 0,
                            false);
        engine.play();
        EXPECT_FALSE (engine.isPlaying());
        juce::AudioBuffer<float> buffer (2, 64);
        buffer.clear();
        engine.renderNextBlock (buffer);
        EXPECT_TRUE (buffer.hasBeenCleared());
    }
}

TEST (SoundFontLoading, ASuccessfulLoadLogsNothing)
{
    qvtest::TempHome home;
    Engine engine;
    engine.startLoader (qvtest::smallSoundFont());
    ASSERT_TRUE (qvtest::spinUntil ([&] { return engine.isReady(); }, 60000));
    EXPECT_EQ (home.countLogLines ("audio:"), 0);
}

namespace
{
/** The left channel of a note of that program, from a synthesizer whose voices are all stopped. */
std::vector<float> playNote (qv::SoundFontSynth& synth, int program)
{
    constexpr int frames = 4096;
    std::vector<float> left (frames), right (frames);
    synth.setChannelPreset (0, 0, program);
    synth.noteOn (0, 60, 0.8f);
    synth.render (left.data(), right.data(), frames);
    synth.allSoundsOff (0);
    return left;
}

float peakOf (const std::vector<float>& samples)
{
    float peak = 0.0f;

    for (const auto s : samples)
        peak = juce::jmax (peak, std::abs (s));

    return peak;
}

/** Zeroes the file's sample data in place and gives it back its modification time, so that a
    synthesizer that reads the file again plays silence while one given the samples already in
    memory still sounds. */
void silenceSamplesKeepingTheFileTime (const juce::File& soundFont)
{
    const auto modified = soundFont.getLastModificationTime();
    juce::MemoryBlock bytes;
    ASSERT_TRUE (soundFont.loadFileAsData (bytes));

    // The sample data is the first chunk of the "sdta" list: its size, then the samples.
    auto* const begin = static_cast<char*> (bytes.getData());
    auto* const end = begin + bytes.getSize();
    const juce::StringRef tag ("sdtasmpl");
    auto* const chunk = std::search (begin, end, tag.text.getAddress(), tag.text.getAddress() + 8);
    ASSERT_LE (chunk + 12, end);

    const auto length = juce::ByteOrder::littleEndianInt (chunk + 8);
    ASSERT_LE ((size_t) length, (size_t) (end - chunk - 12));
    std::fill_n (chunk + 12, length, 0);

    ASSERT_TRUE (soundFont.replaceWithData (bytes.getData(), bytes.getSize()));
    ASSERT_TRUE (soundFont.setLastModificationTime (modified));
}

/** A file of its own, whose samples no other test shares. */
juce::File copyOfTheSmallSoundFont (const qvtest::TempHome& home)
{
    const auto file = home.tempDir().getChildFile ("font.sf2");
    EXPECT_TRUE (qvtest::smallSoundFont().copyFileTo (file));
    return file;
}

/** The peak of a note from a synthesizer loaded now; -1 when the file doesn't load. */
float peakOfANewLoad (const juce::File& soundFont)
{
    const auto synth = qv::SoundFontSynth::load (soundFont, 48000.0);
    return synth != nullptr ? peakOf (playNote (*synth, 0)) : -1.0f;
}

/** A load of a pipe on a thread of its own, holding the process-wide load lock until the test
    ends it: reading a pipe waits for its other end. Ended and joined on every path. */
class LoadHeldOnAPipe
{
public:
    explicit LoadHeldOnAPipe (const juce::File& folder)
        : pipe (qvtest::makeFifo (folder.getChildFile ("pipe.sf2"))),
          loader (
              [this]
              {
                  loadedSomething = qv::SoundFontSynth::load (pipe, 48000.0) != nullptr;
                  ended = true;
              })
    {
    }

    ~LoadHeldOnAPipe() { end(); }

    /** True once the load has opened the pipe and waits reading it. */
    bool waitUntilReading()
    {
        return qvtest::pumpUntil ([this] { return openWriter(); }, 10000);
    }

    bool hasEnded() const { return ended.load(); }

    /** Closes every end of the pipe the load opens, so that the load fails; then joins it. */
    void end()
    {
        if (!loader.joinable())
            return;

        if (writer >= 0)
            ::close (writer);

        EXPECT_TRUE (qvtest::pumpUntil (
            [this]
            {
                if (openWriter())
                    ::close (writer);

                return ended.load();
            },
            30000));
        loader.join();
        EXPECT_FALSE (loadedSomething.load());
    }

private:
    bool openWriter() { return (writer = ::open (pipe.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK)) >= 0; }

    const juce::File pipe;
    int writer = -1;
    std::atomic<bool> ended{false}, loadedSomething{false};
    std::thread loader;
};
} // namespace

TEST (SoundFontSharing, SynthesizersOfOneFileShareItsSamplesUntilTheLastGoes)
{
    qvtest::TempHome home;
    const auto file = copyOfTheSmallSoundFont (home);

    auto first = qv::SoundFontSynth::load (file, 48000.0);
    ASSERT_NE (first, nullptr);
    silenceSamplesKeepingTheFileTime (file);

    // Loaded while the first lives: plays the samples already in memory, each its own instrument.
    auto second = qv::SoundFontSynth::load (file, 48000.0);
    ASSERT_NE (second, nullptr);
    const auto violin = playNote (*first, 40);
    const auto piano = playNote (*second, 0);
    EXPECT_GT (peakOf (violin), 0.01f);
    EXPECT_GT (peakOf (piano), 0.01f);
    EXPECT_NE (violin, piano);

    // The samples stay while anyone plays from them, whoever loaded them first.
    first.reset();
    EXPECT_GT (peakOf (playNote (*second, 40)), 0.01f);

    // Once the last goes they are released, and the next load reads the file again.
    second.reset();
    EXPECT_EQ (peakOfANewLoad (file), 0.0f);
}

namespace
{
/** What the whole process has read through read() and its kind so far, in bytes. */
juce::int64 bytesReadByTheProcess()
{
    for (const auto& line : juce::StringArray::fromLines (juce::File ("/proc/self/io").loadFileAsString()))
        if (line.startsWith ("rchar:"))
            return line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();

    return -1;
}
} // namespace

TEST (SoundFontSharing, SynthesizersLoadingAtOnceReadTheSamplesOnce)
{
    qvtest::TempHome home;
    const auto file = copyOfTheSmallSoundFont (home);

    // As instances of a session the host opens: all load the file at the same moment. FluidSynth
    // reads a file's samples outside its cache's lock, so loads that overlap would each read the
    // whole file and keep a copy of their own.
    constexpr int synths = 4;
    std::array<std::unique_ptr<qv::SoundFontSynth>, synths> loaded;
    const auto before = bytesReadByTheProcess();
    ASSERT_GE (before, 0);
    {
        std::atomic<int> waiting{synths};
        std::deque<qvtest::JoiningThread> threads;

        for (auto& synth : loaded)
            threads.emplace_back (
                [&] (const std::atomic<bool>&)
                {
                    --waiting;
                    qvtest::spinUntil ([&] { return waiting.load() == 0; });
                    synth = qv::SoundFontSynth::load (file, 48000.0);
                });
    }
    const auto read = bytesReadByTheProcess() - before;

    for (const auto& synth : loaded)
        EXPECT_NE (synth, nullptr);

    EXPECT_LT (read, file.getSize() * 3 / 2) << synths << " loads of " << file.getSize() << " bytes";
}

TEST (SoundFontSharing, SynthesizersPlayingAtOnceOnTheirOwnThreadsReleaseTheSamples)
{
    qvtest::TempHome home;
    const auto file = copyOfTheSmallSoundFont (home);

    // As plug-in instances in one host: each loads on its own thread, then plays there at once
    // with the others, notes starting and ending on several channels.
    constexpr int synths = 4;
    std::array<float, synths> peaks{};
    {
        std::vector<std::thread> threads;

        for (int i = 0; i < synths; ++i)
            threads.emplace_back (
                [&file, &peak = peaks[(size_t) i]]
                {
                    auto synth = qv::SoundFontSynth::load (file, 48000.0);

                    if (synth == nullptr)
                        return;

                    constexpr int frames = 64;
                    std::vector<float> left (frames), right (frames);

                    for (int channel = 0; channel < 8; ++channel)
                        synth->setChannelPreset (channel, 0, channel * 8);

                    for (int round = 0; round < 2000; ++round)
                    {
                        for (int channel = 0; channel < 8; ++channel)
                            synth->noteOn (channel, 48 + (round + channel) % 24, 0.8f);

                        synth->render (left.data(), right.data(), frames);
                        peak = juce::jmax (peak, peakOf (left));
                        synth->allSoundsOff (-1);
                        synth->render (left.data(), right.data(), frames);
                    }
                });

        for (auto& thread : threads)
            thread.join();
    }

    for (const auto peak : peaks)
        EXPECT_GT (peak, 0.01f);

    // Had a synthesizer kept its hold on the samples, the next load would be given them again.
    silenceSamplesKeepingTheFileTime (file);
    EXPECT_EQ (peakOfANewLoad (file), 0.0f);
}

TEST (SoundFontSharing, ASynthesizerGoesWithoutWaitingForALoadInProgress)
{
    qvtest::TempHome home;
    const auto file = copyOfTheSmallSoundFont (home);
    auto playing = qv::SoundFontSynth::load (file, 48000.0);
    ASSERT_NE (playing, nullptr);

    LoadHeldOnAPipe otherLoad (home.tempDir());
    EXPECT_TRUE (otherLoad.waitUntilReading());

    std::atomic<bool> deleted{false};
    std::thread deleter (
        [&]
        {
            playing.reset();
            deleted = true;
        });
    EXPECT_TRUE (qvtest::pumpUntil ([&] { return deleted.load(); }, 10000));
    EXPECT_FALSE (otherLoad.hasEnded());

    otherLoad.end();
    deleter.join();

    silenceSamplesKeepingTheFileTime (file);
    EXPECT_EQ (peakOfANewLoad (file), 0.0f);
}

TEST (SoundFontSharing, ItsOwnerGoesAtOnceWhileTheLoaderWaitsBehindAnotherLoad)
{
    struct Case
    {
        const char* name;
        std::function<std::shared_ptr<void> (const juce::File&)> startLoading;
    };

    const Case cases[] = {
        {"engine",
         [] (const juce::File& font)
         {
             auto engine = std::make_shared<qv::PlaybackEngine>();
             engine->prepare (48000.0, 512);
             engine->startLoader (font);
             return std::shared_ptr<void> (engine);
         }},
        {"processor",
         [] (const juce::File& font)
         {
             auto processor = std::make_shared<QuavrelProcessor>();
             processor->playback.prepare (48000.0, 512);
             processor->playback.startLoader (font);
             return std::shared_ptr<void> (processor);
         }},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        qvtest::TempHome home;
        qvtest::ScopedEnv hub ("QV_HUB_URL", juce::String ("http://127.0.0.1:1")); // refused at once
        const auto file = copyOfTheSmallSoundFont (home);

        // Another instance's load holds the process-wide lock.
        LoadHeldOnAPipe otherLoad (home.tempDir());
        ASSERT_TRUE (otherLoad.waitUntilReading());

        auto owner = c.startLoading (file);
        ASSERT_TRUE (qvtest::pumpUntil ([] { return qvtest::countThreadsNamed ("QV SoundFont Loader") == 1; }));

        // The load needs nothing of its owner, so a host removing the plug-in does not wait for it.
        EXPECT_LT (qvtest::millisecondsFor ([&] { owner.reset(); }), qv::BoundedWorker::departureWaitMs / 2);
        EXPECT_EQ (qvtest::countThreadsNamed ("QV SoundFont Loader"), 1);
        EXPECT_FALSE (otherLoad.hasEnded());

        // The loader let go loads once the lock is free, finds its engine gone and keeps nothing.
        otherLoad.end();
        EXPECT_TRUE (qvtest::pumpUntil ([] { return qvtest::countThreadsNamed ("QV SoundFont Loader") == 0; }));
    }
}

#include "core/PlaybackEngine.h"
#include "tests/core/AudioTestUtils.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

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
} // namespace

TEST (SoundFontSharing, SynthesizersOfOneFileShareItAndSoundAsIfEachHadItsOwn)
{
    qvtest::TempHome home;
    // The same bytes at another path are another file, read on their own: the references.
    const auto copy = home.tempDir().getChildFile ("copy.sf2");
    ASSERT_TRUE (qvtest::smallSoundFont().copyFileTo (copy));

    auto first = qv::SoundFontSynth::load (qvtest::smallSoundFont(), 48000.0);
    auto second = qv::SoundFontSynth::load (qvtest::smallSoundFont(), 48000.0);
    auto firstReference = qv::SoundFontSynth::load (copy, 48000.0);
    auto secondReference = qv::SoundFontSynth::load (copy, 48000.0);
    ASSERT_TRUE (first && second && firstReference && secondReference);

    EXPECT_TRUE (first->sharesSoundFontWith (*second));
    EXPECT_TRUE (firstReference->sharesSoundFontWith (*secondReference));
    EXPECT_FALSE (first->sharesSoundFontWith (*firstReference));

    // Each keeps its own instruments on the shared font.
    const auto violin = playNote (*first, 40);
    const auto piano = playNote (*second, 0);
    EXPECT_GT (peakOf (violin), 0.01f);
    EXPECT_NE (violin, piano);
    EXPECT_EQ (violin, playNote (*firstReference, 40));
    EXPECT_EQ (piano, playNote (*secondReference, 0));

    // The font stays while anyone plays from it, whoever loaded it first.
    first.reset();
    firstReference.reset();
    EXPECT_EQ (playNote (*second, 40), playNote (*secondReference, 40));
}

TEST (SoundFontSharing, AFileRewrittenAtTheSamePathIsReadAgain)
{
    qvtest::TempHome home;
    const auto file = home.tempDir().getChildFile ("font.sf2");
    ASSERT_TRUE (qvtest::smallSoundFont().copyFileTo (file));
    const auto before = qv::SoundFontSynth::load (file, 48000.0);

    juce::Thread::sleep (20);
    ASSERT_TRUE (qvtest::smallSoundFont().copyFileTo (file));
    const auto after = qv::SoundFontSynth::load (file, 48000.0);

    ASSERT_TRUE (before && after);
    EXPECT_FALSE (before->sharesSoundFontWith (*after));
}

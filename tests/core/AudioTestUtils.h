#pragma once

#include "plugin/PluginProcessor.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace qvtest
{
/** The small General MIDI SoundFont of the distribution: quick to load in every test. */
inline juce::File smallSoundFont() { return juce::File ("/usr/share/sounds/sf2/TimGM6mb.sf2"); }

/** A play head whose transport the test switches. With onlyOnChange it gives a position only in
    the block in which the transport changed, as LV2 hosts send time:Position: a block that does
    not ask for it (a bypassed one, say) loses it. The test starts each block with beginBlock. */
class TestPlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        if (!hasPosition.load() || (onlyOnChange.load() && !changedInThisBlock.load()))
            return {};

        PositionInfo info;
        info.setIsPlaying (playing.load());
        return info;
    }

    void beginBlock()
    {
        const auto now = (int) playing.load();
        changedInThisBlock = transportOfLastBlock.exchange (now) != now;
    }

    std::atomic<bool> playing{false};
    std::atomic<bool> hasPosition{true};
    std::atomic<bool> onlyOnChange{false};

private:
    std::atomic<int> transportOfLastBlock{-1};
    std::atomic<bool> changedInThisBlock{false};
};

/** Builds the processor as the given plug-in wrapper would. */
inline std::unique_ptr<QuavrelProcessor> makeProcessor (juce::AudioProcessor::WrapperType wrapper)
{
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = wrapper;
    juce::AudioProcessor::setTypeOfNextNewPlugin (wrapper);
    auto processor = std::make_unique<QuavrelProcessor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    return processor;
}

/** A 441 Hz sine continuing from firstSample: amplitude on the first channel, half of it on the
    others. Allocates nothing, so the audio-thread checks can use it. */
inline void fillSine (juce::AudioBuffer<float>& buffer, float amplitude, double sampleRate, juce::int64 firstSample)
{
    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        const auto v = amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * 441.0 *
                                                     (double) (firstSample + i) / sampleRate);

        for (int c = 0; c < buffer.getNumChannels(); ++c)
            buffer.setSample (c, i, c == 0 ? v : 0.5f * v);
    }
}

inline float peakOf (const juce::AudioBuffer<float>& buffer, int channel, int start, int count)
{
    return buffer.getMagnitude (channel, start, count);
}

/** Waits for a condition without running the message loop (so that posted messages stay queued). */
inline bool spinUntil (const std::function<bool()>& condition, int timeoutMs = 10000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);

    while (!condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return condition();

        std::this_thread::yield();
    }

    return true;
}

/** One MIDI note or program change for writeMidiFile, in seconds. */
struct MidiItem
{
    int track = 0;
    int channel = 0; // 0-based
    int note = 60;   // or the program of a program change
    double start = 0.0;
    double end = 0.0; // < 0 for a program change; == start for a zero-length note
    int velocity = 100;
    bool programChange = false;
};

/** Writes a standard MIDI file at 960 ticks per quarter. The tempo is 120 bpm, or the tempo map
    given as {seconds-at-120-bpm tick position, bpm} changes on the first track. */
inline juce::File writeMidiFile (const juce::File& file, const std::vector<MidiItem>& items,
                                 const std::vector<std::pair<double, double>>& tempoChangesAtTicksSeconds = {})
{
    constexpr double ticksPerSecondAt120 = 1920.0;
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (960);

    int numTracks = 1;

    for (const auto& item : items)
        numTracks = juce::jmax (numTracks, item.track + 1);

    std::vector<juce::MidiMessageSequence> tracks ((size_t) numTracks);

    auto tempoEvent = [] (double bpm, double ticks)
    {
        auto m = juce::MidiMessage::tempoMetaEvent (juce::roundToInt (60000000.0 / bpm));
        m.setTimeStamp (ticks);
        return m;
    };

    if (tempoChangesAtTicksSeconds.empty())
        tracks[0].addEvent (tempoEvent (120.0, 0.0));

    for (const auto& [atSeconds, bpm] : tempoChangesAtTicksSeconds)
        tracks[0].addEvent (tempoEvent (bpm, atSeconds * ticksPerSecondAt120));

    for (const auto& item : items)
    {
        auto& track = tracks[(size_t) item.track];

        if (item.programChange)
        {
            track.addEvent (juce::MidiMessage::programChange (item.channel + 1, item.note),
                            item.start * ticksPerSecondAt120);
            continue;
        }

        track.addEvent (juce::MidiMessage::noteOn (item.channel + 1, item.note, (juce::uint8) item.velocity),
                        item.start * ticksPerSecondAt120);
        track.addEvent (juce::MidiMessage::noteOff (item.channel + 1, item.note), item.end * ticksPerSecondAt120);
    }

    for (auto& track : tracks)
    {
        track.sort();
        track.updateMatchedPairs();
        midi.addTrack (track);
    }

    file.deleteFile();
    juce::FileOutputStream out (file);
    midi.writeTo (out);
    return file;
}

/** A mono FLAC file of noise (which hardly compresses, so the file is about 85 KB a second)
    whose STREAMINFO claims the given number of frames; 0 claims none, as a streamed file does. */
inline juce::File writeNoiseFlacClaiming (const juce::File& file, double seconds, juce::int64 claimedFrames)
{
    constexpr double rate = 44100.0;
    file.deleteFile();

    {
        juce::FlacAudioFormat flac;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            flac.createWriterFor (new juce::FileOutputStream (file), rate, 1, 16, {}, 0));

        if (writer == nullptr)
            return {};

        juce::Random random (11);
        juce::AudioBuffer<float> noise (1, 8192);

        for (juce::int64 done = 0, total = (juce::int64) (seconds * rate); done < total; done += noise.getNumSamples())
        {
            for (int i = 0; i < noise.getNumSamples(); ++i)
                noise.setSample (0, i, random.nextFloat() - 0.5f);

            writer->writeFromAudioSampleBuffer (noise, 0,
                                                (int) juce::jmin ((juce::int64) noise.getNumSamples(), total - done));
        }
    }

    // The total is 36 bits, from the middle of byte 21 to byte 25: after "fLaC", the block header,
    // 10 bytes of STREAMINFO, then 20 bits of rate, 3 of channels and 5 of bit depth.
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    auto* total = static_cast<juce::uint8*> (bytes.getData()) + 21;
    total[0] = (juce::uint8) ((total[0] & 0xf0) | ((claimedFrames >> 32) & 0x0f));

    for (int i = 1; i <= 4; ++i)
        total[i] = (juce::uint8) (claimedFrames >> (8 * (4 - i)));

    return file.replaceWithData (bytes.getData(), bytes.getSize()) ? file : juce::File();
}
} // namespace qvtest

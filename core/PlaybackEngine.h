#pragma once

#include "core/BoundedWorker.h"
#include "core/OwnOutputDevice.h"
#include "core/SoundFontSynth.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace qv
{
/** Plays a MIDI result through the General MIDI SoundFont.

    The message thread turns a file into an immutable, time-sorted Sequence and publishes it
    through an atomic pointer; the audio thread (the host's block callback in the standalone
    build, else a private output device of its own) renders it. Requests to the audio thread
    (reset, release, seek) are atomic values it takes at the start of its next block. */
class PlaybackEngine : private juce::AudioIODeviceCallback, private juce::Timer
{
public:
    struct Event
    {
        double time = 0.0;
        juce::uint8 type = 0;
        juce::uint8 data1 = 0;
        juce::uint8 velocity = 0;
        juce::uint8 channel = 0;
    };

    static constexpr juce::uint8 noteOnType = 0x90;
    static constexpr juce::uint8 noteOffType = 0x80;
    static constexpr juce::uint8 programChangeType = 0xC0;

    struct Sequence
    {
        std::vector<Event> events;
        double lengthSeconds = 0.0;
        int program = 0;
        bool drums = false;
        bool useFilePrograms = false;
        int generation = 0;

        /** Positions of the program changes in events, so that a seek applies those it skips
            without walking every event before its target. */
        std::vector<size_t> programChanges;
    };

    PlaybackEngine();
    ~PlaybackEngine() override;

    /** Called after play() when the private output device can't be opened, or does not open
        within BoundedWorker::departureWaitMs. */
    std::function<void()> onOutputUnavailable;

    /** The device type the private output opens instead of the system's; empty for the system's. */
    OwnOutputDevice::DeviceTypeFactory outputDeviceType;

    //==============================================================================
    /** General MIDI program (0-based) for a service app identifier; -1 keeps the file's own. */
    static int gmProgramFor (const juce::String& appName);

    /** Reads a standard MIDI file into a new sequence and publishes it, stopping and rewinding
        playback. A negative program without drums keeps the file's own program changes. */
    void setMidiFile (const juce::File& file, int program, bool drums);

    /** The latest published sequence, or null (message thread). */
    const Sequence* getSequence() const noexcept { return sequence.load(); }

    //==============================================================================
    /** The SoundFont in or beside the bundle that holds the code, else the system's General MIDI
        SoundFont, else one under the working folder or its five nearest parents. */
    static juce::File defaultSoundFontFile();

    /** The lookup of defaultSoundFontFile, with the running code and working folder given. */
    static juce::File findSoundFontFile (const juce::File& codeFile, const juce::File& workingFolder,
                                         const juce::Array<juce::File>& systemFallbacks);

    static juce::Array<juce::File> systemSoundFontFiles();

    /** Starts the one background load of this engine's SoundFont; later calls do nothing. */
    void startLoader (const juce::File& soundFont);

    bool isReady() const noexcept { return ready.load(); }

    //==============================================================================
    /** Host preparation (standalone build): output rate and largest block. */
    void prepare (double newSampleRate, int newBlockSize);

    void setOwnOutput (bool shouldUseOwnOutput);
    bool usesOwnOutput() const noexcept { return ownOutput.load(); }
    void closeOwnOutput();

    /** The private output device is open and renders the preview (message thread). */
    bool isOwnOutputOpen() const noexcept { return deviceOpen; }

    /** Plays at once; in own-output mode the device opens meanwhile, off this thread. */
    void play();
    void pause();
    void stop();
    void seek (double seconds);

    bool isPlaying() const noexcept { return playing.load(); }
    double positionSeconds() const noexcept;
    double lengthSeconds() const noexcept;
    double getSampleRate() const noexcept { return sampleRate.load(); }

    /** Audio thread: adds the next block of preview into the buffer. */
    void renderNextBlock (juce::AudioBuffer<float>& buffer) noexcept;

protected:
    /** The private output device's audio thread (own-output mode); open to a subclass so that a
        test can watch this thread. */
    void audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                           float* const* outputChannelData, int numOutputChannels, int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context) override;

private:
    struct LoaderHandover;

    /** The loader's work: it holds the engine only through the handover, which forgets the
        engine when it goes. */
    static void load (const std::shared_ptr<LoaderHandover>& handover, const juce::String& path);

    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceStopped() override;

    /** Follows the private device's open and the closes under way (message thread). */
    void timerCallback() override;

    void setOutputFormat (double newSampleRate, int newBlockSize);
    void publish (std::unique_ptr<Sequence> next);
    Sequence* adoptSequence() noexcept;
    void applyChannelSetup (SoundFontSynth& s, const Sequence& seq) noexcept;
    void dispatch (SoundFontSynth& s, const Sequence& seq, const Event& e) noexcept;
    juce::int64 sampleTime (const Event& e) const noexcept;

    juce::String loadedKey;
    int nextGeneration = 1;

    std::atomic<SoundFontSynth*> synth{nullptr};
    std::atomic<bool> ready{false};

    std::atomic<Sequence*> sequence{nullptr};
    std::atomic<Sequence*> sequenceInUse{nullptr};

    std::atomic<bool> playing{false};
    std::atomic<bool> resetRequested{false};
    std::atomic<bool> releaseRequested{false};
    std::atomic<juce::int64> seekRequest{-1};
    std::atomic<juce::int64> positionSamples{0};

    std::atomic<double> sampleRate{0.0};
    int blockSize = 1;
    std::vector<float> scratch;

    std::atomic<bool> loaderStarted{false};
    std::shared_ptr<LoaderHandover> handover;
    std::unique_ptr<BoundedWorker> loader;

    // Audio thread only.
    int appliedGeneration = 0;
    juce::int64 eventIndex = 0;

    std::atomic<bool> ownOutput{false};
    std::unique_ptr<OwnOutputDevice> output; // opening or open
    juce::uint32 outputOpenStartMs = 0;
    juce::uint32 outputCloseDueMs = 0; // a close after stop, unless play comes first; 0 for none
    bool deviceOpen = false;

    struct ClosingOutput
    {
        std::unique_ptr<OwnOutputDevice> device;
        juce::uint32 startMs = 0;
    };

    std::vector<ClosingOutput> closingOutputs;

    // Keeps the loader's hand-over of a finished synthesizer and a change of output rate from
    // crossing; never taken on an audio thread.
    std::mutex rateLock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlaybackEngine)
};
} // namespace qv

#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace qv
{
/** A General MIDI SoundFont synthesizer (FluidSynth underneath), reduced to what the preview needs.

    Built for the audio thread: no internal locking, no reverb or chorus, no worker threads and a
    fixed pool of voices, so that everything but load() and setSampleRate() may be called while
    rendering. The library itself is opened by the first load(), on the loader thread, so that a
    host loading the plug-in maps none of it; FluidSynth's own logging is switched off for the
    whole process then. */
class SoundFontSynth
{
public:
    static constexpr int maxVoices = 64;
    static constexpr int drumBank = 128;

    /** Prepares a synthesizer rendering stereo at the given rate (whole hertz; 44100 when not
        above 0) with that SoundFont 2 file. Synthesizers of the same file share its samples
        while any of them lives, so the file is read once for them. Gives null when the file
        can't be read as one. */
    static std::unique_ptr<SoundFontSynth> load (const juce::File& soundFont, double sampleRate);

    /** Hands the synthesizer to a thread of its own for release: letting go of a large SoundFont's
        samples takes tens of milliseconds, which the caller (a host removing the plug-in) is spared. */
    ~SoundFontSynth();

    /** Changes the output rate. Never call it while another thread renders. */
    void setSampleRate (double sampleRate);
    int getSampleRate() const noexcept { return outputRate; }

    bool hasPreset (int bank, int preset) const noexcept;

    /** Selects bank/preset on a channel. Outside the drum bank a preset missing from its bank
        falls back to the same number in bank 0; a missing drum kit leaves the channel as it was. */
    bool setChannelPreset (int channel, int bank, int preset) noexcept;

    void noteOn (int channel, int note, float velocity) noexcept;
    void noteOff (int channel, int note) noexcept;

    /** Every held voice enters its release phase, so notes fade out naturally. */
    void releaseAllVoices() noexcept;

    /** Voices of the channel stop at once. */
    void allSoundsOff (int channel) noexcept;

    bool isSounding() const noexcept;

    /** Overwrites left and right with the next numFrames frames of all voices. */
    void render (float* left, float* right, int numFrames) noexcept;

private:
    struct Handles;
    explicit SoundFontSynth (std::unique_ptr<Handles>);

    std::unique_ptr<Handles> handles;
    int outputRate = 44100;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SoundFontSynth)
};
} // namespace qv

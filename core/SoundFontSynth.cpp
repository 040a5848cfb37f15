#include "core/SoundFontSynth.h"

#include <fluidsynth.h>

#include <mutex>

namespace qv
{
namespace
{
void silenceFluidLogging()
{
    static std::once_flag once;
    std::call_once (once,
                    []
                    {
                        for (int level = 0; level < LAST_LOG_LEVEL; ++level)
                            fluid_set_log_function (level, nullptr, nullptr);
                    });
}

int wholeHertz (double sampleRate)
{
    const auto rate = (int) sampleRate;
    return rate > 0 ? rate : 44100;
}
} // namespace

struct SoundFontSynth::Handles
{
    ~Handles()
    {
        if (synth != nullptr)
            delete_fluid_synth (synth);

        if (settings != nullptr)
            delete_fluid_settings (settings);
    }

    fluid_settings_t* settings = nullptr;
    fluid_synth_t* synth = nullptr;
    fluid_sfont_t* sfont = nullptr;
    int sfontId = -1;
};

std::unique_ptr<SoundFontSynth> SoundFontSynth::load (const juce::File& soundFont, double sampleRate)
{
    silenceFluidLogging();

    if (!soundFont.existsAsFile())
        return {};

    auto handles = std::make_unique<Handles>();
    handles->settings = new_fluid_settings();

    if (handles->settings == nullptr)
        return {};

    auto* s = handles->settings;
    // Everything is driven from one thread at a time (loader, then the audio thread), so the
    // API mutex, the effect units and FluidSynth's extra rendering threads are all off.
    fluid_settings_setint (s, "synth.threadsafe-api", 0);
    fluid_settings_setint (s, "synth.reverb.active", 0);
    fluid_settings_setint (s, "synth.chorus.active", 0);
    fluid_settings_setint (s, "synth.cpu-cores", 1);
    fluid_settings_setint (s, "synth.dynamic-sample-loading", 0);
    fluid_settings_setint (s, "synth.polyphony", maxVoices);
    fluid_settings_setnum (s, "synth.gain", 1.0);
    fluid_settings_setnum (s, "synth.sample-rate", (double) wholeHertz (sampleRate));

    handles->synth = new_fluid_synth (s);

    if (handles->synth == nullptr)
        return {};

    handles->sfontId = fluid_synth_sfload (handles->synth, soundFont.getFullPathName().toRawUTF8(), 0);

    if (handles->sfontId == FLUID_FAILED)
        return {};

    handles->sfont = fluid_synth_get_sfont_by_id (handles->synth, handles->sfontId);

    if (handles->sfont == nullptr)
        return {};

    std::unique_ptr<SoundFontSynth> result (new SoundFontSynth (std::move (handles)));
    result->outputRate = wholeHertz (sampleRate);
    return result;
}

SoundFontSynth::SoundFontSynth (std::unique_ptr<Handles> h) : handles (std::move (h)) {}

SoundFontSynth::~SoundFontSynth() = default;

void SoundFontSynth::setSampleRate (double sampleRate)
{
    const auto rate = wholeHertz (sampleRate);

    if (rate == outputRate)
        return;

    // Deprecated upstream because it is not meant for real-time use; it is only ever called
    // while nothing renders.
    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")
    fluid_synth_set_sample_rate (handles->synth, (float) rate);
    JUCE_END_IGNORE_WARNINGS_GCC_LIKE

    outputRate = rate;
}

bool SoundFontSynth::hasPreset (int bank, int preset) const noexcept
{
    return fluid_sfont_get_preset (handles->sfont, bank, preset) != nullptr;
}

bool SoundFontSynth::setChannelPreset (int channel, int bank, int preset) noexcept
{
    if (!hasPreset (bank, preset))
    {
        if (bank == drumBank || bank == 0 || !hasPreset (0, preset))
            return false;

        bank = 0;
    }

    return fluid_synth_program_select (handles->synth, channel, handles->sfontId, bank, preset) == FLUID_OK;
}

void SoundFontSynth::noteOn (int channel, int note, float velocity) noexcept
{
    const auto vel = juce::jlimit (1, 127, juce::roundToInt (velocity * 127.0f));
    fluid_synth_noteon (handles->synth, channel, note, vel);
}

void SoundFontSynth::noteOff (int channel, int note) noexcept { fluid_synth_noteoff (handles->synth, channel, note); }

void SoundFontSynth::releaseAllVoices() noexcept
{
    // No sustain pedal ever reaches the synthesizer, so "all notes off" releases every held voice.
    fluid_synth_all_notes_off (handles->synth, -1);
}

void SoundFontSynth::allSoundsOff (int channel) noexcept { fluid_synth_all_sounds_off (handles->synth, channel); }

bool SoundFontSynth::isSounding() const noexcept { return fluid_synth_get_active_voice_count (handles->synth) > 0; }

void SoundFontSynth::render (float* left, float* right, int numFrames) noexcept
{
    if (numFrames > 0)
        fluid_synth_write_float (handles->synth, numFrames, left, 0, 1, right, 0, 1);
}
} // namespace qv

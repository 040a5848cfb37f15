#include "core/SoundFontSynth.h"

#include "core/LibraryFunctions.h"

#include <fluidsynth.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace qv
{
namespace
{
/** The FluidSynth calls we make, resolved from the library when the first SoundFont loads:
    linked directly, it and everything it pulls in (SDL, PulseAudio, JACK, Wayland...) would be
    mapped into every host that merely scans the plug-in. */
JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")
struct FluidSynthApi
{
    decltype (&::fluid_set_log_function) setLogFunction;
    decltype (&::new_fluid_settings) newSettings;
    decltype (&::delete_fluid_settings) deleteSettings;
    decltype (&::fluid_settings_setint) settingsSetInt;
    decltype (&::fluid_settings_setnum) settingsSetNum;
    decltype (&::new_fluid_synth) newSynth;
    decltype (&::delete_fluid_synth) deleteSynth;
    decltype (&::fluid_synth_sfload) sfload;
    decltype (&::fluid_synth_get_sfont_by_id) getSfontById;
    decltype (&::fluid_synth_set_sample_rate) setSampleRate;
    decltype (&::fluid_sfont_get_preset) getPreset;
    decltype (&::fluid_synth_program_select) programSelect;
    decltype (&::fluid_synth_noteon) noteOn;
    decltype (&::fluid_synth_noteoff) noteOff;
    decltype (&::fluid_synth_all_notes_off) allNotesOff;
    decltype (&::fluid_synth_all_sounds_off) allSoundsOff;
    decltype (&::fluid_synth_get_active_voice_count) activeVoiceCount;
    decltype (&::fluid_synth_write_float) writeFloat;
};
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

fluid_settings_t* newSettings (const FluidSynthApi& api, int sampleRate)
{
    auto* s = api.newSettings();

    if (s == nullptr)
        return nullptr;

    // Everything is driven from one thread at a time (loader, then the audio thread), so the
    // API mutex, the effect units and FluidSynth's extra rendering threads are all off.
    api.settingsSetInt (s, "synth.threadsafe-api", 0);
    api.settingsSetInt (s, "synth.reverb.active", 0);
    api.settingsSetInt (s, "synth.chorus.active", 0);
    api.settingsSetInt (s, "synth.cpu-cores", 1);
    // The samples are read whole now, never later from a thread that renders. Every synthesizer
    // loads them the same way, which FluidSynth's cache needs to share them.
    api.settingsSetInt (s, "synth.dynamic-sample-loading", 0);
    api.settingsSetInt (s, "synth.polyphony", SoundFontSynth::maxVoices);
    api.settingsSetNum (s, "synth.gain", 1.0);
    api.settingsSetNum (s, "synth.sample-rate", (double) sampleRate);
    return s;
}

/** Opened once, on the first call (the SoundFont loader thread), and kept for the process's
    life; null when the library or one of its functions is missing. FluidSynth's own logging is
    switched off right away, because it would otherwise format and print text from the audio thread. */
const FluidSynthApi* fluidSynth()
{
    // Kept for the process's life, so that objects destroyed at exit can still call it.
    static const FluidSynthApi* const api = []() -> const FluidSynthApi*
    {
        LibraryFunctions library ("libfluidsynth.so.3");
        auto table = std::make_unique<FluidSynthApi>();

        library.resolve (table->setLogFunction, "fluid_set_log_function");
        library.resolve (table->newSettings, "new_fluid_settings");
        library.resolve (table->deleteSettings, "delete_fluid_settings");
        library.resolve (table->settingsSetInt, "fluid_settings_setint");
        library.resolve (table->settingsSetNum, "fluid_settings_setnum");
        library.resolve (table->newSynth, "new_fluid_synth");
        library.resolve (table->deleteSynth, "delete_fluid_synth");
        library.resolve (table->sfload, "fluid_synth_sfload");
        library.resolve (table->getSfontById, "fluid_synth_get_sfont_by_id");
        library.resolve (table->setSampleRate, "fluid_synth_set_sample_rate");
        library.resolve (table->getPreset, "fluid_sfont_get_preset");
        library.resolve (table->programSelect, "fluid_synth_program_select");
        library.resolve (table->noteOn, "fluid_synth_noteon");
        library.resolve (table->noteOff, "fluid_synth_noteoff");
        library.resolve (table->allNotesOff, "fluid_synth_all_notes_off");
        library.resolve (table->allSoundsOff, "fluid_synth_all_sounds_off");
        library.resolve (table->activeVoiceCount, "fluid_synth_get_active_voice_count");
        library.resolve (table->writeFloat, "fluid_synth_write_float");

        if (! library.isComplete())
            return nullptr;

        for (int level = 0; level < LAST_LOG_LEVEL; ++level)
            table->setLogFunction (level, nullptr, nullptr);

        // The first synthesizer of the process fills in FluidSynth's default modulators, and one
        // made meanwhile on another thread would copy them half-set. That first one is made here,
        // before any caller is given the library.
        if (auto* settings = newSettings (*table, 44100))
        {
            table->deleteSynth (table->newSynth (settings));
            table->deleteSettings (settings);
        }

        return table.release();
    }();

    return api;
}

int wholeHertz (double sampleRate)
{
    const auto rate = (int) sampleRate;
    return rate > 0 ? rate : 44100;
}

/** SoundFont loads and synthesizer deletions, one at a time in the whole process.

    FluidSynth shares the samples of one file among the synthesizers that load it, through a
    process-wide cache. That cache reads the file again for a load that overlaps another, and
    counts a load's use of an entry outside its own lock, so that a deletion at the same moment
    could free samples still in use.

    Deletions run on a thread of their own, never on the caller's: releasing a large SoundFont
    (unpinning and unmapping its samples) takes tens of milliseconds of the thread a host removes
    the plug-in on, and a load in progress would make the caller wait for it. A load first does
    the deletions asked before it, so that it never finds samples that were to be released. */
class OneFontChangeAtATime
{
public:
    template <typename Load> static auto load (Load&& loadFont)
    {
        auto& self = get();
        const std::lock_guard<std::mutex> guard (self.busy);
        self.deleteWaiting();
        return loadFont();
    }

    /** Queues the synthesizer for deletion, then its settings. */
    static void remove (const FluidSynthApi& api, fluid_synth_t* synth, fluid_settings_t* settings)
    {
        auto& self = get();
        {
            const std::lock_guard<std::mutex> guard (self.waitingLock);
            self.waiting.push_back ({&api, synth, settings});

            if (!self.deleterStarted)
            {
                // The thread runs for the rest of the process, so our code must stay mapped.
                keepThisModuleLoaded();
                std::thread ([&self] { self.deleteForever(); }).detach();
                self.deleterStarted = true;
            }
        }

        self.waitingChanged.notify_one();
    }

private:
    struct Removal
    {
        const FluidSynthApi* api;
        fluid_synth_t* synth;
        fluid_settings_t* settings;
    };

    static OneFontChangeAtATime& get()
    {
        // Kept for the process's life: plug-in instances may be deleted after static destructors
        // ran, and the deleting thread never ends.
        static auto* const instance = new OneFontChangeAtATime();
        return *instance;
    }

    void deleteForever()
    {
        for (;;)
        {
            {
                std::unique_lock<std::mutex> lock (waitingLock);
                waitingChanged.wait (lock, [this] { return !waiting.empty(); });
            }

            const std::lock_guard<std::mutex> guard (busy);
            deleteWaiting();
        }
    }

    /** With busy held. */
    void deleteWaiting()
    {
        std::vector<Removal> removals;
        {
            const std::lock_guard<std::mutex> guard (waitingLock);
            removals.swap (waiting);
        }

        for (const auto& r : removals)
        {
            r.api->deleteSynth (r.synth);
            r.api->deleteSettings (r.settings);
        }
    }

    std::mutex busy;
    std::mutex waitingLock;
    std::condition_variable waitingChanged;
    std::vector<Removal> waiting;
    bool deleterStarted = false; // guarded by waitingLock
};
} // namespace

struct SoundFontSynth::Handles
{
    explicit Handles (const FluidSynthApi& a) : api (a) {}

    ~Handles()
    {
        if (synth != nullptr)
            OneFontChangeAtATime::remove (api, synth, settings);
        else if (settings != nullptr)
            api.deleteSettings (settings);
    }

    const FluidSynthApi& api;
    fluid_settings_t* settings = nullptr;
    fluid_synth_t* synth = nullptr;
    fluid_sfont_t* sfont = nullptr;
    int sfontId = FLUID_FAILED;
};

std::unique_ptr<SoundFontSynth> SoundFontSynth::load (const juce::File& soundFont, double sampleRate)
{
    if (!soundFont.existsAsFile())
        return {};

    const auto* api = fluidSynth();

    if (api == nullptr)
        return {};

    auto handles = std::make_unique<Handles> (*api);
    handles->settings = newSettings (*api, wholeHertz (sampleRate));

    if (handles->settings == nullptr)
        return {};

    handles->synth = api->newSynth (handles->settings);

    if (handles->synth == nullptr)
        return {};

    // Each synthesizer holds a font of its own, so that the use counts FluidSynth keeps on its
    // presets and samples, unlocked, are only ever changed by that synthesizer's thread.
    const auto path = soundFont.getFullPathName();
    handles->sfontId = OneFontChangeAtATime::load ([&] { return api->sfload (handles->synth, path.toRawUTF8(), 0); });

    if (handles->sfontId == FLUID_FAILED ||
        (handles->sfont = api->getSfontById (handles->synth, handles->sfontId)) == nullptr)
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
    handles->api.setSampleRate (handles->synth, (float) rate);

    outputRate = rate;
}

bool SoundFontSynth::hasPreset (int bank, int preset) const noexcept
{
    return handles->api.getPreset (handles->sfont, bank, preset) != nullptr;
}

bool SoundFontSynth::setChannelPreset (int channel, int bank, int preset) noexcept
{
    if (!hasPreset (bank, preset))
    {
        if (bank == drumBank || bank == 0 || !hasPreset (0, preset))
            return false;

        bank = 0;
    }

    return handles->api.programSelect (handles->synth, channel, handles->sfontId, bank, preset) == FLUID_OK;
}

void SoundFontSynth::noteOn (int channel, int note, float velocity) noexcept
{
    const auto vel = juce::jlimit (1, 127, juce::roundToInt (velocity * 127.0f));
    handles->api.noteOn (handles->synth, channel, note, vel);
}

void SoundFontSynth::noteOff (int channel, int note) noexcept { handles->api.noteOff (handles->synth, channel, note); }

void SoundFontSynth::releaseAllVoices() noexcept
{
    // No sustain pedal ever reaches the synthesizer, so "all notes off" releases every held voice.
    handles->api.allNotesOff (handles->synth, -1);
}

void SoundFontSynth::allSoundsOff (int channel) noexcept { handles->api.allSoundsOff (handles->synth, channel); }

bool SoundFontSynth::isSounding() const noexcept { return handles->api.activeVoiceCount (handles->synth) > 0; }

void SoundFontSynth::render (float* left, float* right, int numFrames) noexcept
{
    if (numFrames > 0)
        handles->api.writeFloat (handles->synth, numFrames, left, 0, 1, right, 0, 1);
}
} // namespace qv

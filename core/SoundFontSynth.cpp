#include "core/SoundFontSynth.h"

#include "core/LibraryFunctions.h"

#include <fluidsynth.h>

#include <sys/stat.h>

#include <map>
#include <mutex>
#include <optional>
#include <tuple>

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
    decltype (&::fluid_synth_add_sfont) addSfont;
    decltype (&::fluid_synth_remove_sfont) removeSfont;
    decltype (&::fluid_sfont_get_name) getSfontName;
    decltype (&::fluid_synth_set_sample_rate) setSampleRate;
    decltype (&::fluid_sfont_get_preset) getPreset;
    decltype (&::fluid_synth_program_select_by_sfont_name) programSelect;
    decltype (&::fluid_synth_noteon) noteOn;
    decltype (&::fluid_synth_noteoff) noteOff;
    decltype (&::fluid_synth_all_notes_off) allNotesOff;
    decltype (&::fluid_synth_all_sounds_off) allSoundsOff;
    decltype (&::fluid_synth_get_active_voice_count) activeVoiceCount;
    decltype (&::fluid_synth_write_float) writeFloat;
};
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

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
        library.resolve (table->addSfont, "fluid_synth_add_sfont");
        library.resolve (table->removeSfont, "fluid_synth_remove_sfont");
        library.resolve (table->getSfontName, "fluid_sfont_get_name");
        library.resolve (table->setSampleRate, "fluid_synth_set_sample_rate");
        library.resolve (table->getPreset, "fluid_sfont_get_preset");
        library.resolve (table->programSelect, "fluid_synth_program_select_by_sfont_name");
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

        return table.release();
    }();

    return api;
}

int wholeHertz (double sampleRate)
{
    const auto rate = (int) sampleRate;
    return rate > 0 ? rate : 44100;
}

/** A SoundFont read once for the whole process. A synthesizer of its own holds it and never
    renders; every engine's synthesizer borrows it, so that several plug-in instances in one host
    keep one copy of its samples. FluidSynth frees the fonts still listed in a synthesizer when
    that synthesizer goes: a borrower takes it off its list first, and the holder goes last.
    FluidSynth counts the uses of a font and of its samples without a lock, from each
    synthesizer's own thread; nothing reads those counts but the font's final free, which at worst
    keeps the font for the process's life. */
struct SharedSoundFont
{
    explicit SharedSoundFont (const FluidSynthApi& a) : api (a) {}

    ~SharedSoundFont()
    {
        if (holder != nullptr)
            api.deleteSynth (holder);

        if (settings != nullptr)
            api.deleteSettings (settings);
    }

    const FluidSynthApi& api;
    fluid_settings_t* settings = nullptr;
    fluid_synth_t* holder = nullptr;
    fluid_sfont_t* sfont = nullptr;

    JUCE_DECLARE_NON_COPYABLE (SharedSoundFont)
};

/** The file as it is on disk now: a file replaced or rewritten at the same path is another one. */
struct FileIdentity
{
    dev_t device;
    ino_t inode;
    off_t size;
    std::int64_t modifiedNs;

    auto tied() const { return std::tie (device, inode, size, modifiedNs); }
    bool operator<(const FileIdentity& other) const { return tied() < other.tied(); }
};

std::optional<FileIdentity> identityOf (const juce::File& file)
{
    struct stat info = {};

    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0 || !S_ISREG (info.st_mode))
        return {};

    return FileIdentity{info.st_dev, info.st_ino, info.st_size,
                        (std::int64_t) info.st_mtim.tv_sec * 1000000000 + info.st_mtim.tv_nsec};
}

/** The loaded SoundFont of that file, shared while anyone holds it; null when it can't be read.
    Loads run one at a time, so that instances starting together read the file once. */
std::shared_ptr<SharedSoundFont> sharedSoundFont (const FluidSynthApi& api, const juce::File& file)
{
    const auto identity = identityOf (file);

    if (!identity.has_value())
        return {};

    static std::mutex lock;
    static std::map<FileIdentity, std::weak_ptr<SharedSoundFont>> loaded;

    const std::lock_guard<std::mutex> guard (lock);

    for (auto it = loaded.begin(); it != loaded.end();)
        it = it->second.expired() ? loaded.erase (it) : std::next (it);

    if (auto existing = loaded[*identity].lock())
        return existing;

    auto font = std::make_shared<SharedSoundFont> (api);
    font->settings = api.newSettings();

    if (font->settings == nullptr)
        return {};

    // The samples are read whole now, never later from a thread that renders.
    api.settingsSetInt (font->settings, "synth.dynamic-sample-loading", 0);
    api.settingsSetInt (font->settings, "synth.polyphony", 1);
    api.settingsSetInt (font->settings, "synth.reverb.active", 0);
    api.settingsSetInt (font->settings, "synth.chorus.active", 0);
    font->holder = api.newSynth (font->settings);

    if (font->holder == nullptr)
        return {};

    const auto id = api.sfload (font->holder, file.getFullPathName().toRawUTF8(), 0);

    if (id == FLUID_FAILED || (font->sfont = api.getSfontById (font->holder, id)) == nullptr)
        return {};

    loaded[*identity] = font;
    return font;
}
} // namespace

struct SoundFontSynth::Handles
{
    explicit Handles (const FluidSynthApi& a) : api (a) {}

    ~Handles()
    {
        if (synth != nullptr)
        {
            if (fontAdded)
                api.removeSfont (synth, font->sfont);

            api.deleteSynth (synth);
        }

        if (settings != nullptr)
            api.deleteSettings (settings);
    }

    const FluidSynthApi& api;
    std::shared_ptr<SharedSoundFont> font; // released after the synthesizer, whose voices read it
    fluid_settings_t* settings = nullptr;
    fluid_synth_t* synth = nullptr;
    bool fontAdded = false;
    const char* fontName = nullptr;
};

std::unique_ptr<SoundFontSynth> SoundFontSynth::load (const juce::File& soundFont, double sampleRate)
{
    if (!soundFont.existsAsFile())
        return {};

    const auto* api = fluidSynth();

    if (api == nullptr)
        return {};

    auto handles = std::make_unique<Handles> (*api);
    handles->font = sharedSoundFont (*api, soundFont);

    if (handles->font == nullptr)
        return {};

    handles->settings = api->newSettings();

    if (handles->settings == nullptr)
        return {};

    auto* s = handles->settings;
    // Everything is driven from one thread at a time (loader, then the audio thread), so the
    // API mutex, the effect units and FluidSynth's extra rendering threads are all off.
    api->settingsSetInt (s, "synth.threadsafe-api", 0);
    api->settingsSetInt (s, "synth.reverb.active", 0);
    api->settingsSetInt (s, "synth.chorus.active", 0);
    api->settingsSetInt (s, "synth.cpu-cores", 1);
    api->settingsSetInt (s, "synth.dynamic-sample-loading", 0);
    api->settingsSetInt (s, "synth.polyphony", maxVoices);
    api->settingsSetNum (s, "synth.gain", 1.0);
    api->settingsSetNum (s, "synth.sample-rate", (double) wholeHertz (sampleRate));

    handles->synth = api->newSynth (s);

    if (handles->synth == nullptr)
        return {};

    if (api->addSfont (handles->synth, handles->font->sfont) == FLUID_FAILED)
        return {};

    handles->fontAdded = true;

    // Presets are chosen by the font's name: the id FluidSynth gives a font is kept in the font
    // itself, which every borrower shares.
    handles->fontName = api->getSfontName (handles->font->sfont);

    std::unique_ptr<SoundFontSynth> result (new SoundFontSynth (std::move (handles)));
    result->outputRate = wholeHertz (sampleRate);
    return result;
}

SoundFontSynth::SoundFontSynth (std::unique_ptr<Handles> h) : handles (std::move (h)) {}

SoundFontSynth::~SoundFontSynth() = default;

bool SoundFontSynth::sharesSoundFontWith (const SoundFontSynth& other) const noexcept
{
    return handles->font == other.handles->font;
}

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
    return handles->api.getPreset (handles->font->sfont, bank, preset) != nullptr;
}

bool SoundFontSynth::setChannelPreset (int channel, int bank, int preset) noexcept
{
    if (!hasPreset (bank, preset))
    {
        if (bank == drumBank || bank == 0 || !hasPreset (0, preset))
            return false;

        bank = 0;
    }

    return handles->api.programSelect (handles->synth, channel, handles->fontName, bank, preset) == FLUID_OK;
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

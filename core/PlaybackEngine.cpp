/*
 * Turns a MIDI file into a time-sorted list of events and renders it through a SoundFont
 * synthesizer into audio blocks. The message thread swaps each new Sequence in through an atomic
 * pointer; the next block adopts it, tells it from the last by its generation and walks its events
 * by sample position. A background loader delivers the synthesizer, and until then play does
 * nothing and rendering adds nothing. A block takes pending requests in the order reset, release,
 * seek. In own-output mode a timer follows the private device from its opening to its close.
 */
#include "core/PlaybackEngine.h"

#include "core/AudioFormats.h"
#include "core/Log.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <thread>

namespace qv
{
namespace
{
constexpr int numChannels = 16;
// Channels count from 0 here, so this is the one General MIDI calls channel 10.
constexpr int drumChannel = 9;
constexpr float outputGain = 0.8f;
constexpr double tailSeconds = 2.0;
// One day: at 48000 Hz that is 4147200000 samples, too many for a 32-bit int but far within the
// 64-bit positions.
constexpr double maxEventSeconds = 24.0 * 60.0 * 60.0;
constexpr int ownOutputCloseDelayMs = 150;
constexpr int outputWatchIntervalMs = 20;
const char* const soundFontName = "GeneralUser-GS.sf2";

// Orders events that share a time: a note's end goes before its next start, so a repeated note is
// not cut off, and a program change goes before the notes that need it.
int kindRank (juce::uint8 type)
{
    if (type == PlaybackEngine::noteOffType)
        return 0;

    return type == PlaybackEngine::programChangeType ? 1 : 2;
}

// The plug-in bundle (VST3 or LV2) that holds the code, else the executable itself.
juce::File bundleOf (const juce::File& codeFile)
{
    auto folder = codeFile.getParentDirectory();

    // The code can lie in Name.vst3/Contents/architecture/, so the third folder checked is the
    // bundle. The root is its own parent, which ends the walk early.
    for (int level = 0; level < 3 && folder != folder.getParentDirectory(); ++level)
    {
        if (folder.hasFileExtension (".vst3") || folder.hasFileExtension (".lv2"))
            return folder;

        folder = folder.getParentDirectory();
    }

    return codeFile;
}
} // namespace

// Owned jointly by the engine and the loader thread, so it lasts until both are done. Whoever uses
// or clears the engine pointer holds the lock.
struct PlaybackEngine::LoaderHandover
{
    std::mutex lock;
    PlaybackEngine* engine = nullptr; // until the engine goes
};

PlaybackEngine::PlaybackEngine() : handover (std::make_shared<LoaderHandover>()) { handover->engine = this; }

PlaybackEngine::~PlaybackEngine()
{
    // The devices share one wait and the loader none; each keeps what it holds to itself when let go.
    BoundedWorker::SharedDeparture departure;
    departure.start();

    closeOwnOutput();
    // Stopped after closeOwnOutput, which starts the timer again.
    stopTimer();
    // The devices go before the synthesizer and the sequence are deleted, because their callback
    // renders from both.
    closingOutputs.clear();

    // A load can wait on the other instances' loads or on a slow disk, and needs nothing of
    // ours: it is let go at once.
    loader.reset();

    {
        // Waits out a loader that is just handing over; a later one finds null, so no synthesizer
        // can arrive after the deletes below.
        const std::lock_guard<std::mutex> guard (handover->lock);
        handover->engine = nullptr;
    }

    delete synth.exchange (nullptr);
    delete sequence.exchange (nullptr);
}

//==============================================================================
int PlaybackEngine::gmProgramFor (const juce::String& appName)
{
    struct Row
    {
        const char* appName;
        int program;
    };

    static constexpr Row table[] = {
        {"pianozeph", 0}, {"guitarzeph", 25}, {"basszeph", 33},    {"violinzeph", 40}, {"saxzeph", 65},
        {"singzeph", 52}, {"flutezeph", 73},  {"trumpetzeph", 56}, {"organzeph", 19},  {"bandzeph", -1},
    };

    for (const auto& row : table)
        if (appName == row.appName)
            return row.program;

    // A name that is not in the table gets program 0, the piano, and not the file's own programs.
    return 0;
}

void PlaybackEngine::setMidiFile (const juce::File& file, int program, bool drums)
{
    // The instrument choice is part of the key, so the same file with another program is read
    // again, while an identical request leaves playback undisturbed.
    const auto key = file.getFullPathName() + "|" + juce::String (program) + "|" + (drums ? "d" : "m");

    if (key == loadedKey && sequence.load() != nullptr)
        return;

    juce::FileInputStream in (file);
    juce::MidiFile midi;

    if (!in.openedOk() || !midi.readFrom (in))
        return;

    // Applies the file's tempo map; the time stamps read below are seconds from here on.
    midi.convertTimestampTicksToSeconds();

    auto next = std::make_unique<Sequence>();
    // Program -1 without drums gives program 0 with useFilePrograms set; 25 without drums gives 25
    // for all the notes.
    next->program = juce::jmax (program, 0);
    next->drums = drums;
    next->useFilePrograms = program < 0 && !drums;

    for (int t = 0; t < midi.getNumTracks(); ++t)
    {
        for (const auto* holder : *midi.getTrack (t))
        {
            const auto& m = holder->message;
            // The low four bits of the status byte hold the channel: 0x99 gives 9.
            const auto channel = (juce::uint8) ((m.getRawData()[0]) & 0x0F);
            const auto time = m.getTimeStamp();

            // The audio thread turns times into sample positions; a file whose times are not
            // finite or lie beyond any real recording is unreadable.
            if (! (time >= 0.0 && time <= maxEventSeconds))
                return;

            // JUCE counts a note-on with velocity 0 as a note-off, so it goes to the next branch.
            if (m.isNoteOn())
                next->events.push_back ({time, noteOnType, (juce::uint8) m.getNoteNumber(), m.getVelocity(), channel});
            else if (m.isNoteOff())
                next->events.push_back ({time, noteOffType, (juce::uint8) m.getNoteNumber(), 0, channel});
            else if (m.isProgramChange() && next->useFilePrograms)
                next->events.push_back (
                    {time, programChangeType, (juce::uint8) m.getProgramChangeNumber(), 0, channel});
            else
                continue;

            // A program change after the last note does not lengthen the piece: a last note-off at
            // 10 s and a change at 12 s give 10 s.
            if (next->events.back().type != programChangeType)
                next->lengthSeconds = juce::jmax (next->lengthSeconds, time);
        }
    }

    loadedKey = key;

    if (next->events.empty())
        return;

    // Tracks were appended one after another, so their events must be merged by time. The stable
    // sort keeps file order for equal events, and both rendering and the binary search of a seek
    // rely on the result.
    std::stable_sort (next->events.begin(), next->events.end(),
                      [] (const Event& a, const Event& b)
                      {
                          if (a.time != b.time)
                              return a.time < b.time;

                          return kindRank (a.type) < kindRank (b.type);
                      });

    // Collected after the sort, since these are positions in the sorted list; they rise, as the
    // search in a seek needs.
    for (size_t i = 0; i < next->events.size(); ++i)
        if (next->events[i].type == programChangeType)
            next->programChanges.push_back (i);

    publish (std::move (next));
}

void PlaybackEngine::publish (std::unique_ptr<Sequence> next)
{
    // Cleared before the swap, so that the new sequence waits for a play of its own.
    playing = false;
    // Numbers start at 1 and appliedGeneration at 0, so the first sequence counts as new. An
    // address would not do, as a new sequence may reuse a freed one.
    next->generation = nextGeneration++;

    auto* old = sequence.exchange (next.release());

    // A seek still pending was meant for the old sequence; -1 stands for none.
    seekRequest = -1;
    resetRequested = true;
    positionSamples = 0;

    // The swap is done, so a block that starts now cannot settle on the old sequence; only one
    // already under way can hold it.
    if (old != nullptr)
    {
        // The audio thread marks the sequence it renders; it lets go within one block.
        while (sequenceInUse.load() == old)
            std::this_thread::yield();

        delete old;
    }
}

// Marks the sequence this block will use so that publish does not delete it under the audio
// thread. The result may be null.
PlaybackEngine::Sequence* PlaybackEngine::adoptSequence() noexcept
{
    for (;;)
    {
        auto* current = sequence.load();
        sequenceInUse.store (current);

        // A swap may have come between the read and the mark, and publish may have missed the
        // mark; only an unchanged pointer proves that it was in time. This needs the default,
        // sequentially consistent order.
        if (sequence.load() == current)
            return current;
    }
}

//==============================================================================
juce::Array<juce::File> PlaybackEngine::systemSoundFontFiles()
{
    return {juce::File ("/usr/share/sounds/sf2/default-GM.sf2"), juce::File ("/usr/share/sounds/sf2/FluidR3_GM.sf2"),
            juce::File ("/usr/share/sounds/sf2/TimGM6mb.sf2")};
}

juce::File PlaybackEngine::defaultSoundFontFile()
{
    return findSoundFontFile (juce::File::getSpecialLocation (juce::File::currentExecutableFile),
                              juce::File::getCurrentWorkingDirectory(), systemSoundFontFiles());
}

juce::File PlaybackEngine::findSoundFontFile (const juce::File& codeFile, const juce::File& workingFolder,
                                              const juce::Array<juce::File>& systemFallbacks)
{
    const auto bundle = bundleOf (codeFile);
    const auto inBundle = bundle.getChildFile ("Contents/Resources").getChildFile (soundFontName);

    // For a plain executable the bundle is the file itself, so the first path cannot exist and the
    // sibling in its folder is the one that counts.
    juce::Array<juce::File> candidates{inBundle, bundle.getSiblingFile (soundFontName)};

    // Inside a host the working folder is the host's and may be anywhere: a stray file there must
    // never win over ours or the distribution's, so it comes last (it serves a build run in place).
    candidates.addArray (systemFallbacks);

    auto folder = workingFolder;

    // Six folders: the working folder and five parents. At the root the parent is the root again,
    // which merely repeats a candidate.
    for (int level = 0; level <= 5; ++level)
    {
        candidates.add (folder.getChildFile ("resources").getChildFile (soundFontName));
        folder = folder.getParentDirectory();
    }

    for (const auto& candidate : candidates)
        if (candidate.existsAsFile())
            return candidate;

    // With nothing found, the path in the bundle is returned although no file is there; the loader
    // then reports it as missing.
    return inBundle;
}

void PlaybackEngine::startLoader (const juce::File& soundFont)
{
    // The exchange lets one caller through, even if two threads arrive together.
    if (loaderStarted.exchange (true))
        return;

    // The load holds only what it owns and can't be stopped: the engine going waits for none of it.
    loader = std::make_unique<BoundedWorker> (
        "QV SoundFont Loader", [handover = handover, path = soundFont.getFullPathName()] { load (handover, path); },
        BoundedWorker::Departure::none);
}

// Runs on the loader's thread. The locks are held at the start and at the hand-over but not during
// the slow file read, so the engine's destructor need not wait for the disk.
void PlaybackEngine::load (const std::shared_ptr<LoaderHandover>& handover, const juce::String& path)
{
    const juce::File file (path);
    double loadRate = 0.0;

    {
        const std::lock_guard<std::mutex> guard (handover->lock);

        if (handover->engine == nullptr)
            return;

        // The handover lock comes first and rateLock second, here and below; the opposite order
        // elsewhere could deadlock.
        const std::lock_guard<std::mutex> lock (handover->engine->rateLock);
        loadRate = handover->engine->sampleRate.load();
    }

    // Only a regular file: FluidSynth would wait on a pipe or a device for as long as nobody writes.
    const auto regular = isRegularFile (file);
    auto loaded = regular ? SoundFontSynth::load (file, loadRate) : nullptr;

    if (loaded == nullptr)
    {
        const bool missing = !regular;
        logMessage ("audio: preview engine FAILED" +
                    (missing ? juce::String (" (soundfont missing)")
                             : " (soundfont corrupt, " + juce::String (file.getSize()) + " bytes)"));
        return;
    }

    // Each channel gets an instrument before the hand-over, so the synthesizer is usable from its
    // first block.
    for (int channel = 0; channel < numChannels; ++channel)
        if (channel == drumChannel)
            loaded->setChannelPreset (channel, SoundFontSynth::drumBank, 0);
        else
            loaded->setChannelPreset (channel, 0, 0);

    const std::lock_guard<std::mutex> guard (handover->lock);

    // The engine went while the file was loading: the synthesizer goes with this thread.
    auto* engine = handover->engine;

    if (engine == nullptr)
        return;

    // A rate change either came before this lock and is read below, or comes after it and finds
    // the synthesizer stored.
    const std::lock_guard<std::mutex> lock (engine->rateLock);

    // The host may have changed the rate while the file was loading.
    if (engine->sampleRate.load() > 0.0)
        loaded->setSampleRate (engine->sampleRate.load());

    // The release store pairs with the acquire load in renderNextBlock, which thus sees the
    // synthesizer fully set up. Setting ready afterwards means that play passes only once it is
    // there.
    engine->synth.store (loaded.release(), std::memory_order_release);
    engine->ready = true;
}

//==============================================================================
void PlaybackEngine::setOutputFormat (double newSampleRate, int newBlockSize)
{
    const std::lock_guard<std::mutex> lock (rateLock);

    sampleRate = newSampleRate;
    blockSize = juce::jmax (newBlockSize, 1);
    // Holds left, then right: a block of 512 takes 1024 floats, with the right side from index
    // 512. Neither scratch nor blockSize is atomic, so no block may be rendering during this call.
    scratch.assign ((size_t) (2 * blockSize), 0.0f);

    // The synthesizer's rate is changed here, where nothing renders, never on the audio thread.
    if (auto* s = synth.load (std::memory_order_acquire); s != nullptr && newSampleRate > 0.0)
        s->setSampleRate (newSampleRate);
}

void PlaybackEngine::prepare (double newSampleRate, int newBlockSize)
{
    if (newSampleRate == sampleRate.load() && newBlockSize == blockSize && !scratch.empty())
        return;

    setOutputFormat (newSampleRate, newBlockSize);
}

// Read by the next play; a device already open stays as it is.
void PlaybackEngine::setOwnOutput (bool shouldUseOwnOutput) { ownOutput = shouldUseOwnOutput; }

void PlaybackEngine::closeOwnOutput()
{
    if (output == nullptr)
        return;

    // Its thread closes it, however long that takes; a close that takes longer than the bound is
    // let go (timerCallback), so that the engine never waits for it when it goes.
    output->close();
    // The move leaves output null, so a play can open a new device while this one is still
    // closing.
    closingOutputs.push_back ({std::move (output), juce::Time::getMillisecondCounter()});
    deviceOpen = false;
    outputCloseDueMs = 0;
    startTimer (outputWatchIntervalMs);
}

void PlaybackEngine::play()
{
    if (!ready.load() || sequence.load() == nullptr)
        return;

    // Cancels the close a recent stop asked for, so the open device is used again.
    outputCloseDueMs = 0;

    if (ownOutput.load() && output == nullptr)
    {
        output = std::make_unique<OwnOutputDevice> (outputDeviceType);
        outputOpenStartMs = juce::Time::getMillisecondCounter();
        startTimer (outputWatchIntervalMs);
    }

    // Set without waiting for the device: the position moves only when blocks are rendered, so the
    // beginning is not lost.
    playing = true;
}

void PlaybackEngine::timerCallback()
{
    const auto now = juce::Time::getMillisecondCounter();

    for (auto it = closingOutputs.begin(); it != closingOutputs.end();)
    {
        if (it->device->hasFinished())
        {
            it = closingOutputs.erase (it);
        }
        else if (now - it->startMs >= (juce::uint32) BoundedWorker::departureWaitMs)
        {
            it->device->letGo();
            it = closingOutputs.erase (it);
        }
        else
        {
            ++it;
        }
    }

    if (output != nullptr && !deviceOpen)
    {
        const auto state = output->getState();

        if (state == OwnOutputDevice::State::open)
        {
            // The format comes before the attach, so scratch has its size when the device's
            // callback first renders.
            setOutputFormat (output->getSampleRate(), output->getBufferSize());
            output->attach (*this);
            deviceOpen = true;
        }
        else if (state == OwnOutputDevice::State::failed ||
                 now - outputOpenStartMs >= (juce::uint32) BoundedWorker::departureWaitMs)
        {
            if (state == OwnOutputDevice::State::failed)
            {
                closeOwnOutput(); // its thread is ending
            }
            else
            {
                // A busy sound card can keep the open waiting for good: its thread is let go.
                output->letGo();
                output.reset();
            }

            playing = false;
            outputCloseDueMs = 0;
            logMessage ("playback: own output device unavailable");

            // The state is settled by now: output is null and playing is false, so a callback that
            // calls play opens a new device, and the checks below read the fields afresh.
            if (onOutputUnavailable)
                onOutputUnavailable();
        }
    }

    // The signed difference survives the counter's wrap: with now at 0xFFFFFFF0 and the close due
    // at 5 it is -21, so 21 ms remain.
    if (outputCloseDueMs != 0 && (juce::int32) (now - outputCloseDueMs) >= 0)
    {
        outputCloseDueMs = 0;

        if (!playing.load())
            closeOwnOutput();
    }

    if ((output == nullptr || deviceOpen) && outputCloseDueMs == 0 && closingOutputs.empty())
        stopTimer();
}

void PlaybackEngine::pause()
{
    playing = false;
    // Notes are released, not cut, and fade out in the following blocks; the position stays for
    // the next play.
    releaseRequested = true;
}

void PlaybackEngine::stop()
{
    playing = false;
    resetRequested = true;
    positionSamples = 0;

    if (output != nullptr)
    {
        // The sum can wrap to 0, which would mean that no close is due, so it is kept at 1 or
        // more.
        outputCloseDueMs = juce::jmax ((juce::uint32) 1, juce::Time::getMillisecondCounter() + ownOutputCloseDelayMs);
        startTimer (outputWatchIntervalMs);
    }
}

void PlaybackEngine::seek (double seconds)
{
    const auto rate = sampleRate.load();

    if (rate <= 0.0)
        return;

    // With a length of 10 s at 48000 Hz, a seek to 12 s gives sample 480000 and one to -1 s gives
    // 0. Without a sequence the length, and so the target, is 0.
    const auto target = seconds < 0.0 ? 0.0 : juce::jmin (seconds, lengthSeconds());
    const auto samples = (juce::int64) (target * rate);

    // Shows the new position at once, even while no block is being rendered.
    positionSamples = samples;
    seekRequest = samples;
}

double PlaybackEngine::positionSeconds() const noexcept
{
    const auto rate = sampleRate.load();
    return rate > 0.0 ? (double) positionSamples.load() / rate : 0.0;
}

double PlaybackEngine::lengthSeconds() const noexcept
{
    // Reads the sequence without marking it, so this belongs on the thread that publishes, which
    // is also the one that deletes.
    const auto* seq = sequence.load();
    return seq != nullptr ? seq->lengthSeconds : 0.0;
}

//==============================================================================
juce::int64 PlaybackEngine::sampleTime (const Event& e) const noexcept
{
    // Rounds to the nearest sample: 15999.84 becomes 16000. Seek and playback both compare through
    // this method, so they agree on which side of a position an event lies.
    return (juce::int64) (e.time * sampleRate.load (std::memory_order_relaxed) + 0.5);
}

void PlaybackEngine::applyChannelSetup (SoundFontSynth& s, const Sequence& seq) noexcept
{
    if (seq.drums)
    {
        s.setChannelPreset (drumChannel, SoundFontSynth::drumBank, 0);
    }
    else if (seq.useFilePrograms)
    {
        for (int channel = 0; channel < numChannels; ++channel)
            if (channel == drumChannel)
                s.setChannelPreset (channel, SoundFontSynth::drumBank, 0);
            else
                s.setChannelPreset (channel, 0, 0);
    }
    else if (s.hasPreset (0, seq.program))
    {
        s.setChannelPreset (0, 0, seq.program);
    }
}

void PlaybackEngine::dispatch (SoundFontSynth& s, const Sequence& seq, const Event& e) noexcept
{
    // Without the file's programs its channels are folded into one: a note from channel 3 plays on
    // 0, or on 9 for drums.
    const int channel = seq.drums ? drumChannel : (seq.useFilePrograms ? (int) e.channel : 0);

    switch (e.type)
    {
        case noteOffType:
            s.noteOff (channel, e.data1);
            break;
        case programChangeType:
            // On the drum channel the bank stays the drum bank, so the program picks a kit.
            s.setChannelPreset (channel, channel == drumChannel ? SoundFontSynth::drumBank : 0, e.data1);
            break;
        case noteOnType:
            s.noteOn (channel, e.data1, (float) e.velocity / 127.0f);
            break;
        default:
            break;
    }
}

void PlaybackEngine::renderNextBlock (juce::AudioBuffer<float>& buffer) noexcept
{
    auto* s = synth.load (std::memory_order_acquire);

    // Leaves before any request is taken, so a reset or a seek stays pending until there is a
    // synthesizer.
    if (s == nullptr || scratch.empty())
        return;

    // From here on the sequence is marked as in use. A return before the mark is cleared at the
    // end would leave publish waiting.
    const auto* seq = adoptSequence();

    if (seq != nullptr && seq->generation != appliedGeneration)
    {
        appliedGeneration = seq->generation;
        eventIndex = 0;
        applyChannelSetup (*s, *seq);
    }

    // Comes before the seek, so that a seek made after a stop or a new file still lands at its
    // target.
    if (resetRequested.exchange (false))
    {
        for (int channel = 0; channel < numChannels; ++channel)
            s->allSoundsOff (channel);

        positionSamples = 0;
        eventIndex = 0;

        // Program changes played earlier must not outlive a rewind.
        if (seq != nullptr)
            applyChannelSetup (*s, *seq);
    }

    if (releaseRequested.exchange (false))
        s->releaseAllVoices();

    if (const auto target = seekRequest.exchange (-1); target >= 0)
    {
        for (int channel = 0; channel < numChannels; ++channel)
            s->allSoundsOff (channel);

        positionSamples = target;
        eventIndex = 0;

        if (seq != nullptr)
        {
            // Events at the target itself still play; everything before it is skipped, except the
            // program changes, which set up the instruments in force at the target.
            const auto& events = seq->events;
            // With a target of 96000 at 48000 Hz, an event at 1.9 s (91200) is skipped and one at
            // 2.0 s (96000) is the first to play.
            const auto first = std::partition_point (
                events.begin(), events.end(), [this, target] (const Event& e) { return sampleTime (e) < target; });

            eventIndex = (juce::int64) std::distance (events.begin(), first);
            // Back to the starting instruments first, for channels that have no change before the
            // target.
            applyChannelSetup (*s, *seq);

            // Only the last skipped change of each channel matters.
            const auto& changes = seq->programChanges;
            // With changes at 0, 5 and 9 and eventIndex 7 this points at 9, and the walk back
            // visits 5, then 0.
            auto skipped = std::lower_bound (changes.begin(), changes.end(), (size_t) eventIndex);
            juce::uint32 channelsSet = 0;

            while (skipped != changes.begin())
            {
                const auto& change = events[*--skipped];

                // Walking backwards, the first change met on a channel is the one in force.
                // Channels are 0 to 15, so one bit each fits.
                if ((channelsSet & (1u << change.channel)) == 0)
                {
                    channelsSet |= 1u << change.channel;
                    dispatch (*s, *seq, change);
                }
            }
        }
    }

    const bool active = seq != nullptr && playing.load();
    const int numSamples = buffer.getNumSamples();

    // Goes on after a pause while released notes still sound.
    if (numSamples > 0 && (active || s->isSounding()))
    {
        auto position = positionSamples.load();
        float* left = scratch.data();
        float* right = scratch.data() + blockSize;

        for (int offset = 0; offset < numSamples;)
        {
            // A buffer larger than scratch is done in pieces: 1200 samples with a blockSize of 512
            // give 512, 512 and 176.
            const int length = juce::jmin (blockSize, numSamples - offset);

            if (active)
            {
                const auto chunkEnd = position + length;
                const auto& events = seq->events;

                // Events due within the piece are sent before it is rendered, so they take effect
                // at its start: in a piece from 48000 to 48512, one due at 48300 sounds from
                // 48000.
                while (eventIndex < (juce::int64) events.size() && sampleTime (events[(size_t) eventIndex]) < chunkEnd)
                    dispatch (*s, *seq, events[(size_t) eventIndex++]);

                position = chunkEnd;
            }

            s->render (left, right, length);

            if (buffer.getNumChannels() > 0)
                buffer.addFrom (0, offset, left, length, outputGain);

            if (buffer.getNumChannels() > 1)
                buffer.addFrom (1, offset, right, length, outputGain);

            offset += length;
        }

        if (active)
        {
            // A piece of 10 s at 48000 Hz ends at sample 576000, which leaves 2 s for the last
            // notes to fade.
            const auto end = (juce::int64) ((seq->lengthSeconds + tailSeconds) * sampleRate.load());

            if (position >= end)
            {
                playing = false;
                positionSamples = 0;
                eventIndex = 0;

                // As after a stop: the next play starts with the instruments of the start.
                applyChannelSetup (*s, *seq);
            }
            else
            {
                // This may overwrite the position of a stop or seek made during the block; its
                // request is still pending and sets it again in the next one.
                positionSamples = position;
            }
        }
    }

    // Lets a waiting publish delete the old sequence, so nothing may use seq after this.
    sequenceInUse.store (nullptr);
}

//==============================================================================
void PlaybackEngine::audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputChannelData,
                                                       int numOutputChannels, int numSamples,
                                                       const juce::AudioIODeviceCallbackContext&)
{
    // Rendering adds to what is there, so the device's buffers must start silent.
    for (int channel = 0; channel < numOutputChannels; ++channel)
        if (outputChannelData[channel] != nullptr)
            juce::FloatVectorOperations::clear (outputChannelData[channel], numSamples);

    // Refers to the device's own memory, so rendering writes straight into it.
    juce::AudioBuffer<float> view (outputChannelData, numOutputChannels, numSamples);
    renderNextBlock (view);
}

void PlaybackEngine::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    // JUCE calls this before the device's blocks begin, when scratch can still be resized.
    setOutputFormat (device->getCurrentSampleRate(), device->getCurrentBufferSizeSamples());
}

void PlaybackEngine::audioDeviceStopped() {}
} // namespace qv

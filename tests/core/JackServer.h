#pragma once

#include "core/PlaybackEngine.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TestSupport.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <unistd.h>

namespace qvtest
{
/** A JACK server of this test process alone, on the dummy backend (no sound card needed). JACK
    clients of this process (JUCE's JACK device type) talk to it. */
class JackServer
{
public:
    explicit JackServer (const TempHome& home, int sampleRate = 48000, int period = 512)
        : name ("qvtest-" + juce::String ((int) ::getpid())), serverEnv ("JACK_DEFAULT_SERVER", name),
          log (home.tempDir().getChildFile ("jackd.log"))
    {
        started = jackd().existsAsFile() &&
                  process.start ({jackd().getFullPathName(), "--no-realtime", "--name", name, "-d", "dummy", "-r",
                                  juce::String (sampleRate), "-p", juce::String (period), "-C", "2", "-P", "2"},
                                 home.environment(), log);
    }

    ~JackServer() { process.stop(); }

    static juce::File jackd() { return juce::File ("/usr/bin/jackd"); }

    /** Opens a JACK device on a fresh manager, retrying while the server comes up. */
    std::unique_ptr<juce::AudioDeviceManager> openDevice (int inputs, int outputs, juce::String& error)
    {
        std::unique_ptr<juce::AudioDeviceManager> manager;
        error = "no JACK server";

        if (!started)
            return {};

        // A manager that found no server keeps its empty device list, so each try takes a new one.
        pumpUntil (
            [&]
            {
                manager = std::make_unique<juce::AudioDeviceManager>();
                manager->setCurrentAudioDeviceType ("JACK", true);
                error = manager->initialise (inputs, outputs, nullptr, false);
                return error.isEmpty() && manager->getCurrentAudioDevice() != nullptr;
            },
            20000);

        if (error.isNotEmpty() || manager->getCurrentAudioDevice() == nullptr)
        {
            error << "\n" << log.loadFileAsString();
            return {};
        }

        return manager;
    }

    /** Waits until a client can reach the server. */
    bool waitUntilRunning()
    {
        juce::String error;
        return openDevice (0, 2, error) != nullptr;
    }

    bool started = false;

private:
    juce::String name;
    ScopedEnv serverEnv;
    juce::File log;
    ChildProcess process;
};

/** Plays on the engine's private device and waits until the device renders. On a busy machine a
    JACK client's open can take longer than the engine waits for a device: then play is pressed
    again, as the user would after "No audio output". */
inline bool playOnOwnOutput (qv::PlaybackEngine& engine)
{
    return pumpUntil (
        [&engine]
        {
            if (!engine.isPlaying())
                engine.play();

            return engine.isOwnOutputOpen();
        });
}
} // namespace qvtest

#pragma once

#include "core/BoundedWorker.h"
#include "core/CaptureEngine.h"
#include "core/ConversionOptions.h"
#include "core/PendingInputStore.h"
#include "core/PlaybackEngine.h"
#include "service/ApiClient.h"
#include "service/AuthManager.h"
#include "service/KeychainStore.h"
#include "service/TranscriptionSession.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>

/** The plug-in's audio processor and the composition root: it owns every engine and service
    object and keeps what must outlive the editor. */
class QuavrelProcessor : public juce::AudioProcessor, private juce::AsyncUpdater
{
public:
    QuavrelProcessor();
    ~QuavrelProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    /** Passes the audio through and keeps following the transport: hosts that send the position
        only when it changes may send the one that matters while the plug-in is bypassed. */
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlockBypassed;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    /** Decides where the preview is heard and writes the start-up log line once. */
    void resolveOwnOutputMode();

    /** The start-up log line of this processor (without the time stamp). */
    juce::String startupLine() const;

    /** True when this block counts as the host playing: the last position the play head gave
        says so (a block without one keeps it); without a play head, and always in the standalone
        application (whose play head never plays). Audio thread. */
    bool isHostPlaying();

    /** Asks the service for the supported and newest versions, unless a check is in flight or
        a successful answer is stored; the answer is stored whatever it is. */
    void startVersionCheck();

    bool versionCheckInFlight = false;
    std::optional<qv::AppVersionResult> appVersion;
    std::function<void()> onAppVersion;
    bool updateBannerDismissed = false;

    /** The options the window shows and the host saves with its session. Hosts may save and
        restore the state on a thread of their own while the window changes the options, so they
        are reached only through these, under a lock that the audio thread never takes. */
    qv::ConversionOptions getOptions() const;
    void setOptions (const qv::ConversionOptions& newOptions);
    void setInputMode (qv::InputMode mode);

    /** Changes the options in one step, so that a restore by the host cannot fall between
        reading them and writing them back. The change runs under the lock: keep it short. */
    void updateOptions (const std::function<void (qv::ConversionOptions&)>& change);

    double hostSampleRate = 0.0;
    int hostBlockSize = 0;

    /** The one place where a change of the signed-in account meets the run, whatever its road
        (e-mail or browser sign-in, a token restored or read again, a forced sign-out, Log out),
        with or without a window. Another account, or an unknown one: the previous account's
        run, result, title and input go. The same account: its paid run ended by an expiry is
        followed, or else its run's input comes back, and a paid run kept on disk is taken up.
        A forced sign-out leaves a paid run for its account; Log out ends the run. */
    void applyAccountChange (const qv::AccountChange& change);

    /** Gives the input of the session's run back to the pending input; false when it is gone. */
    bool restoreRunInput();

    /** Told after every change of account has been applied (the window, while one is open). */
    std::function<void (const qv::AccountChange&)> onAccountChanged;

    /** The last sign-in gave the run's input back; the window takes it up and clears this. */
    bool runInputResumed = false;

    /** What the capture engine reported while no window was open, for the next window to take
        as it would have taken it then. */
    struct HeldCapture
    {
        juce::File file;
        bool hadOverruns = false;
        juce::String message;
    };

    HeldCapture heldCapture;

    /** Points the capture engine's reports at heldCapture: a window that goes gives them back. */
    void holdCaptureReports();

    /** Deletes, soon, the captures that neither the loaded input, the run nor a capture under way
        still needs; soon, so that a run given up and handed back in one go keeps its file. */
    void releaseUnusedCaptures();

private:
    void handleAsyncUpdate() override;

    static BusesProperties stereoInOut();

    // Declared before the engines and services, so that it outlives them: their workers share one
    // short wait when the processor goes.
    qv::BoundedWorker::SharedDeparture departure;

    int versionCheckGeneration = 0; // the latest check asked; earlier checks' answers are stale
    std::atomic<bool> startupLogged { false };
    bool transportPlaying = false; // the last transport state the play head gave; audio thread
    std::mutex outputModeLock;
    mutable std::mutex optionsLock;
    qv::ConversionOptions options; // guarded by optionsLock

public:
    qv::ApiClient api;
    qv::KeychainStore keychain { QV_KEYCHAIN_SERVICE };
    qv::AuthManager auth { api, keychain };
    qv::TranscriptionSession session { api };
    qv::CaptureEngine capture;
    qv::PlaybackEngine playback;
    qv::PendingInputStore pendingInput;
    juce::String accountEmail;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuavrelProcessor)
};

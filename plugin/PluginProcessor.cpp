#include "plugin/PluginProcessor.h"

#include "core/AppConfig.h"
#include "core/CaptureFolder.h"
#include "core/Instruments.h"
#include "core/Log.h"
#include "core/SystemInfo.h"
#include "core/Utf8Text.h"
#include "editor/QuavrelEditor.h"

juce::AudioProcessor::BusesProperties QuavrelProcessor::stereoInOut()
{
    return BusesProperties()
        .withInput ("Input", juce::AudioChannelSet::stereo(), true)
        .withOutput ("Output", juce::AudioChannelSet::stereo(), true);
}

QuavrelProcessor::QuavrelProcessor()
    : juce::AudioProcessor (stereoInOut()),
      api (qv::AppConfig::load().hubUrl)
{
    // Captures of instances that ended without clearing them, a crash or a kill.
    qv::CaptureFolder::removeLeftovers();
    holdCaptureReports();

    const auto slug = qv::AppConfig::load().lastInstrumentSlug;

    for (const auto& row : qv::kInstruments)
    {
        if (slug == row.slug)
        {
            options.appName = row.appName;
            break;
        }
    }

    auth.onAccountChanged = [this] (const qv::AccountChange& change) { applyAccountChange (change); };
}

void QuavrelProcessor::applyAccountChange (const qv::AccountChange& change)
{
    if (change.keepsAccount())
        return;

    auto& run = session;
    accountEmail = {};

    if (!change.signedIn)
    {
        // The window that signs out cuts the requests itself, knowing why it signs out.
        if (change.forced)
            run.holdForExpiry();
        else
            run.endForAccountChange();
    }
    else
    {
        // The previous account's answers still on their way belong to nobody now.
        const auto versionCheckWasOpen = versionCheckInFlight;
        api.cancelAll();

        if (versionCheckWasOpen && versionCheckInFlight)
        {
            versionCheckInFlight = false;
            startVersionCheck();
        }

        const auto sameAccount = change.account.isNotEmpty() && run.runAccountId == change.account;

        if (sameAccount && run.canFollowAfterExpiry())
        {
            run.followAfterExpiry();
        }
        else if (run.state == qv::TranscriptionSession::failed && run.endedByExpiry)
        {
            // A run that cost nothing, or another account's, gives way to the input it was run
            // from, which is this computer's, ready to run again. A paid one stays on disk for its
            // own account.
            if (!pendingInput.hasPending)
                runInputResumed = restoreRunInput();

            run.endForAccountChange();
        }
        else if (!sameAccount && (run.state != qv::TranscriptionSession::idle || run.title.isNotEmpty()))
        {
            run.endForAccountChange();
        }

        if (run.state == qv::TranscriptionSession::idle)
            run.followRecordedRun (change.account);
    }

    if (onAccountChanged)
        onAccountChanged (change);
}

bool QuavrelProcessor::restoreRunInput()
{
    const auto audio = session.audioFile;

    if (audio == juce::File() && session.youtubeUrl.isNotEmpty())
    {
        setInputMode (qv::InputMode::youtube);
        pendingInput.setYoutube (session.youtubeUrl, session.title, juce::roundToInt (session.durationSeconds));
        return true;
    }

    if (audio.getFullPathName().isNotEmpty() && audio.existsAsFile())
    {
        // A retried track capture becomes a plain file: the run, not the store, made it.
        pendingInput.set (audio, session.title.isNotEmpty() ? session.title : audio.getFileNameWithoutExtension(),
                          qv::PendingInput::Source::droppedFile);
        return true;
    }

    return false;
}

qv::ConversionOptions QuavrelProcessor::getOptions() const
{
    const std::lock_guard<std::mutex> guard (optionsLock);
    return options;
}

void QuavrelProcessor::setOptions (const qv::ConversionOptions& newOptions)
{
    auto copy = newOptions; // the strings are copied outside the lock, and the old ones freed there too
    {
        const std::lock_guard<std::mutex> guard (optionsLock);
        std::swap (options, copy);
    }
}

void QuavrelProcessor::setInputMode (qv::InputMode mode)
{
    const std::lock_guard<std::mutex> guard (optionsLock);
    options.inputMode = mode;
}

void QuavrelProcessor::updateOptions (const std::function<void (qv::ConversionOptions&)>& change)
{
    const std::lock_guard<std::mutex> guard (optionsLock);
    change (options);
}

QuavrelProcessor::~QuavrelProcessor()
{
    // The input and the run go with the processor: nothing needs its captures any more.
    cancelPendingUpdate();
    capture.deleteAllCaptures();
    departure.start();
}

void QuavrelProcessor::holdCaptureReports()
{
    capture.onFinished = [this] (juce::File file, double, bool hadOverruns)
    {
        heldCapture.file = file;
        heldCapture.hadOverruns = hadOverruns;
        releaseUnusedCaptures(); // an earlier held capture, if any
    };
    capture.onError = [this] (juce::String message) { heldCapture.message = message; };
}

void QuavrelProcessor::releaseUnusedCaptures() { triggerAsyncUpdate(); }

void QuavrelProcessor::handleAsyncUpdate()
{
    using State = qv::TranscriptionSession::State;

    juce::Array<juce::File> inUse{heldCapture.file};

    if (pendingInput.hasPending)
        inUse.add (pendingInput.pending.file);

    // A run may send its file again, and one that failed or waits at its preview goes on from it.
    if (session.state != State::idle && session.state != State::done)
        inUse.add (session.audioFile);

    capture.deleteCapturesExcept (inUse);
}

void QuavrelProcessor::startVersionCheck()
{
    if (versionCheckInFlight || (appVersion.has_value() && appVersion->ok))
        return;

    versionCheckInFlight = true;
    const auto check = ++versionCheckGeneration;

    // Safe to capture this: the client drops its answers once it is gone, and it goes first.
    // A check cut off by a cancel still answers (failed); when another check was asked in its
    // place meanwhile, that late answer must not end the newer one.
    api.fetchAppVersion ([this, check] (qv::AppVersionResult result)
    {
        if (check != versionCheckGeneration)
            return;

        versionCheckInFlight = false;
        appVersion = std::move (result);

        if (onAppVersion != nullptr)
            onAppVersion();
    });
}

const juce::String QuavrelProcessor::getName() const { return "Corvane Transcription Plugin"; }

void QuavrelProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    hostSampleRate = sampleRate;
    hostBlockSize = samplesPerBlock;

    capture.prepare (sampleRate, samplesPerBlock);
    resolveOwnOutputMode();

    // A private output device runs at its own rate.
    if (playback.usesOwnOutput())
        return;

    playback.prepare (sampleRate, samplesPerBlock);
    playback.startLoader (qv::PlaybackEngine::defaultSoundFontFile());
}

void QuavrelProcessor::releaseResources() {}

bool QuavrelProcessor::isHostPlaying()
{
    // The standalone wrapper's play head always reports a stopped transport; there the
    // "host" is the live input, which always plays.
    if (wrapperType == wrapperType_Standalone)
        return true;

    auto* playHead = getPlayHead();

    if (playHead == nullptr)
        return true;

    // Some hosts send the transport only when it changes (an LV2 host's time:Position), and a
    // block without one says nothing about it: only a position that says stopped stops.
    if (const auto position = playHead->getPosition(); position.hasValue())
        transportPlaying = position->getIsPlaying();

    return transportPlaying;
}

void QuavrelProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    isHostPlaying();
    juce::AudioProcessor::processBlockBypassed (buffer, midi);
}

void QuavrelProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    const auto hostPlaying = isHostPlaying();

    const auto captureState = capture.getState();

    if (captureState == qv::CaptureState::armed || captureState == qv::CaptureState::capturing)
        capture.pushBlock (buffer, hostPlaying);

    // In the standalone the input is a live microphone or line: echoing it to the speakers
    // would feed back, so only the preview is heard there.
    if (wrapperType == wrapperType_Standalone)
        buffer.clear();

    if (! playback.usesOwnOutput())
        playback.renderNextBlock (buffer);
}

double QuavrelProcessor::getTailLengthSeconds() const { return 0.0; }
bool QuavrelProcessor::acceptsMidi() const { return false; }
bool QuavrelProcessor::producesMidi() const { return false; }
bool QuavrelProcessor::hasEditor() const { return true; }
int QuavrelProcessor::getNumPrograms() { return 1; }
int QuavrelProcessor::getCurrentProgram() { return 0; }
void QuavrelProcessor::setCurrentProgram (int) {}
const juce::String QuavrelProcessor::getProgramName (int) { return {}; }
void QuavrelProcessor::changeProgramName (int, const juce::String&) {}

juce::AudioProcessorEditor* QuavrelProcessor::createEditor()
{
    resolveOwnOutputMode();
    return new QuavrelEditor (*this);
}

void QuavrelProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const auto text = qv::optionsToStateText (getOptions());
    destData.replaceAll (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

void QuavrelProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    juce::String text;

    if (data != nullptr && sizeInBytes > 0 && *static_cast<const char*> (data) != 0)
        text = qv::textFromUtf8 (data, (size_t) sizeInBytes);

    setOptions (qv::optionsFromStateText (text));
}

bool QuavrelProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto input = layouts.getMainInputChannelSet();
    return input.size() > 0 && input == layouts.getMainOutputChannelSet();
}

juce::String QuavrelProcessor::startupLine() const
{
    return "app: " QV_VERSION_STRING " / " + juce::String (getWrapperTypeDescription (wrapperType))
           + " / host " + juce::String (juce::PluginHostType().getHostDescription())
           + " / " + qv::systemDescription()
           + " / env " + qv::AppConfig::envLabel (qv::AppConfig::load().hubUrl);
}

void QuavrelProcessor::resolveOwnOutputMode()
{
    {
        // Hosts may prepare and open the editor on different threads.
        const std::lock_guard<std::mutex> lock (outputModeLock);
        const bool wanted = wrapperType != wrapperType_Standalone;

        if (wanted != playback.usesOwnOutput())
        {
            playback.setOwnOutput (wanted);

            if (wanted)
                playback.startLoader (qv::PlaybackEngine::defaultSoundFontFile());
            else
                playback.closeOwnOutput();
        }
    }

    if (! startupLogged.exchange (true))
        qv::logMessage (startupLine());
}

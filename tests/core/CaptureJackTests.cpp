// A capture recorded through a real audio callback: a JACK server on its dummy backend drives
// the processor through the same player that the standalone wrapper uses.

#include "plugin/PluginProcessor.h"
#include "tests/core/AudioTestUtils.h"
#include "tests/core/JackServer.h"
#include "tests/support/TestSupport.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <gtest/gtest.h>

namespace
{
/** The dummy backend's inputs are silent, so the device's input is replaced by a tone before the
    player hands it to the processor. */
class ToneInput : public juce::AudioIODeviceCallback
{
public:
    explicit ToneInput (juce::AudioIODeviceCallback& p) : player (p) {}

    void audioDeviceAboutToStart (juce::AudioIODevice* device) override
    {
        rate = device->getCurrentSampleRate();
        // Room for four times the announced block, so 1024 samples give 4096, and never less than
        // 4. Sizing it here, before the player is started, keeps allocation out of the audio
        // callback.
        tone.setSize (2, juce::jmax (device->getCurrentBufferSizeSamples(), 1) * 4);
        player.audioDeviceAboutToStart (device);
    }

    void audioDeviceIOCallbackWithContext (const float* const*, int numInputs, float* const* outputs, int numOutputs,
                                           int numSamples, const juce::AudioIODeviceCallbackContext& context) override
    {
        ++callbacks;
        // Both counts are capped by the tone buffer, so an unexpectedly long block or a device
        // with more than two inputs cannot write past its end.
        const int n = juce::jmin (numSamples, tone.getNumSamples());
        const int channels = juce::jmin (numInputs, tone.getNumChannels());

        // The phase carries on from one callback to the next, so the sine has no jump at block
        // borders.
        for (int i = 0; i < n; ++i, ++phase)
        {
            // At 48000 Hz one cycle of 441 Hz spans about 108.8 samples. The peak of 0.4 is what
            // the recorded file is measured against at the end.
            const auto v = 0.4f * (float) std::sin (juce::MathConstants<double>::twoPi * 441.0 * (double) phase / rate);

            for (int c = 0; c < channels; ++c)
                tone.setSample (c, i, v);
        }

        player.audioDeviceIOCallbackWithContext (tone.getArrayOfReadPointers(), channels, outputs, numOutputs, n,
                                                 context);
    }

    void audioDeviceStopped() override { player.audioDeviceStopped(); }

    // Atomic because the audio thread counts while the test thread polls.
    std::atomic<int> callbacks{0};

private:
    // Held by reference and not owned, so the player must outlive this object.
    juce::AudioIODeviceCallback& player;
    juce::AudioBuffer<float> tone;
    double rate = 48000.0;
    juce::int64 phase = 0;
};
} // namespace

TEST (CaptureThroughJack, RecordsTheLiveInputOfTheStandaloneApplication)
{
    ASSERT_TRUE (qvtest::JackServer::jackd().existsAsFile()) << "needs the jackd2 package";

    qvtest::TempHome home;
    qvtest::JackServer jack (home);
    ASSERT_TRUE (jack.started);

    auto processor = qvtest::makeProcessor (juce::AudioProcessor::wrapperType_Standalone);
    processor->playback.startLoader (qvtest::smallSoundFont());

    juce::AudioProcessorPlayer player;
    player.setProcessor (processor.get());
    ToneInput input (player);

    juce::String error;
    // Declared after the player and the input, the manager is destroyed before them, even when an
    // assertion leaves the test early.
    auto manager = jack.openDevice (2, 2, error);
    ASSERT_NE (manager, nullptr) << error;
    auto& devices = *manager;

    devices.addAudioCallback (&input);

    juce::File captured;
    double seconds = 0.0;
    juce::StringArray errors;
    processor->capture.onFinished = [&] (juce::File file, double s, bool)
    {
        captured = file;
        seconds = s;
    };
    processor->capture.onError = [&] (juce::String message) { errors.add (message); };

    // Arming waits until the processor knows its sample rate and blocks are really arriving.
    ASSERT_TRUE (
        qvtest::pumpUntil ([&] { return processor->capture.sampleRate.load() > 0.0 && input.callbacks.load() > 0; }));
    EXPECT_EQ (processor->capture.sampleRate.load(), 48000.0);

    processor->capture.arm();
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return processor->capture.getState() == qv::CaptureState::capturing; }));
    // That is 144000 samples, or three seconds of audio, which the running device has to deliver
    // first, hence the explicit time limit.
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return processor->capture.capturedSamples.load() >= 3 * 48000; }, 30000));
    processor->capture.stop();
    // Either outcome ends the wait, so a failed capture shows its own message below instead of
    // just timing out.
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return captured != juce::File() || !errors.isEmpty(); }));

    // The callback is taken off the device first, so no audio block can reach the player while the
    // device closes and the processor is detached.
    devices.removeAudioCallback (&input);
    devices.closeAudioDevice();
    player.setProcessor (nullptr);

    ASSERT_TRUE (errors.isEmpty()) << errors.joinIntoString ("; ");
    EXPECT_GE (seconds, 3.0);

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (
        wav.createReaderFor (captured.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    // The capture is mono although the device was opened with two inputs, both carrying the same
    // tone.
    EXPECT_EQ (reader->numChannels, 1u);
    EXPECT_EQ (reader->sampleRate, 48000.0);
    // Compared without tolerance: 144000 frames must be reported as exactly 3.0 seconds.
    EXPECT_EQ ((double) reader->lengthInSamples / 48000.0, seconds);

    juce::AudioBuffer<float> audio (1, (int) reader->lengthInSamples);
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, false);
    // Over three seconds the tone passes some 1300 peaks, so the largest sample lies very close to
    // 0.4. Silence would fail here, and so would the two equal channels added together, at 0.8.
    EXPECT_NEAR (audio.getMagnitude (0, 0, audio.getNumSamples()), 0.4f, 0.01f);
}

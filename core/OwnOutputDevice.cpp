#include "core/OwnOutputDevice.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace qv
{
/** What the device's thread shares with the owner; it outlives the owner when the thread is let go. */
struct OwnOutputDevice::Shared : public juce::AudioIODeviceCallback
{
    std::atomic<juce::AudioIODeviceCallback*> target{nullptr};
    std::atomic<bool> rendering{false};

    mutable std::mutex lock;
    std::condition_variable changed;
    State state = State::opening;
    double sampleRate = 0.0;
    int bufferSize = 0;
    bool closeRequested = false;

    void audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                           float* const* outputChannelData, int numOutputChannels, int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context) override
    {
        // Marked before the target is read: detach() sees either the mark or no target here.
        rendering.store (true);

        if (auto* callback = target.load())
        {
            callback->audioDeviceIOCallbackWithContext (inputChannelData, numInputChannels, outputChannelData,
                                                        numOutputChannels, numSamples, context);
        }
        else
        {
            for (int channel = 0; channel < numOutputChannels; ++channel)
                if (outputChannelData[channel] != nullptr)
                    juce::FloatVectorOperations::clear (outputChannelData[channel], numSamples);
        }

        rendering.store (false);
    }

    void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
    void audioDeviceStopped() override {}
};

OwnOutputDevice::OwnOutputDevice (DeviceTypeFactory makeDeviceType)
    : shared (std::make_shared<Shared>()),
      worker ("QV Preview Output",
              [s = shared, makeDeviceType = std::move (makeDeviceType)] { run (s, makeDeviceType); })
{
}

OwnOutputDevice::~OwnOutputDevice() { close(); }

void OwnOutputDevice::run (const std::shared_ptr<Shared>& shared, const DeviceTypeFactory& makeDeviceType)
{
    bool opened = false;

    // Opened and closed on this thread only: a busy card can make either block. JUCE's device
    // types are otherwise the message thread's (JACK tells its listeners there), so the closed
    // manager and its types are destroyed there.
    auto manager = std::make_unique<juce::AudioDeviceManager>();

    if (makeDeviceType)
        manager->addAudioDeviceType (makeDeviceType());

    const auto error = manager->initialise (0, 2, nullptr, true);

    if (auto* device = manager->getCurrentAudioDevice(); error.isEmpty() && device != nullptr)
    {
        opened = true;
        manager->addAudioCallback (shared.get());

        std::unique_lock<std::mutex> guard (shared->lock);
        shared->sampleRate = device->getCurrentSampleRate();
        shared->bufferSize = device->getCurrentBufferSizeSamples();
        shared->state = State::open;
        shared->changed.wait (guard, [&shared] { return shared->closeRequested; });
    }

    manager->removeAudioCallback (shared.get());
    manager->closeAudioDevice();

    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        juce::MessageManager::callAsync ([closed = std::shared_ptr<juce::AudioDeviceManager> (manager.release())] {});
    else
        manager.release(); // the process is going: nothing is left to destroy it on

    if (!opened)
    {
        const std::lock_guard<std::mutex> guard (shared->lock);
        shared->state = State::failed;
    }
}

OwnOutputDevice::State OwnOutputDevice::getState() const
{
    const std::lock_guard<std::mutex> guard (shared->lock);
    return shared->state;
}

double OwnOutputDevice::getSampleRate() const
{
    const std::lock_guard<std::mutex> guard (shared->lock);
    return shared->sampleRate;
}

int OwnOutputDevice::getBufferSize() const
{
    const std::lock_guard<std::mutex> guard (shared->lock);
    return shared->bufferSize;
}

void OwnOutputDevice::attach (juce::AudioIODeviceCallback& callback) { shared->target.store (&callback); }

void OwnOutputDevice::detach() noexcept
{
    shared->target.store (nullptr);

    // A block under way ends soon: it only renders, it never waits.
    while (shared->rendering.load())
        std::this_thread::yield();
}

void OwnOutputDevice::close()
{
    detach();

    {
        const std::lock_guard<std::mutex> guard (shared->lock);
        shared->closeRequested = true;
    }

    shared->changed.notify_all();
    worker.stop();
}

bool OwnOutputDevice::hasFinished() const { return worker.hasFinished(); }

void OwnOutputDevice::letGo()
{
    close();
    worker.leave (0);
}
} // namespace qv

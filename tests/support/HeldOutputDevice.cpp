/*
 * Simulates an audio backend with a single stereo output whose open or close blocks at a gate
 * until a test lets it go. The factory hands out device types, the types make devices, and all of
 * them share one Gate by shared_ptr, so the gate outlives the HeldOutputDevice while a thread is
 * still inside it. Devices pass through the gate's hold(), types count themselves in and out, and
 * the destructor opens the gate before it waits for that count to reach zero.
 */
#include "tests/support/HeldOutputDevice.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace qvtest
{
struct HeldOutputDevice::Gate
{
    explicit Gate (Holds whatWaits) : holds (whatWaits) {}

    const Holds holds;
    std::mutex lock;
    std::condition_variable changed;
    // Guarded by lock, like typesAlive. It goes from false to true and never back, so holds that
    // come after the release pass straight through.
    bool released = false;
    int typesAlive = 0;
    std::atomic<int> opens{0}, closes{0};

    // Counts the step before deciding whether to wait, so both kinds are counted whichever one
    // holds: with Holds::open, a close raises closes to 1 and returns at once.
    void hold (Holds step)
    {
        ++(step == Holds::open ? opens : closes);

        if (step != holds)
            return;

        std::unique_lock<std::mutex> guard (lock);
        // countType() notifies the same condition, so the predicate sends a thread woken by that
        // back to sleep.
        changed.wait (guard, [this] { return released; });
    }

    void countType (int change)
    {
        {
            const std::lock_guard<std::mutex> guard (lock);
            typesAlive += change;
        }

        changed.notify_all();
    }
};

namespace
{
constexpr double rate = 48000.0;
constexpr int bufferSize = 256;

class HeldDevice final : public juce::AudioIODevice
{
public:
    explicit HeldDevice (std::shared_ptr<HeldOutputDevice::Gate> g)
        : juce::AudioIODevice ("held", "Held"), gate (std::move (g))
    {
    }

    ~HeldDevice() override { close(); }

    juce::StringArray getOutputChannelNames() override { return {"Left", "Right"}; }
    juce::StringArray getInputChannelNames() override { return {}; }
    juce::Array<double> getAvailableSampleRates() override { return {rate}; }
    juce::Array<int> getAvailableBufferSizes() override { return {bufferSize}; }
    int getDefaultBufferSize() override { return bufferSize; }

    juce::String open (const juce::BigInteger&, const juce::BigInteger&, double, int) override
    {
        gate->hold (HeldOutputDevice::Holds::open);
        // Set after the gate, so isOpen() stays false while an open is held.
        opened = true;
        return {};
    }

    void close() override
    {
        if (!opened)
            return;

        // Cleared before the wait, so the destructor's close() after an explicit one returns early
        // and is neither counted nor held again.
        opened = false;
        gate->hold (HeldOutputDevice::Holds::close);
    }

    bool isOpen() override { return opened; }

    void start (juce::AudioIODeviceCallback* callback) override
    {
        if (callback != nullptr)
            callback->audioDeviceAboutToStart (this);

        playing = true;
    }

    void stop() override { playing = false; }
    bool isPlaying() override { return playing; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return bufferSize; }
    double getCurrentSampleRate() override { return rate; }
    int getCurrentBitDepth() override { return 16; }
    // Binary 11: bits 0 and 1 stand for the left and right channels.
    juce::BigInteger getActiveOutputChannels() const override { return 3; }
    juce::BigInteger getActiveInputChannels() const override { return 0; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

private:
    std::shared_ptr<HeldOutputDevice::Gate> gate;
    bool opened = false, playing = false;
};

class HeldDeviceType final : public juce::AudioIODeviceType
{
public:
    explicit HeldDeviceType (std::shared_ptr<HeldOutputDevice::Gate> g)
        : juce::AudioIODeviceType ("Held"), gate (std::move (g))
    {
        gate->countType (1);
    }

    ~HeldDeviceType() override { gate->countType (-1); }

    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool wantInputNames) const override
    {
        return wantInputNames ? juce::StringArray() : juce::StringArray ("held");
    }

    int getDefaultDeviceIndex (bool) const override { return 0; }
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override
    {
        return device != nullptr && !asInput ? 0 : -1;
    }

    bool hasSeparateInputsAndOutputs() const override { return true; }

    juce::AudioIODevice* createDevice (const juce::String& outputDeviceName, const juce::String&) override
    {
        return outputDeviceName.isEmpty() ? nullptr : new HeldDevice (gate);
    }

private:
    std::shared_ptr<HeldOutputDevice::Gate> gate;
};
} // namespace

HeldOutputDevice::HeldOutputDevice (Holds whatWaits) : gate (std::make_shared<Gate> (whatWaits)) {}

HeldOutputDevice::~HeldOutputDevice()
{
    // Has to come first: a device held in the gate could keep its type alive, and the wait below
    // would then run its full 60 seconds.
    release();

    std::unique_lock<std::mutex> guard (gate->lock);
    gate->changed.wait_for (guard, std::chrono::seconds (60), [this] { return gate->typesAlive == 0; });
}

qv::OwnOutputDevice::DeviceTypeFactory HeldOutputDevice::factory() const
{
    return [g = gate]() -> std::unique_ptr<juce::AudioIODeviceType> { return std::make_unique<HeldDeviceType> (g); };
}

void HeldOutputDevice::release()
{
    {
        const std::lock_guard<std::mutex> guard (gate->lock);
        gate->released = true;
    }

    gate->changed.notify_all();
}

int HeldOutputDevice::opensStarted() const { return gate->opens.load(); }
int HeldOutputDevice::closesStarted() const { return gate->closes.load(); }
} // namespace qvtest

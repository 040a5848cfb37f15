#pragma once

#include "core/BoundedWorker.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>
#include <memory>

namespace qv
{
/** The private output device of a hosted plug-in's preview.

    Opening or closing a device can wait for as long as the sound card is busy (ALSA opens in
    blocking mode), so both happen on a thread of the device's own, which keeps its device manager
    to itself: the owner waits for neither, and polls the state instead. When the owner goes it
    waits at most the departure bound, then lets the thread finish alone. */
class OwnOutputDevice
{
public:
    /** Makes the one device type to open instead of the system's (a test's). */
    using DeviceTypeFactory = std::function<std::unique_ptr<juce::AudioIODeviceType>()>;

    enum class State
    {
        opening,
        open,
        failed
    };

    /** Starts opening the default stereo output. */
    explicit OwnOutputDevice (DeviceTypeFactory makeDeviceType = {});

    /** Closes the device, waiting for its thread at most BoundedWorker::departureWaitLeftMs(). */
    ~OwnOutputDevice();

    State getState() const;

    /** The open device's format. */
    double getSampleRate() const;
    int getBufferSize() const;

    /** The device's blocks go to the callback from now on. */
    void attach (juce::AudioIODeviceCallback& callback);

    /** When this returns, the device calls the attached callback no more. */
    void detach() noexcept;

    /** Detaches and asks the thread to close the device, without waiting. */
    void close();

    /** True once the device is closed and its thread has ended. */
    bool hasFinished() const;

    /** Closes without waiting at all: the thread finishes alone. */
    void letGo();

private:
    struct Shared;

    static void run (const std::shared_ptr<Shared>& shared, const DeviceTypeFactory& makeDeviceType);

    std::shared_ptr<Shared> shared;
    BoundedWorker worker;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OwnOutputDevice)
};
} // namespace qv

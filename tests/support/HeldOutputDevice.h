#pragma once

#include "core/OwnOutputDevice.h"

#include <memory>

namespace qvtest
{
/** An output device type of one stereo device whose open, or close, waits until the test releases
    it, as an ALSA device does while another program holds the sound card. Give factory() to a
    PlaybackEngine's outputDeviceType.

    A thread left waiting in it holds what it needs itself. Destroying this releases every wait and
    waits, with a generous bound, until every device type made has gone with its device manager. */
class HeldOutputDevice
{
public:
    enum class Holds
    {
        open,
        close
    };

    explicit HeldOutputDevice (Holds whatWaits);
    ~HeldOutputDevice();

    qv::OwnOutputDevice::DeviceTypeFactory factory() const;

    /** Lets every wait now, and every later one, go on. */
    void release();

    int opensStarted() const;
    int closesStarted() const;

    struct Gate;

private:
    std::shared_ptr<Gate> gate;

    JUCE_DECLARE_NON_COPYABLE (HeldOutputDevice)
};
} // namespace qvtest

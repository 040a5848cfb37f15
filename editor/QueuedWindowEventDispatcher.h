#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Hands on window events that Xlib has already read but JUCE has not yet seen.

    JUCE reads X events when the connection's socket becomes readable. Every request that waits
    for the server's answer (JUCE asks where the pointer is several times a second for tooltips)
    makes Xlib read whatever else arrived meanwhile into its own queue, and an event queued that
    way leaves the socket quiet: a click or a key would wait for the next event to arrive, which
    with a still hand may be never. Checking the queue costs no request, so this looks often. */
class QueuedWindowEventDispatcher : private juce::Timer
{
public:
    QueuedWindowEventDispatcher();
    ~QueuedWindowEventDispatcher() override;

private:
    /** Dispatches whatever waits in Xlib's queue; nothing when it is empty. */
    void timerCallback() override;
};

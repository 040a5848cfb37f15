// The X11 window system's interface is declared only with its headers.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "editor/QueuedWindowEventDispatcher.h"

#include <juce_events/native/juce_linux_EventLoopInternal.h>

namespace
{
constexpr int checkIntervalMs = 50;
}

QueuedWindowEventDispatcher::QueuedWindowEventDispatcher() { startTimer (checkIntervalMs); }

QueuedWindowEventDispatcher::~QueuedWindowEventDispatcher() { stopTimer(); }

void QueuedWindowEventDispatcher::timerCallback()
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();

    if (windowSystem == nullptr || windowSystem->getDisplay() == nullptr)
        return;

    auto* display = windowSystem->getDisplay();
    auto* x = juce::X11Symbols::getInstance();
    int connection = -1;

    {
        juce::XWindowSystemUtilities::ScopedXLock xLock;

        // Only what was read already; asking the socket would be a request of its own.
        if (x->xEventsQueued (display, QueuedAlready) == 0)
            return;

        connection = x->xConnectionNumber (display);
    }

    // The callback JUCE runs when the socket is readable reads the whole queue.
    juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (connection);
}

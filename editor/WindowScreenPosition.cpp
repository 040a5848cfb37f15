// The X11 window system's interface is declared only with its headers.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "editor/WindowScreenPosition.h"

namespace
{
/** The geometry requests wait for the server's answers, and Xlib reads whatever else the server
    sent meanwhile into its own queue. JUCE reads events when the connection's socket becomes
    readable, so an event queued that way (a click, a key) would wait for the next one to arrive,
    which with a still hand may be never. A message to the window, which nobody handles, makes the
    socket readable again, and JUCE then reads the whole queue. */
void wakeEventLoopIfEventsWait (::Display* display, ::Window window)
{
    auto* x = juce::X11Symbols::getInstance();
    juce::XWindowSystemUtilities::ScopedXLock xLock;

    if (x->xEventsQueued (display, QueuedAlready) == 0)
        return;

    static const auto wake = x->xInternAtom (display, "_CORVANE_WAKE", False);

    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.display = display;
    event.xclient.window = window;
    event.xclient.message_type = wake;
    event.xclient.format = 32;
    x->xSendEvent (display, window, False, NoEventMask, &event);
    x->xFlush (display);
}
} // namespace

juce::Point<int> currentScreenPosition (juce::Component& component)
{
    auto* window = component.getTopLevelComponent();
    auto* peer = window->getPeer();
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();

    if (peer == nullptr || windowSystem == nullptr)
        return component.getScreenPosition();

    // Without a parent named, this is the window's origin on the root window, in physical pixels.
    const auto handle = (::Window) (juce::pointer_sized_uint) peer->getNativeHandle();
    const auto physical = windowSystem->getWindowBounds (handle, 0).getPosition();
    wakeEventLoopIfEventsWait (windowSystem->getDisplay(), handle);
    const auto origin = juce::Desktop::getInstance().getDisplays().physicalToLogical (physical);

    return origin + window->getLocalPoint (&component, juce::Point<int>());
}

// The test framework comes first: Xlib's macros (None, Bool) are names of its own.
#include <gtest/gtest.h>

// The X11 window system's interface is declared only with its headers.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "editor/QueuedWindowEventDispatcher.h"
#include "tests/support/TestSupport.h"

namespace
{
struct KeyCounter : juce::Component
{
    KeyCounter() { setWantsKeyboardFocus (true); }
    bool keyPressed (const juce::KeyPress&) override { return ++keys > 0; }
    int keys = 0;
};

/** Puts a key press into Xlib's own queue, as a round trip does with whatever arrives meanwhile:
    the event is sent to the window and a request waits for the server's answer. The socket is then
    quiet, so the event loop alone never finds it. Returns how many events wait in the queue. */
int queueKeyPressBehindARoundTrip (juce::Component& window)
{
    auto* x = juce::X11Symbols::getInstance();
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    const auto handle = (::Window) (juce::pointer_sized_uint) window.getPeer()->getNativeHandle();
    juce::XWindowSystemUtilities::ScopedXLock xLock;

    XEvent event{};
    event.xkey.type = 2; // KeyPress, a name JUCE takes back from Xlib's macros
    event.xkey.display = display;
    event.xkey.window = handle;
    event.xkey.root = DefaultRootWindow (display);
    event.xkey.same_screen = True;
    event.xkey.keycode = x->xKeysymToKeycode (display, XK_Escape);
    x->xSendEvent (display, handle, False, KeyPressMask, &event);
    x->xSync (display, False);
    return x->xEventsQueued (display, QueuedAlready);
}
} // namespace

TEST (QueuedWindowEvents, AKeyXlibQueuedDuringARoundTripReachesTheWindow)
{
    KeyCounter window;
    window.setBounds (40, 40, 200, 120);
    window.addToDesktop (0);
    window.setVisible (true);
    qvtest::pumpFor (300); // mapped, and whatever the server says about it read

    // Without the dispatcher the key stays where Xlib put it.
    ASSERT_GT (queueKeyPressBehindARoundTrip (window), 0);
    qvtest::pumpFor (300);
    EXPECT_EQ (window.keys, 0);

    QueuedWindowEventDispatcher dispatcher;
    EXPECT_TRUE (qvtest::pumpUntil ([&] { return window.keys == 1; }, 2000)) << window.keys;

    // Another, while the dispatcher is there from the start.
    ASSERT_GT (queueKeyPressBehindARoundTrip (window), 0);
    EXPECT_TRUE (qvtest::pumpUntil ([&] { return window.keys == 2; }, 2000)) << window.keys;

    window.removeFromDesktop();
}

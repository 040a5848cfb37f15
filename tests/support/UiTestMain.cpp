#include "tests/support/ChildProcess.h"
#include "tests/support/UiTestKit.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <cstring>
#include <memory>

// Interface tests run under their own Xvfb server, started before JUCE opens the display: timers
// gated on isShowing() need a window peer, and so does keyboard focus. Listing the tests (as
// CTest does to discover them) needs no display.
int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);

    std::unique_ptr<qvtest::VirtualDisplay> display;

    if (! testing::GTEST_FLAG (list_tests))
    {
        display = std::make_unique<qvtest::VirtualDisplay>();

        if (! display->isRunning())
        {
            std::fprintf (stderr, "Could not start Xvfb for the interface tests\n");
            return 1;
        }

        ::setenv ("DISPLAY", display->name().toRawUTF8(), 1);
    }

    juce::ScopedJuceInitialiser_GUI juce;

    // JUCE asks `which` for a native file dialog the first time one opens, forking the test
    // process. The sanitizer's allocator is not fork-safe: a child forked while another thread
    // allocates can hang before its exec, and the dialog then waits two minutes. Asked here,
    // while this is the only thread, the answer is kept for the whole run.
    juce::FileChooser::isPlatformDialogAvailable();

    const auto result = RUN_ALL_TESTS();
    qvtest::releaseLookAndFeel();
    return result;
}

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Where the component's top-left corner is on the screen now, asked of the window system.

    A plug-in's window is a child of the host's: when the host moves its own window, the child
    gets no notice of it, and JUCE keeps reporting the screen position it saw first. */
juce::Point<int> currentScreenPosition (juce::Component& component);

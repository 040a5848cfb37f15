// The X11 window system's interface is declared only with its headers.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "editor/WindowScreenPosition.h"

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
    const auto origin = juce::Desktop::getInstance().getDisplays().physicalToLogical (physical);

    return origin + window->getLocalPoint (&component, juce::Point<int>());
}

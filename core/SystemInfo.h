#pragma once

#include <juce_core/juce_core.h>

namespace qv
{
/** "Linux" followed by the distribution's name and version, e.g. "Linux Debian GNU/Linux 12 (bookworm)". */
juce::String systemDescription();
} // namespace qv

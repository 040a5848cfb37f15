#pragma once

#include <juce_core/juce_core.h>

namespace qv::localhub
{
/** Makes the folder and its missing parents; true when it exists afterwards. Request threads
    make neighbouring folders at the same time, which the framework's createDirectory does not
    survive: it gives up when another thread makes a missing parent first. */
bool makeFolder (const juce::File& folder);
} // namespace qv::localhub

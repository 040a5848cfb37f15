#pragma once

#include <juce_core/juce_core.h>

namespace qv
{

/** True for a dotted number such as "1.2.3", optionally with one leading "v" or "V". */
bool isVersionString (const juce::String& text);

/** -1 when a is older than b, 0 when equal, 1 when newer; missing parts count as 0. */
int compareVersions (const juce::String& a, const juce::String& b);

} // namespace qv

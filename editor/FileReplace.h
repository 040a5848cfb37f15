#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace qv
{
/** Replaces a user's file without ever losing it: the content is written to a temporary file in
    the same folder, flushed and checked, and only then renamed over the target. When anything
    fails the temporary file is removed and the old target stays whole. */
bool replaceFileWith (const juce::File& target, const std::function<bool (juce::OutputStream&)>& writeContent);

/** replaceFileWith for a block of bytes; no bytes is a failure and leaves the target alone. */
bool replaceFileWithBytes (const juce::File& target, const juce::MemoryBlock& data);
} // namespace qv

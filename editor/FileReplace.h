#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace qv
{
/** Replaces a user's file without ever losing it (replaceFileDurably): the content is made in
    memory, then written, synced and checked beside the target before it is renamed over it. When
    anything fails the old target stays whole. */
bool replaceFileWith (const juce::File& target, const std::function<bool (juce::OutputStream&)>& writeContent);

/** replaceFileWith for a block of bytes; no bytes is a failure and leaves the target alone. */
bool replaceFileWithBytes (const juce::File& target, const juce::MemoryBlock& data);
} // namespace qv

#pragma once

#include <juce_core/juce_core.h>

namespace qv
{
/** Who may read a file we write: the user's own files follow the umask, files of our private
    folders stay the user's alone. */
enum class FileAccess
{
    userFile,
    privateFile
};

/** Replaces the target with the bytes so that it is either the old file or the whole new one,
    also on a full disk: the bytes go to a fresh file beside the target through a write loop that
    checks every write, are synced to the disk and read back, and only then renamed over the
    target, whose folder is synced in turn. On any failure the fresh file is removed and the
    target is left as it was. A symbolic link in the target's place is replaced, never followed. */
bool replaceFileDurably (const juce::File& target, const void* data, size_t size,
                         FileAccess access = FileAccess::userFile);

bool replaceFileDurably (const juce::File& target, const juce::MemoryBlock& data,
                         FileAccess access = FileAccess::userFile);
} // namespace qv

#pragma once

#include <juce_core/juce_core.h>

namespace qv
{
/** One instance's folder of capture files: "captures/instance-<id>" in the private temporary
    root, with "instance-<id>.lock" beside it, locked (flock) for as long as the folder is in use.
    A lock nobody holds marks a leftover of an instance that has gone, crashed or killed, so that
    any instance starting later can clear it without touching a live instance's files.

    Not thread-safe; its owner may be destroyed on another thread than the one that used it. */
class CaptureFolder
{
public:
    CaptureFolder() = default;

    /** Lets go of the lock; takes the folder and the lock file away when no capture is left in it. */
    ~CaptureFolder();

    /** The folder, made with its lock at the first call; an invalid juce::File when it can't be. */
    juce::File get();

    /** The folder if it was made already, else an invalid juce::File. */
    juce::File existing() const { return folder; }

    /** Deletes the captures in this folder that are not in keep. */
    void deleteAllExcept (const juce::Array<juce::File>& keep) const;

    /** Where the instances' folders live: "captures" in the private temporary root (not created). */
    static juce::File parent();

    /** Removes every instance folder whose lock nobody holds, and its lock file; a live instance's
        folder, and anything not named as ours, is left alone. */
    static void removeLeftovers();

private:
    juce::File folder;
    int lockFd = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CaptureFolder)
};
} // namespace qv

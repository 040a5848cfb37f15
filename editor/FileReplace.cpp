#include "editor/FileReplace.h"

namespace qv
{
bool replaceFileWith (const juce::File& target, const std::function<bool (juce::OutputStream&)>& writeContent)
{
    if (target == juce::File() || target.isDirectory() || ! target.getParentDirectory().isDirectory())
        return false;

    // Created beside the target, so the rename below stays on one file system.
    juce::TemporaryFile temporary (target);
    bool written = false;

    {
        juce::FileOutputStream out (temporary.getFile(), 16384);

        if (! out.openedOk())
            return false;

        written = writeContent (out);
        out.flush();
        written = written && out.getStatus().wasOk();
    }

    return written && temporary.overwriteTargetFileWithTemporary();
}

bool replaceFileWithBytes (const juce::File& target, const juce::MemoryBlock& data)
{
    if (data.isEmpty())
        return false;

    return replaceFileWith (target, [&data] (juce::OutputStream& out) { return out.write (data.getData(), data.getSize()); });
}
} // namespace qv

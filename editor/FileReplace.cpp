#include "editor/FileReplace.h"

#include "core/FileNames.h"

namespace qv
{
namespace
{
/** A free name beside the target, hidden, that fits the file system however long the target's
    own name is (a name typed in the save dialog may use all 255 bytes). */
juce::File temporaryFileBeside (const juce::File& target)
{
    juce::Random random;
    juce::File candidate;

    for (int attempt = 0; attempt < 100; ++attempt)
    {
        const auto characters = juce::String::toHexString (random.nextInt (0x1000000)).paddedLeft ('0', 6);
        candidate = target.getSiblingFile (temporaryNameFor (target.getFileName(), characters));

        if (!candidate.exists())
            break;
    }

    return candidate;
}
} // namespace

bool replaceFileWith (const juce::File& target, const std::function<bool (juce::OutputStream&)>& writeContent)
{
    if (target == juce::File() || target.isDirectory() || ! target.getParentDirectory().isDirectory())
        return false;

    // Created beside the target, so the rename below stays on one file system.
    juce::TemporaryFile temporary (target, temporaryFileBeside (target));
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

#include "editor/FileReplace.h"

#include "core/DurableFile.h"

namespace qv
{
bool replaceFileWith (const juce::File& target, const std::function<bool (juce::OutputStream&)>& writeContent)
{
    if (target == juce::File() || target.isDirectory() || ! target.getParentDirectory().isDirectory())
        return false;

    // Made in memory first: the file is then written through one checked loop, which a stream's
    // buffered flush is not (it drops a short write without a word).
    juce::MemoryOutputStream content;

    return writeContent (content) && replaceFileDurably (target, content.getData(), content.getDataSize());
}

bool replaceFileWithBytes (const juce::File& target, const juce::MemoryBlock& data)
{
    if (data.isEmpty())
        return false;

    return replaceFileDurably (target, data);
}
} // namespace qv

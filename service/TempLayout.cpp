#include "service/TempLayout.h"

#include "core/FileNames.h"
#include "core/Instruments.h"
#include "core/UserFolders.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace qv
{
juce::String TempLayout::resultMidiName (const juce::String& title, const juce::String& appName)
{
    return fileNameFromTitle (title, "-" + instrumentSlug (appName) + ".mid");
}

juce::String TempLayout::quantizedMidiName (const juce::String& title, const juce::String& appName)
{
    const auto suffix = "-" + instrumentSlug (appName) + "-quantized.mid";
    const auto name = fileNameFromTitle (title, suffix);
    return name == suffix ? "transcription" + suffix : name;
}

bool TempLayout::isSafeFolderName (const juce::String& conversionId)
{
    return conversionId.isNotEmpty() && conversionId.length() <= 128
           && conversionId.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_");
}

juce::File TempLayout::conversionFolder (const juce::String& conversionId)
{
    if (! isSafeFolderName (conversionId))
        return {};

    const auto root = privateTempRoot();
    return root == juce::File() ? juce::File() : root.getChildFile (conversionId);
}

bool TempLayout::writeFileReplacing (const juce::File& target, const juce::MemoryBlock& data)
{
    if (target == juce::File() || ! ensurePrivateFolder (target.getParentDirectory()))
        return false;

    // mkstemp creates the file exclusively, so nothing already at that name is ever followed.
    auto pattern =
        target.getSiblingFile (temporaryNameFor (target.getFileName(), "XXXXXX")).getFullPathName().toStdString();
    const auto fd = ::mkostemp (pattern.data(), O_CLOEXEC);

    if (fd < 0)
        return false;

    auto* bytes = static_cast<const char*> (data.getData());
    auto remaining = data.getSize();
    bool ok = true;

    while (remaining > 0)
    {
        const auto written = ::write (fd, bytes, remaining);

        if (written < 0 && errno == EINTR)
            continue;

        if (written <= 0)
        {
            ok = false;
            break;
        }

        bytes += written;
        remaining -= (size_t) written;
    }

    ok = (::close (fd) == 0) && ok;

    // rename() replaces whatever is at the target (a symbolic link included) without following it.
    if (ok && std::rename (pattern.c_str(), target.getFullPathName().toRawUTF8()) == 0)
        return true;

    ::unlink (pattern.c_str());
    return false;
}
} // namespace qv

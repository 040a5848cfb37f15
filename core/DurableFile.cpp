#include "core/DurableFile.h"

#include "core/FileNames.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv
{
namespace
{
/** A fresh file under a free name beside the target, hidden, that fits the file system however
    long the target's own name is; -1 when none could be made. */
int createFileBeside (const juce::File& target, FileAccess access, juce::File& created)
{
    // The kernel applies the umask to a user's file, as to any file a program creates.
    const mode_t mode = access == FileAccess::privateFile ? 0600 : 0666;
    juce::Random random;

    for (int attempt = 0; attempt < 100; ++attempt)
    {
        const auto characters = juce::String::toHexString (random.nextInt (0x1000000)).paddedLeft ('0', 6);
        const auto candidate = target.getSiblingFile (temporaryNameFor (target.getFileName(), characters));

        // O_EXCL: nothing already at that name, a symbolic link included, is ever written through.
        const auto fd = ::open (candidate.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);

        if (fd >= 0)
        {
            created = candidate;
            return fd;
        }

        if (errno != EEXIST && errno != EINTR)
            return -1;
    }

    return -1;
}

/** A short write is no error to the kernel: the loop goes on until every byte is taken or a
    write fails (ENOSPC, EFBIG). */
bool writeAll (int fd, const char* bytes, size_t size)
{
    while (size > 0)
    {
        const auto written = ::write (fd, bytes, size);

        if (written < 0 && errno == EINTR)
            continue;

        if (written <= 0)
            return false;

        bytes += written;
        size -= (size_t) written;
    }

    return true;
}

bool syncToDisk (int fd)
{
    while (::fsync (fd) != 0)
        if (errno != EINTR)
            return false;

    return true;
}

/** The file holds exactly the bytes meant, read back after the sync. */
bool holdsExactly (int fd, const char* bytes, size_t size)
{
    struct stat info {};

    if (::fstat (fd, &info) != 0 || info.st_size < 0 || (juce::uint64) info.st_size != (juce::uint64) size)
        return false;

    constexpr size_t chunk = 65536;
    juce::HeapBlock<char> buffer (std::min (chunk, std::max (size, (size_t) 1)));
    size_t offset = 0;

    while (offset < size)
    {
        const auto got = ::pread (fd, buffer.get(), std::min (chunk, size - offset), (off_t) offset);

        if (got < 0 && errno == EINTR)
            continue;

        if (got <= 0 || std::memcmp (buffer.get(), bytes + offset, (size_t) got) != 0)
            return false;

        offset += (size_t) got;
    }

    return true;
}

/** The rename itself reaches the disk only with its folder. */
bool syncFolder (const juce::File& folder)
{
    const auto fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

    if (fd < 0)
        return false;

    // A file system that cannot sync a folder says EINVAL; there is nothing more to wait for.
    const auto synced = syncToDisk (fd) || errno == EINVAL;
    ::close (fd);
    return synced;
}
} // namespace

bool replaceFileDurably (const juce::File& target, const void* data, size_t size, FileAccess access)
{
    if (target == juce::File() || target.isDirectory() || (data == nullptr && size > 0))
        return false;

    juce::File temporary;
    const auto fd = createFileBeside (target, access, temporary);

    if (fd < 0)
        return false;

    const auto* bytes = static_cast<const char*> (data);
    auto ok = writeAll (fd, bytes, size) && syncToDisk (fd) && holdsExactly (fd, bytes, size);
    ok = (::close (fd) == 0) && ok;

    // rename() swaps the names in one step: a reader sees the old file or the new one, never half.
    if (ok && std::rename (temporary.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0)
        return syncFolder (target.getParentDirectory());

    ::unlink (temporary.getFullPathName().toRawUTF8());
    return false;
}

bool replaceFileDurably (const juce::File& target, const juce::MemoryBlock& data, FileAccess access)
{
    return replaceFileDurably (target, data.getData(), data.getSize(), access);
}
} // namespace qv

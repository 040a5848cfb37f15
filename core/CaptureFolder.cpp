#include "core/CaptureFolder.h"

#include "core/Log.h"
#include "core/UserFolders.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv
{
namespace
{
const juce::String instancePrefix ("instance-");
const juce::String lockSuffix (".lock");

bool isInstanceName (const juce::String& name)
{
    const auto id = name.fromFirstOccurrenceOf (instancePrefix, false, false);
    return name.startsWith (instancePrefix) && id.length() == 32 && id.containsOnly ("0123456789abcdef");
}

juce::File lockFileOf (const juce::File& instanceFolder)
{
    return instanceFolder.getSiblingFile (instanceFolder.getFileName() + lockSuffix);
}

/** The lock file at path is still the one open as fd: a cleaner that took a lock before us may
    have unlinked it, and a lock on an unlinked file protects nothing. */
bool isStillAt (int fd, const juce::File& path)
{
    struct stat opened {}, named {};

    return ::fstat (fd, &opened) == 0 && ::lstat (path.getFullPathName().toRawUTF8(), &named) == 0 &&
           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

bool isRealFolder (const juce::File& dir)
{
    struct stat info {};
    return ::lstat (dir.getFullPathName().toRawUTF8(), &info) == 0 && S_ISDIR (info.st_mode);
}

/** Clears one instance's folder and lock when nobody holds the lock; true when it did. */
bool removeIfAbandoned (const juce::File& instanceFolder)
{
    const auto lock = lockFileOf (instanceFolder);
    const auto fd = ::open (lock.getFullPathName().toRawUTF8(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);

    if (fd < 0)
    {
        // Its owner makes the lock before the folder and removes it after: a folder without one
        // was left half-cleared.
        if (errno != ENOENT || !isRealFolder (instanceFolder))
            return false;

        return instanceFolder.deleteRecursively();
    }

    auto removed = false;

    if (::flock (fd, LOCK_EX | LOCK_NB) == 0 && isStillAt (fd, lock))
    {
        if (!isRealFolder (instanceFolder) || instanceFolder.deleteRecursively())
            removed = ::unlink (lock.getFullPathName().toRawUTF8()) == 0;
    }

    ::close (fd);
    return removed;
}
} // namespace

CaptureFolder::~CaptureFolder()
{
    if (lockFd < 0)
        return;

    // A folder that still holds a capture keeps its lock file, for a later start to clear both.
    if (::rmdir (folder.getFullPathName().toRawUTF8()) == 0 || errno == ENOENT)
        ::unlink (lockFileOf (folder).getFullPathName().toRawUTF8());

    ::close (lockFd);
}

juce::File CaptureFolder::parent()
{
    const auto root = privateTempRoot();
    return root == juce::File() ? juce::File() : root.getChildFile ("captures");
}

juce::File CaptureFolder::get()
{
    if (lockFd >= 0)
        return ensurePrivateFolder (folder) ? folder : juce::File();

    const auto base = parent();

    if (base == juce::File() || !ensurePrivateFolder (base))
        return {};

    // A fresh name each try: another instance's cleaning may take a new lock file away between
    // its making and its locking.
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        const auto candidate = base.getChildFile (instancePrefix + juce::Uuid().toString());
        const auto lock = lockFileOf (candidate);
        const auto fd = ::open (lock.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);

        if (fd < 0)
            continue;

        if (::flock (fd, LOCK_EX | LOCK_NB) != 0 || !isStillAt (fd, lock))
        {
            ::close (fd);
            continue;
        }

        if (!ensurePrivateFolder (candidate))
        {
            ::unlink (lock.getFullPathName().toRawUTF8());
            ::close (fd);
            return {};
        }

        folder = candidate;
        lockFd = fd;
        return folder;
    }

    return {};
}

void CaptureFolder::deleteAllExcept (const juce::Array<juce::File>& keep) const
{
    if (lockFd < 0)
        return;

    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*"))
        if (!keep.contains (file))
            file.deleteFile();
}

void CaptureFolder::removeLeftovers()
{
    const auto base = parent();

    if (base == juce::File() || !isRealFolder (base))
        return;

    juce::StringArray names;

    for (const auto& entry : base.findChildFiles (juce::File::findFilesAndDirectories, false, instancePrefix + "*"))
    {
        const auto name = entry.getFileName().upToLastOccurrenceOf (lockSuffix, false, false);

        if (isInstanceName (name))
            names.addIfNotAlreadyThere (name);
    }

    int removed = 0;

    // Each is judged by what the file system says now, not by the listing, which a starting
    // instance may have changed meanwhile.
    for (const auto& name : names)
        if (removeIfAbandoned (base.getChildFile (name)))
            ++removed;

    if (removed > 0)
        logMessage ("capture: removed " + juce::String (removed) + " capture folder(s) left by instances gone");
}
} // namespace qv

// Replacing a file on a disk that fills up: the old file stays whole, whatever the size.

#include "core/DurableFile.h"
#include "tests/editor/FileSizeLimit.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

namespace
{
juce::MemoryBlock randomBytes (size_t size, int seed)
{
    juce::MemoryBlock block (size);
    juce::Random (seed).fillBitsRandomly (block.getData(), block.getSize());
    return block;
}

juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return block;
}

int filesIn (const juce::File& folder)
{
    return folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*");
}

/** Sizes under, at and over a stream's 16 KB buffer, each replacing the target on a disk without
    room for it: a short write the kernel takes without an error must fail as surely as a write
    that fails outright, and the old file must stay whole with nothing left beside it. */
void expectNoSizeReplaces (const juce::File& target,
                           const std::function<bool (const juce::MemoryBlock&)>& replaceOnFullDisk)
{
    const auto old = bytesOf (target);
    ASSERT_GT (old.getSize(), 0u);

    for (const size_t size : {5000, 16383, 16384, 100000})
    {
        EXPECT_FALSE (replaceOnFullDisk (randomBytes (size, (int) size))) << size;

        EXPECT_EQ (bytesOf (target), old) << size;
        EXPECT_EQ (target.getParentDirectory().findChildFiles (juce::File::findFiles, false, ".*").size(), 0) << size;
    }
}

/** A tmpfs of 64 KiB mounted on a folder, taken away on every path out of the test. */
class SmallFileSystem
{
public:
    explicit SmallFileSystem (const juce::File& folder) : path (folder.getFullPathName().toStdString())
    {
        mounted = folder.createDirectory() && ::mount ("tmpfs", path.c_str(), "tmpfs", 0, "size=64k") == 0;
    }

    ~SmallFileSystem()
    {
        if (mounted)
            ::umount2 (path.c_str(), MNT_DETACH);
    }

    const std::string path;
    bool mounted = false;
};
} // namespace

TEST (DurableFile, AFileThatDoesNotFitLeavesTheOldOneWhole)
{
    qvtest::TempHome home;
    const auto folder = home.home().getChildFile ("songs");
    ASSERT_TRUE (folder.createDirectory());
    const auto target = folder.getChildFile ("song.mid");
    const auto old = randomBytes (20000, 1);
    ASSERT_TRUE (target.replaceWithData (old.getData(), old.getSize()));

    expectNoSizeReplaces (target,
                          [&] (const juce::MemoryBlock& data)
                          {
                              qvtest::FileSizeLimit diskFull (1000);
                              return qv::replaceFileDurably (target, data);
                          });

    // With room, the same sizes replace it.
    for (const size_t size : {5000, 100000})
    {
        const auto data = randomBytes (size, (int) size + 1);
        {
            qvtest::FileSizeLimit room (200000);
            EXPECT_TRUE (qv::replaceFileDurably (target, data)) << size;
        }
        EXPECT_EQ (bytesOf (target), data) << size;
        EXPECT_EQ (filesIn (folder), 1) << size;
    }
}

TEST (DurableFile, AFullFileSystemLeavesTheOldFileWhole)
{
    qvtest::TempHome home;
    SmallFileSystem disk (home.home().getChildFile ("disk"));

    if (!disk.mounted)
        GTEST_SKIP() << "mounting a tmpfs needs root";

    const juce::File folder (disk.path);
    const auto target = folder.getChildFile ("song.mid");
    const auto old = randomBytes (20000, 1);
    ASSERT_TRUE (target.replaceWithData (old.getData(), old.getSize()));

    // Leave one page free.
    struct statvfs space
    {
    };
    ASSERT_EQ (::statvfs (disk.path.c_str(), &space), 0);
    const auto freeBytes = (juce::int64) space.f_bavail * (juce::int64) space.f_frsize;
    ASSERT_GT (freeBytes, 4096);
    const auto filler = randomBytes ((size_t) (freeBytes - 4096), 2);
    ASSERT_TRUE (folder.getChildFile ("filler").replaceWithData (filler.getData(), filler.getSize()));

    expectNoSizeReplaces (target,
                          [&] (const juce::MemoryBlock& data) { return qv::replaceFileDurably (target, data); });

    const auto fits = randomBytes (3000, 3);
    EXPECT_TRUE (qv::replaceFileDurably (target, fits));
    EXPECT_EQ (bytesOf (target), fits);
}

TEST (DurableFile, PrivateFilesAreTheUsersAlone)
{
    qvtest::TempHome home;
    const juce::MemoryBlock data ("bytes", 5);
    const auto shared = home.home().getChildFile ("shared.mid");
    const auto own = home.home().getChildFile ("own.mid");

    ASSERT_TRUE (qv::replaceFileDurably (shared, data));
    ASSERT_TRUE (qv::replaceFileDurably (own, data, qv::FileAccess::privateFile));

    const auto mode = [] (const juce::File& f)
    {
        struct stat info
        {
        };
        ::stat (f.getFullPathName().toRawUTF8(), &info);
        return info.st_mode & 0777;
    };

    // A saved file follows the umask as any program's file does.
    const auto mask = ::umask (0);
    ::umask (mask);
    EXPECT_EQ (mode (shared), 0666u & ~(unsigned) mask);
    EXPECT_EQ (mode (own), 0600u);
}

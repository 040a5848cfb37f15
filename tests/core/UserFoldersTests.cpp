/*
 * Runs qv::privateTempRoot against a temporary home and checks which folder it picks, with what
 * permissions. The first test starts with a usable runtime folder, then swaps in unsuitable values
 * of XDG_RUNTIME_DIR; the second blocks the per-user fallback name before asking. Both also check
 * that a rejected folder stays empty.
 */
#include "core/UserFolders.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Uses lstat, so a symbolic link reports its own mode and not its target's. Only the nine
// permission bits are kept, and the -1 of a failed call can never equal 0700.
int modeOf (const juce::File& folder)
{
    struct stat info {};
    return ::lstat (folder.getFullPathName().toRawUTF8(), &info) == 0 ? (int) (info.st_mode & 0777) : -1;
}

// Only builds the path and creates nothing: user id 1000 gives "corvane-1000".
juce::File fixedTempFolder (const qvtest::TempHome& home)
{
    return home.tempDir().getChildFile ("corvane-" + juce::String ((int) ::getuid()));
}
} // namespace

TEST (PrivateTempRoot, LivesInTheRuntimeFolderWhenThatIsOursAndPrivate)
{
    qvtest::TempHome home;

    const auto root = qv::privateTempRoot();
    EXPECT_EQ (root, home.runtimeDir().getChildFile ("corvane/Quavrel"));
    EXPECT_EQ (modeOf (root), 0700);
    EXPECT_EQ (modeOf (root.getParentDirectory()), 0700);
    EXPECT_FALSE (fixedTempFolder (home).exists());

    // A runtime folder that others may enter, or none at all: the temporary folder serves.
    struct Case
    {
        const char* name;
        std::optional<juce::String> runtime;
    };

    const auto open = home.home().getChildFile ("shared-run");
    ASSERT_TRUE (open.createDirectory());
    ::chmod (open.getFullPathName().toRawUTF8(), 0755);

    const Case cases[] = {
        { "not private", open.getFullPathName() },
        { "relative", juce::String ("run") },
        { "unset", std::nullopt },
    };

    for (const auto& c : cases)
    {
        qvtest::ScopedEnv runtime ("XDG_RUNTIME_DIR", c.runtime);
        EXPECT_EQ (qv::privateTempRoot(), fixedTempFolder (home).getChildFile ("Quavrel")) << c.name;
    }

    // Catches a root that is created first and rejected afterwards.
    EXPECT_EQ (open.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

TEST (PrivateTempRoot, AFixedNameHeldBySomeoneElseGivesAFreshPrivateFolder)
{
    qvtest::TempHome home;
    qvtest::ScopedEnv noRuntime ("XDG_RUNTIME_DIR", std::nullopt);

    // Someone else was first: the fixed name points at a folder of theirs.
    const auto theirs = home.home().getChildFile ("theirs");
    ASSERT_TRUE (theirs.createDirectory());
    // The link must exist before the first call, which would otherwise be free to take the fixed
    // name.
    ASSERT_EQ (::symlink (theirs.getFullPathName().toRawUTF8(), fixedTempFolder (home).getFullPathName().toRawUTF8()), 0);

    const auto root = qv::privateTempRoot();
    ASSERT_NE (root, juce::File());
    const auto folder = root.getParentDirectory();
    EXPECT_EQ (folder.getParentDirectory(), home.tempDir());
    // The trailing hyphen rules out the fixed name itself: for user id 1000, "corvane-1000" fails
    // and "corvane-1000-x" passes.
    EXPECT_TRUE (folder.getFileName().startsWith (fixedTempFolder (home).getFileName() + "-")) << folder.getFileName();
    EXPECT_FALSE (folder.isSymbolicLink());
    EXPECT_EQ (modeOf (folder), 0700);
    EXPECT_EQ (modeOf (root), 0700);

    // The same folder for the rest of the process, told once in the log.
    EXPECT_EQ (qv::privateTempRoot(), root);
    // Counted after two calls, so a second message would fail here.
    EXPECT_EQ (home.countLogLines ("is not ours - using " + folder.getFullPathName()), 1);
    EXPECT_EQ (theirs.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

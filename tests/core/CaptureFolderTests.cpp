/*
 * Checks how a capture folder and the .lock file beside it live and die together: a held flock on
 * that file marks the folder as in use, and a missing or unheld one marks it as left over. The
 * helpers lay out folders by hand as another process would leave them, and probe a lock from
 * outside its holder. One test starts a processor among dead, live and unrelated entries and looks
 * at what remains, while the other follows one folder from its first use to its owner's
 * destruction. Both create a TempHome before they ask for the parent folder.
 */
#include "core/CaptureFolder.h"
#include "plugin/PluginProcessor.h"
#include "tests/core/AudioTestUtils.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace
{
/** An instance folder as another process leaves it: a capture inside, and its lock file beside. */
juce::File instanceFolderWithCapture (const juce::String& hexId)
{
    const auto folder = qv::CaptureFolder::parent().getChildFile ("instance-" + hexId);
    folder.createDirectory();
    folder.getChildFile ("capture-2026-01-01 10.00.00.wav").replaceWithText ("RIFF");
    // create() makes the file without locking it, so the folder counts as left over until somebody
    // takes the lock.
    folder.getSiblingFile (folder.getFileName() + ".lock").create();
    return folder;
}

juce::File lockOf (const juce::File& folder) { return folder.getSiblingFile (folder.getFileName() + ".lock"); }

bool someoneHolds (const juce::File& lock)
{
    // Without O_CREAT a missing lock file gives false, and the probe cannot bring one into being.
    const auto fd = ::open (lock.getFullPathName().toRawUTF8(), O_RDWR | O_CLOEXEC);

    if (fd < 0)
        return false;

    // A flock belongs to the open file, not to the process, so this fresh descriptor conflicts
    // even with a lock held by this process. LOCK_NB makes the call return at once, and if the
    // probe does get the lock, closing the descriptor gives it back.
    const auto held = ::flock (fd, LOCK_EX | LOCK_NB) != 0;
    ::close (fd);
    return held;
}
} // namespace

TEST (CaptureFolder, AStartRemovesTheLeftoversOfInstancesGoneAndKeepsLiveOnes)
{
    qvtest::TempHome home;
    ASSERT_TRUE (qv::CaptureFolder::parent().createDirectory());

    // Gone: a lock nobody holds, and a folder whose lock was already taken away.
    const auto crashed = instanceFolderWithCapture ("0123456789abcdef0123456789abcdef");
    const auto halfCleared = instanceFolderWithCapture ("fedcba9876543210fedcba9876543210");
    ASSERT_TRUE (lockOf (halfCleared).deleteFile());

    // Live: an instance of this process, and one of another process holding its lock.
    qv::CaptureFolder sameProcess;
    const auto sameProcessFolder = sameProcess.get();
    ASSERT_NE (sameProcessFolder, juce::File());
    ASSERT_TRUE (sameProcessFolder.getChildFile ("capture-a.wav").replaceWithText ("RIFF"));

    const auto otherProcessFolder = instanceFolderWithCapture ("00000000000000000000000000000001");
    qvtest::ChildProcess holder;
    // With --no-fork the flock tool becomes the sleep command instead of starting it as a child.
    // One process therefore holds the lock, and stopping it frees the lock; a separate sleep would
    // keep the inherited descriptor open.
    ASSERT_TRUE (
        holder.start ({"/usr/bin/flock", "--no-fork", lockOf (otherProcessFolder).getFullPathName(), "sleep", "120"},
                      home.environment(), home.home().getChildFile ("flock.out")));
    // The child needs a moment to take its lock. Starting the processor sooner could sweep this
    // folder as left over.
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return someoneHolds (lockOf (otherProcessFolder)); }));

    // Not named as ours: left alone.
    const auto loose = qv::CaptureFolder::parent().getChildFile ("capture-old.wav");
    ASSERT_TRUE (loose.replaceWithText ("RIFF"));
    // The prefix matches but the rest is not 32 hex digits like the ids above, so the prefix alone
    // must not be enough for removal.
    const auto foreign = qv::CaptureFolder::parent().getChildFile ("instance-notours");
    ASSERT_TRUE (foreign.createDirectory());

    // A new instance starts.
    auto processor = qvtest::makeProcessor (juce::AudioProcessor::wrapperType_VST3);

    EXPECT_FALSE (crashed.exists());
    EXPECT_FALSE (lockOf (crashed).exists());
    EXPECT_FALSE (halfCleared.exists());
    EXPECT_TRUE (sameProcessFolder.getChildFile ("capture-a.wav").existsAsFile());
    EXPECT_TRUE (lockOf (sameProcessFolder).existsAsFile());
    EXPECT_TRUE (otherProcessFolder.getChildFile ("capture-2026-01-01 10.00.00.wav").existsAsFile());
    EXPECT_TRUE (lockOf (otherProcessFolder).existsAsFile());
    EXPECT_TRUE (loose.existsAsFile());
    EXPECT_TRUE (foreign.isDirectory());
    // The two are crashed and halfCleared, reported together in a single log line.
    EXPECT_EQ (home.countLogLines ("capture: removed 2 capture folder(s) left by instances gone"), 1)
        << home.logLines().joinIntoString ("\n");

    // Once the other process has ended, its folder is a leftover like any.
    holder.stop();
    // The sweep is called directly here, with sameProcess still alive, so its folder has to
    // survive a second pass too.
    qv::CaptureFolder::removeLeftovers();
    EXPECT_FALSE (otherProcessFolder.exists());
    EXPECT_FALSE (lockOf (otherProcessFolder).exists());
    EXPECT_TRUE (sameProcessFolder.getChildFile ("capture-a.wav").existsAsFile());
}

TEST (CaptureFolder, AnInstanceTakesItsFolderAwayWhenNoCaptureIsLeftInIt)
{
    qvtest::TempHome home;
    // Declared outside the scopes below so that the paths can still be checked after each
    // CaptureFolder is destroyed.
    juce::File emptied, notEmptied;

    {
        qv::CaptureFolder folder;
        EXPECT_EQ (folder.existing(), juce::File()); // nothing made before the first capture
        emptied = folder.get();
        ASSERT_NE (emptied, juce::File());
        EXPECT_EQ (emptied.getParentDirectory(), qv::CaptureFolder::parent());

        const auto kept = emptied.getChildFile ("kept.wav");
        const auto dropped = emptied.getChildFile ("dropped.wav");
        ASSERT_TRUE (kept.replaceWithText ("RIFF") && dropped.replaceWithText ("RIFF"));

        folder.deleteAllExcept ({kept});
        EXPECT_TRUE (kept.existsAsFile());
        EXPECT_FALSE (dropped.exists());

        // An empty list keeps nothing. The folder is then empty when its owner goes out of scope,
        // which is what lets both it and its lock disappear.
        folder.deleteAllExcept ({});
        EXPECT_FALSE (kept.exists());
    }

    EXPECT_FALSE (emptied.exists());
    EXPECT_FALSE (lockOf (emptied).exists());

    // A capture still inside (its writer let go on a stalled disk): both stay, for a later start.
    {
        qv::CaptureFolder folder;
        notEmptied = folder.get();
        ASSERT_TRUE (notEmptied.getChildFile ("capture.wav").replaceWithText ("RIFF"));
    }

    EXPECT_TRUE (notEmptied.getChildFile ("capture.wav").existsAsFile());
    EXPECT_TRUE (lockOf (notEmptied).existsAsFile());

    // A capture inside holds back the owner's destructor but not this sweep, which goes by the
    // lock, and nobody holds that any more.
    qv::CaptureFolder::removeLeftovers();
    EXPECT_FALSE (notEmptied.exists());
    EXPECT_FALSE (lockOf (notEmptied).exists());
}

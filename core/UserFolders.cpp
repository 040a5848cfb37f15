/*
 * Finds the per-user folders for settings, state and temporary files. The XDG lookups only compute
 * a path, while privateTempRoot also creates folders and checks them through ensurePrivateFolder.
 * It tries the runtime folder, then a fixed name in the system temporary folder, then a random
 * name beside it, and gives an invalid File when all of them fail.
 */
#include "core/UserFolders.h"

#include "core/Log.h"
#include "core/Utf8Text.h"

#include <cstdlib>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace qv
{
namespace
{
juce::File xdgFolder (const char* variable, const char* fallbackUnderHome)
{
    // An unset or ill-formed variable comes back empty, which is not absolute, so it takes the
    // fallback too.
    const auto value = environmentText (variable);

    // The XDG rules ignore relative paths.
    if (juce::File::isAbsolutePath (value))
        return juce::File (value);

    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (fallbackUnderHome);
}
} // namespace

juce::File configHome() { return xdgFolder ("XDG_CONFIG_HOME", ".config"); }

juce::File stateHome() { return xdgFolder ("XDG_STATE_HOME", ".local/state"); }

juce::File desktopFolder()
{
    const auto desktop = juce::File::getSpecialLocation (juce::File::userDesktopDirectory);

    if (desktop.isDirectory())
        return desktop;

    return juce::File::getSpecialLocation (juce::File::userHomeDirectory);
}

bool ensurePrivateFolder (const juce::File& dir)
{
    const auto path = dir.getFullPathName().toRawUTF8();

    // An existing entry is no failure yet; the checks below decide whether it can be used. Only
    // the last path component is created, so the parent must exist.
    if (::mkdir (path, 0700) != 0 && errno != EEXIST)
        return false;

    struct stat info {};

    // lstat looks at the entry itself, so a symbolic link fails S_ISDIR even when it points to a
    // folder of ours.
    if (::lstat (path, &info) != 0 || ! S_ISDIR (info.st_mode) || info.st_uid != ::getuid())
        return false;

    if ((info.st_mode & 0777) != 0700 && ::chmod (path, 0700) != 0)
        return false;

    return true;
}

namespace
{
/** The login manager's per-user runtime folder, when it is set, absolute, ours and private. */
juce::File runtimeFolder()
{
    const auto value = environmentText ("XDG_RUNTIME_DIR");

    if (! juce::File::isAbsolutePath (value))
        return {};

    struct stat info {};

    // Any group or other permission rules the folder out: 0750 & 077 leaves 050. Its mode is not
    // changed here.
    if (::lstat (value.toRawUTF8(), &info) != 0 || ! S_ISDIR (info.st_mode) || info.st_uid != ::getuid()
        || (info.st_mode & 077) != 0)
        return {};

    return juce::File (value);
}

/** A fresh private folder beside a fixed name that someone else holds; one per process and
    temporary folder. */
juce::File fallbackFolderFor (const juce::File& fixed)
{
    static std::mutex lock;
    static juce::File madeFor, made;

    const std::lock_guard<std::mutex> guard (lock);

    // Reuses this process's earlier folder, and creates it again if it has been deleted since.
    if (madeFor == fixed && ensurePrivateFolder (made))
        return made;

    // mkdtemp replaces the six X in place, so it needs a writable buffer, and creates the folder
    // with mode 0700.
    auto pattern = (fixed.getFullPathName() + "-XXXXXX").toStdString();

    if (::mkdtemp (pattern.data()) == nullptr)
        return {};

    madeFor = fixed;
    made = juce::File (juce::String::fromUTF8 (pattern.c_str()));
    logMessage ("app: " + fixed.getFullPathName() + " is not ours - using " + made.getFullPathName());
    return made;
}
} // namespace

juce::File privateTempRoot()
{
    auto userFolder = runtimeFolder();

    if (userFolder != juce::File())
        userFolder = userFolder.getChildFile ("corvane");

    if (userFolder == juce::File() || ! ensurePrivateFolder (userFolder))
    {
        // A fixed name in the shared folder can be taken first by another user.
        const auto systemTemp = juce::File::getSpecialLocation (juce::File::tempDirectory);
        userFolder = systemTemp.getChildFile ("corvane-" + juce::String ((int) ::getuid()));

        if (! ensurePrivateFolder (userFolder))
            userFolder = fallbackFolderFor (userFolder);

        if (userFolder == juce::File())
            return {};
    }

    // The parent has passed its check by now, and must exist before this folder can be made.
    const auto root = userFolder.getChildFile ("Quavrel");
    return ensurePrivateFolder (root) ? root : juce::File();
}
} // namespace qv

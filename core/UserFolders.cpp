#include "core/UserFolders.h"

#include <sys/stat.h>
#include <unistd.h>

namespace qv
{
namespace
{
juce::File xdgFolder (const char* variable, const char* fallbackUnderHome)
{
    const auto value = juce::SystemStats::getEnvironmentVariable (variable, {});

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

    if (::mkdir (path, 0700) != 0 && errno != EEXIST)
        return false;

    struct stat info {};

    if (::lstat (path, &info) != 0 || ! S_ISDIR (info.st_mode) || info.st_uid != ::getuid())
        return false;

    if ((info.st_mode & 0777) != 0700 && ::chmod (path, 0700) != 0)
        return false;

    return true;
}

juce::File privateTempRoot()
{
    const auto systemTemp = juce::File::getSpecialLocation (juce::File::tempDirectory);
    const auto userFolder = systemTemp.getChildFile ("corvane-" + juce::String ((int) ::getuid()));

    if (! ensurePrivateFolder (userFolder))
        return {};

    const auto root = userFolder.getChildFile ("Quavrel");
    return ensurePrivateFolder (root) ? root : juce::File();
}
} // namespace qv

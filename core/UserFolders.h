#pragma once

#include <juce_core/juce_core.h>

namespace qv
{
/** $XDG_CONFIG_HOME, else ~/.config. */
juce::File configHome();

/** $XDG_STATE_HOME, else ~/.local/state. */
juce::File stateHome();

/** The user's desktop folder (XDG), else the home folder. */
juce::File desktopFolder();

/** The "Quavrel" folder of the temporary layout (captures, one folder per conversion). It lives in
    a per-user folder of mode 0700 under the system temporary folder, because that one is shared on
    Linux. Created on demand; gives an invalid juce::File when the folder is not safely ours
    (another owner, a symbolic link, wrong permissions that can't be fixed). */
juce::File privateTempRoot();

/** Creates dir if missing (mode 0700) and checks that it is a real folder owned by this user and
    not a symbolic link, tightening its mode to 0700. */
bool ensurePrivateFolder (const juce::File& dir);
} // namespace qv

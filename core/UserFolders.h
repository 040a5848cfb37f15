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
    a per-user folder of mode 0700: "corvane" in $XDG_RUNTIME_DIR when that is set and ours, else
    "corvane-<uid>" in the system temporary folder, which is shared on Linux; when that name is held
    by someone else, a fresh private folder beside it for the rest of the process. Created on
    demand; gives an invalid juce::File when no folder is safely ours. */
juce::File privateTempRoot();

/** Creates dir if missing (mode 0700) and checks that it is a real folder owned by this user and
    not a symbolic link, tightening its mode to 0700. */
bool ensurePrivateFolder (const juce::File& dir);
} // namespace qv

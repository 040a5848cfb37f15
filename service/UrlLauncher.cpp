/*
 * Checks web addresses and hands the accepted ones to the desktop's browser through xdg-open, and
 * builds the sign-up and upgrade addresses. open asks refusalReason first and calls launch only
 * when the reason comes back empty; isOpenable gives the same verdict without launching. launch
 * itself checks nothing, so a direct caller must have validated the address.
 */
#include "service/UrlLauncher.h"

#include "core/AppConfig.h"
#include "core/Log.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <thread>

extern char** environ;

namespace qv
{
juce::String UrlLauncher::refusalReason (const juce::String& url)
{
    if (url.isEmpty())
        return "empty";

    for (auto p = url.getCharPointer(); ! p.isEmpty(); ++p)
    {
        if (*p == ' ')
            return "contains a blank";

        if (*p < 0x20 || *p == 0x7f)
            return "contains a control character";
    }

    const auto parts = AppConfig::parseUrl (url);

    if (! parts.valid)
        return "not a well-formed web address";

    // Plain http passes only for a loopback host; an empty reason means accepted.
    if (parts.scheme == "https" || (parts.scheme == "http" && AppConfig::isLoopbackHost (parts.host)))
        return {};

    return parts.scheme == "http" ? "plain http to a host that is not this machine" : "not https";
}

bool UrlLauncher::isOpenable (const juce::String& url) { return refusalReason (url).isEmpty(); }

bool UrlLauncher::open (const juce::String& url)
{
    if (const auto reason = refusalReason (url); reason.isNotEmpty())
    {
        logMessage ("app: refused to open a web address, " + reason + " (" + sanitiseForLog (urlForLog (url), 120) +
                    ")");
        return false;
    }

    return launch (url);
}

bool UrlLauncher::launch (const juce::String& url)
{
    // Local strings because argv needs writable char pointers; no shell is involved, so & or ; in
    // the address stays literal.
    std::string program = "xdg-open";
    std::string argument = url.toStdString();
    char* argv[] = { program.data(), argument.data(), nullptr };

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0);
    // Must follow the open of descriptor 1: actions run in order, and stderr copies whatever
    // stdout is then.
    posix_spawn_file_actions_adddup2 (&actions, 1, 2);

    pid_t pid = -1;
    const auto result = posix_spawnp (&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy (&actions);

    // posix_spawnp returns the error number itself; success means only that the process started.
    if (result != 0)
    {
        logMessage ("app: could not start xdg-open to open the browser (error " + juce::String (result) + ")");
        return false;
    }

    // xdg-open hands the address to the browser and ends; reap it so that no zombie stays.
    std::thread ([pid]
                 {
                     // waitpid blocks, hence the detached thread, with pid captured by value
                     // because launch returns first.
                     int status = 0;
                     ::waitpid (pid, &status, 0);
                 })
        .detach();

    return true;
}

juce::String signupPageUrl (const juce::String& hubUrl) { return hubUrl + "/auth/signup"; }

juce::String upgradePageUrl (const juce::String& hubUrl, const juce::String& campaign)
{
    // With true, the campaign is escaped as a parameter: "a&b" becomes "a%26b" and cannot start
    // another one.
    return hubUrl + "/promotional?utm_source=vst&utm_medium=plugin&utm_campaign="
           + juce::URL::addEscapeChars (campaign, true);
}

UrlLauncher& UrlLauncher::desktop()
{
    static UrlLauncher launcher;
    return launcher;
}
} // namespace qv

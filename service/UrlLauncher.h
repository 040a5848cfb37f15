#pragma once

#include <juce_core/juce_core.h>

namespace qv
{
/** Opens web pages in the user's browser. The address goes to xdg-open as one argument, never
    through a shell, and only a well-formed https address, or http on a loopback host, is opened.
    Tests give the account manager a subclass that records what would be opened. */
class UrlLauncher
{
public:
    UrlLauncher() = default;
    virtual ~UrlLauncher() = default;

    /** Opens the address when it is safe to; false when it was refused or could not be opened. */
    bool open (const juce::String& url);

    /** https with a valid host, or http on a loopback host; no blanks or control characters. */
    static bool isOpenable (const juce::String& url);

    /** Why the address would be refused ("contains a blank", "not https", ...); empty when it
        would be opened. */
    static juce::String refusalReason (const juce::String& url);

    /** The launcher that opens the desktop's default browser. */
    static UrlLauncher& desktop();

protected:
    /** Hands an already checked address to the browser. */
    virtual bool launch (const juce::String& url);

private:
    JUCE_DECLARE_NON_COPYABLE (UrlLauncher)
};

/** The hub's sign-up page. */
juce::String signupPageUrl (const juce::String& hubUrl);

/** The hub's upgrade page, tagged with the place it was opened from ("account_menu",
    "upgrade_header", "out_of_credits"). */
juce::String upgradePageUrl (const juce::String& hubUrl, const juce::String& campaign);
} // namespace qv

#pragma once

#include <juce_core/juce_core.h>

namespace qvtest
{
/** A private D-Bus session bus with an unlocked gnome-keyring in a throw-away HOME, so that
    secret-store tests never reach the developer's own keyring. The bus is started once per test
    process (the D-Bus client library keeps its session connection for the life of the process)
    and torn down when the process exits; every KeyringSession is a handle on it. Make one
    before anything touches the Secret Service. */
class KeyringSession
{
public:
    KeyringSession();

    /** True when the bus and the keyring daemon answer. */
    bool isRunning() const;

    juce::String busAddress() const;

    /** The stored secret of a generic item (service, account "jwt"), read directly from the
        keyring; empty when there is none. */
    static juce::String lookupToken (const juce::String& service);

    /** Writes raw bytes as the secret of that item, bypassing the store under test. */
    static bool storeRawToken (const juce::String& service, const juce::MemoryBlock& bytes);
};
} // namespace qvtest

#pragma once

#include <juce_core/juce_core.h>

namespace qv
{
/** Keeps the account token in the desktop's Secret Service (libsecret): one generic password under
    the product's identifier with the account "jwt". Where no Secret Service answers, the token is
    held in memory for the rest of this run and never written anywhere in the clear. */
class KeychainStore
{
public:
    explicit KeychainStore (juce::String serviceIdentifier);

    /** Replaces the stored token. Failures are logged, never reported. */
    void write (const juce::String& token);

    /** Forgets the stored token. */
    void clear();

    /** The stored token; empty when there is none or it cannot be read. */
    juce::String read() const;

    /** The identifier under which the token is stored. */
    const juce::String service;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KeychainStore)
};
} // namespace qv

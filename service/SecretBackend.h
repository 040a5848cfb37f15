#pragma once

#include <juce_core/juce_core.h>

namespace qv
{
/** Where the account token is kept, one item per service identifier. The calls block (the
    Secret Service may wait on a prompt for the user), so they are made only on a secret store's
    own worker thread. */
class SecretBackend
{
public:
    virtual ~SecretBackend() = default;

    /** Replaces the item with this token; an empty token leaves no item. Failures are logged. */
    virtual void store (const juce::String& service, const juce::String& token) = 0;

    /** Deletes the item; a missing item is no error. */
    virtual void clear (const juce::String& service) = 0;

    /** The stored token; empty when there is none or it cannot be read. */
    virtual juce::String lookup (const juce::String& service) = 0;
};
} // namespace qv

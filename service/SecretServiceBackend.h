#pragma once

#include "service/SecretBackend.h"

#include <memory>

namespace qv
{
/** The desktop's Secret Service through libsecret: a generic password with the attributes
    "service" and "account" = "jwt". Where no Secret Service answers, the token is held in memory
    for the rest of this run and never written anywhere in the clear. */
class SecretServiceBackend : public SecretBackend
{
public:
    void store (const juce::String& service, const juce::String& token) override;
    void clear (const juce::String& service) override;
    juce::String lookup (const juce::String& service) override;

    /** The one instance every secret store uses unless told otherwise. */
    static std::shared_ptr<SecretBackend> shared();
};
} // namespace qv

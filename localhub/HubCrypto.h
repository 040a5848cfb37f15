#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <string>

namespace qv::localhub
{
/** Random bytes from OpenSSL's generator. */
std::string randomBytes (size_t count);
std::string toHex (const std::string& bytes);
std::string randomHex (size_t byteCount);

std::string hmacSha256 (const std::string& key, const std::string& data);
std::string base64UrlEncode (const std::string& bytes);
std::optional<std::string> base64UrlDecode (const std::string& text);
bool constantTimeEquals (const std::string& a, const std::string& b);

/** A salted PBKDF2 hash, so that no password is kept as given. */
struct PasswordHash
{
    static PasswordHash make (const std::string& password);
    bool matches (const std::string& password) const;
    bool isSet() const { return ! hash.empty(); }

    std::string salt, hash;
};

/** HS256 JSON Web Tokens under a key made when the signer is made. */
class TokenSigner
{
public:
    TokenSigner();

    std::string issue (const juce::var& payload) const;

    /** The payload when the token is well formed, signed by this signer and not expired. */
    std::optional<juce::var> verify (const std::string& token) const;

private:
    std::string key;
};

/** Signatures of storage URLs: method, key and expiry under a key made at construction. */
class UrlSigner
{
public:
    UrlSigner();

    std::string sign (const std::string& method, const std::string& key, juce::int64 expiresMs) const;
    bool check (const std::string& method, const std::string& key, juce::int64 expiresMs,
                const std::string& signatureHex) const;

private:
    std::string secret;
};
} // namespace qv::localhub

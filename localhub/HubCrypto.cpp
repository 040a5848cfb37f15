/*
 * Supplies the hub's random values, encodings, password hashes and signatures on top of OpenSSL.
 * TokenSigner and UrlSigner each draw a random 32-byte key when constructed and sign with
 * hmacSha256, so what one instance signed does not verify under another. Checks recompute the
 * expected value and compare it through constantTimeEquals. Failures of OpenSSL's generator, HMAC
 * or PBKDF2 throw, while malformed input to the decoder or to verify gives an empty optional.
 */
#include "localhub/HubCrypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <stdexcept>

namespace qv::localhub
{
std::string randomBytes (size_t count)
{
    std::string out (count, '\0');

    // A count of zero skips the generator and returns an empty string. RAND_bytes reports success
    // as 1, so any other result throws rather than handing back the zero-filled buffer.
    if (count > 0 && RAND_bytes (reinterpret_cast<unsigned char*> (out.data()), (int) count) != 1)
        throw std::runtime_error ("no random bytes");

    return out;
}

std::string toHex (const std::string& bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    out.reserve (bytes.size() * 2);

    for (auto c : bytes)
    {
        // char may be signed, and shifting a negative value would give an index outside the table.
        // Byte 0xA7 becomes a7.
        const auto b = (unsigned char) c;
        out += digits[b >> 4];
        out += digits[b & 15];
    }

    return out;
}

std::string randomHex (size_t byteCount) { return toHex (randomBytes (byteCount)); }

std::string hmacSha256 (const std::string& key, const std::string& data)
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;

    if (HMAC (EVP_sha256(), key.data(), (int) key.size(),
              reinterpret_cast<const unsigned char*> (data.data()), data.size(), out, &length) == nullptr)
        throw std::runtime_error ("HMAC failed");

    // Returns the raw digest, 32 bytes for SHA-256, which may contain zero bytes; hence the
    // explicit length.
    return std::string (reinterpret_cast<const char*> (out), length);
}

std::string base64UrlEncode (const std::string& bytes)
{
    // Four characters for each started group of three bytes, plus one for the terminating zero
    // that EVP_EncodeBlock writes. For 32 bytes that is 45, of which 44 are text and 43 remain
    // without padding.
    std::string out (4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const auto n = EVP_EncodeBlock (reinterpret_cast<unsigned char*> (out.data()),
                                    reinterpret_cast<const unsigned char*> (bytes.data()), (int) bytes.size());
    out.resize ((size_t) n);

    while (! out.empty() && out.back() == '=')
        out.pop_back();

    for (auto& c : out)
    {
        if (c == '+') c = '-';
        else if (c == '/') c = '_';
    }

    return out;
}

// Reverses base64UrlEncode and also accepts the standard + and / characters. Padding in the input
// is refused, as = is not in the accepted set.
std::optional<std::string> base64UrlDecode (const std::string& text)
{
    std::string s;
    s.reserve (text.size() + 3);

    for (auto c : text)
    {
        if (c == '-') c = '+';
        else if (c == '_') c = '/';
        else if (! (std::isalnum ((unsigned char) c) || c == '+' || c == '/'))
            return std::nullopt;

        s += c;
    }

    // One leftover character carries six bits, too few for a byte, so no valid text has this
    // length.
    if (s.size() % 4 == 1)
        return std::nullopt;

    size_t padding = 0;

    while (s.size() % 4 != 0)
    {
        s += '=';
        ++padding;
    }

    std::string out (s.size() / 4 * 3, '\0');
    const auto n = EVP_DecodeBlock (reinterpret_cast<unsigned char*> (out.data()),
                                    reinterpret_cast<const unsigned char*> (s.data()), (int) s.size());

    if (n < 0)
        return std::nullopt;

    // EVP_DecodeBlock counts the bytes that padding stands for, so they are cut off here: 43
    // characters get one =, decode to 33 bytes and shrink to 32.
    out.resize ((size_t) n - padding);
    return out;
}

bool constantTimeEquals (const std::string& a, const std::string& b)
{
    // Sizes are compared first because CRYPTO_memcmp reads a.size() bytes from both. Its running
    // time does not depend on where the contents differ.
    return a.size() == b.size() && CRYPTO_memcmp (a.data(), b.data(), a.size()) == 0;
}

//==============================================================================
namespace
{
// Not stored with the hash, so changing it makes every PasswordHash made earlier stop matching.
constexpr int passwordRounds = 20000;

std::string pbkdf2 (const std::string& password, const std::string& salt)
{
    std::string out (32, '\0');

    if (PKCS5_PBKDF2_HMAC (password.data(), (int) password.size(),
                           reinterpret_cast<const unsigned char*> (salt.data()), (int) salt.size(),
                           passwordRounds, EVP_sha256(), (int) out.size(),
                           reinterpret_cast<unsigned char*> (out.data())) != 1)
        throw std::runtime_error ("PBKDF2 failed");

    return out;
}
} // namespace

// Draws a fresh salt each time, so equal passwords get different hashes. An empty password leaves
// the hash unset, and matches then refuses every password, the empty one included.
PasswordHash PasswordHash::make (const std::string& password)
{
    PasswordHash h;

    if (! password.empty())
    {
        h.salt = randomBytes (16);
        h.hash = pbkdf2 (password, h.salt);
    }

    return h;
}

bool PasswordHash::matches (const std::string& password) const
{
    return isSet() && constantTimeEquals (pbkdf2 (password, salt), hash);
}

//==============================================================================
TokenSigner::TokenSigner() : key (randomBytes (32)) {}

// Builds header.body.signature, with the signature covering the first two parts exactly as
// encoded. The payload needs an exp in seconds for verify to accept the token.
std::string TokenSigner::issue (const juce::var& payload) const
{
    const auto header = base64UrlEncode (R"({"alg":"HS256","typ":"JWT"})");
    const auto body = base64UrlEncode (juce::JSON::toString (payload, true).toStdString());
    const auto signingInput = header + "." + body;
    return signingInput + "." + base64UrlEncode (hmacSha256 (key, signingInput));
}

// Requires exactly three parts and checks the signature before decoding or parsing anything, so
// the JSON parser sees only text that this signer signed.
std::optional<juce::var> TokenSigner::verify (const std::string& token) const
{
    const auto firstDot = token.find ('.');
    const auto secondDot = firstDot == std::string::npos ? std::string::npos : token.find ('.', firstDot + 1);

    if (secondDot == std::string::npos || token.find ('.', secondDot + 1) != std::string::npos)
        return std::nullopt;

    const auto signingInput = token.substr (0, secondDot);
    const auto expected = base64UrlEncode (hmacSha256 (key, signingInput));

    if (! constantTimeEquals (expected, token.substr (secondDot + 1)))
        return std::nullopt;

    const auto header = base64UrlDecode (token.substr (0, firstDot));
    const auto body = base64UrlDecode (token.substr (firstDot + 1, secondDot - firstDot - 1));

    if (! header || ! body)
        return std::nullopt;

    if (juce::JSON::parse (juce::String (*header)).getProperty ("alg", {}).toString() != "HS256")
        return std::nullopt;

    auto payload = juce::JSON::parse (juce::String::fromUTF8 (body->data(), (int) body->size()));

    if (! payload.isObject())
        return std::nullopt;

    // A missing exp reads as 0 and counts as expired. The clock is cut to whole seconds, so at
    // second 1000 an exp of 1000 is refused and 1001 passes.
    const auto exp = (juce::int64) payload.getProperty ("exp", 0);

    if (exp <= juce::Time::currentTimeMillis() / 1000)
        return std::nullopt;

    return payload;
}

//==============================================================================
UrlSigner::UrlSigner() : secret (randomBytes (32)) {}

std::string UrlSigner::sign (const std::string& method, const std::string& key, juce::int64 expiresMs) const
{
    // The line breaks keep neighbouring fields from running together, and the method is included
    // so that a GET signature does not serve for a PUT.
    return toHex (hmacSha256 (secret, method + "\n" + key + "\n" + std::to_string (expiresMs)));
}

// The expiry is just part of the signed text here; whether it has passed is for the caller to
// compare with the clock.
bool UrlSigner::check (const std::string& method, const std::string& key, juce::int64 expiresMs,
                       const std::string& signatureHex) const
{
    return constantTimeEquals (sign (method, key, expiresMs), signatureHex);
}
} // namespace qv::localhub

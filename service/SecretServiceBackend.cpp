/*
 * Keeps one token per service identifier in the desktop's Secret Service through libsecret, and in
 * process memory when that cannot be used. Each operation opens the library, makes a blocking call
 * with the same two attributes, and judges the outcome by the error it hands back. Storing clears
 * both places before it writes to one of them; looking up asks the Secret Service first and turns
 * to memory on an error or when no item is found.
 */
#include "service/SecretServiceBackend.h"

#include "core/Log.h"
#include "core/Utf8Text.h"

#include "service/SecretServiceLibrary.h"
#include "service/TokenSecretSchema.h"

#include <cstring>
#include <map>
#include <mutex>

namespace qv
{
// The attribute names here must match the name and value pairs passed in the calls below, as
// libsecret checks those against the schema. The static is built once and lives on, so callers may
// keep its address.
const SecretSchema& tokenSecretSchema()
{
    static const SecretSchema schema = []
    {
        // Zeroing everything leaves a null name after the second attribute, which ends the list
        // for libsecret.
        SecretSchema s{};
        s.name = "org.freedesktop.Secret.Generic";
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();

    return schema;
}

namespace
{
constexpr const char* accountName = "jwt";

// Tokens kept for this run when no Secret Service answers, by service identifier.
struct MemoryFallback
{
    std::mutex lock;
    std::map<juce::String, juce::String> tokens;
};

MemoryFallback& memoryFallback()
{
    // Never destroyed: a call still waiting on a prompt when the process exits may come back to it.
    static auto* const fallback = new MemoryFallback();
    return *fallback;
}

void setMemoryToken (const juce::String& service, const juce::String& token)
{
    auto& fallback = memoryFallback();
    const std::lock_guard<std::mutex> guard (fallback.lock);

    // An empty token is never kept as an entry, so an empty answer from memoryToken() means there
    // is none.
    if (token.isEmpty())
        fallback.tokens.erase (service);
    else
        fallback.tokens[service] = token;
}

juce::String memoryToken (const juce::String& service)
{
    auto& fallback = memoryFallback();
    const std::lock_guard<std::mutex> guard (fallback.lock);
    const auto it = fallback.tokens.find (service);
    return it != fallback.tokens.end() ? it->second : juce::String();
}

void logUnavailable (const char* operation, const juce::String& reason)
{
    logMessage ("auth: no Secret Service answered (" + juce::String (operation) + ": " + sanitiseForLog (reason, 160) +
                ") - the token is kept in memory for this run only");
}

/** Logs an unanswered Secret Service call and frees the error. */
void logUnavailable (const SecretServiceLibrary& secrets, const char* operation, GError* error)
{
    // The message belongs to the error, so it has to be read before the error is freed.
    logUnavailable (operation, textFromUtf8 (error->message, std::strlen (error->message)));
    secrets.errorFree (error);
}

/** The library, or null after logging that it could not be opened. */
const SecretServiceLibrary* openSecrets (const char* operation)
{
    const auto* secrets = secretServiceLibrary();

    if (secrets == nullptr)
        logUnavailable (operation, "libsecret-1.so.0 could not be loaded");

    return secrets;
}
} // namespace

std::shared_ptr<SecretBackend> SecretServiceBackend::shared()
{
    // Callers share ownership, so the instance outlives this static at exit for as long as one of
    // them still holds it.
    static const auto instance = std::make_shared<SecretServiceBackend>();
    return instance;
}

void SecretServiceBackend::store (const juce::String& service, const juce::String& token)
{
    // The old item has to go first: if the new token ends up in memory only, an item left in the
    // Secret Service would be found before it by lookup().
    clear (service);

    if (token.isEmpty())
        return;

    const auto* secrets = openSecrets ("store");

    if (secrets == nullptr)
    {
        setMemoryToken (service, token);
        return;
    }

    GError* error = nullptr;
    // The label is what the user sees in a keyring program and plays no part in finding the item;
    // a service "abc" gives "abc (jwt)".
    const auto label = service + " (" + accountName + ")";

    // The first nullptr is the cancellable, so nothing can interrupt the call; the last one ends
    // the variable argument list and must stay.
    secrets->passwordStore (&tokenSecretSchema(), SECRET_COLLECTION_DEFAULT, label.toRawUTF8(), token.toRawUTF8(),
                            nullptr, &error,
                            "service", service.toRawUTF8(),
                            "account", accountName,
                            nullptr);

    if (error != nullptr)
    {
        logUnavailable (*secrets, "store", error);
        setMemoryToken (service, token);
    }
}

void SecretServiceBackend::clear (const juce::String& service)
{
    // Memory is emptied even when the library cannot be opened or the call below fails.
    setMemoryToken (service, {});

    const auto* secrets = openSecrets ("clear");

    if (secrets == nullptr)
        return;

    GError* error = nullptr;
    secrets->passwordClear (&tokenSecretSchema(), nullptr, &error,
                            "service", service.toRawUTF8(),
                            "account", accountName,
                            nullptr);

    // The call's return value only tells whether something was removed, and a missing item is no
    // failure, so the error alone decides.
    if (error != nullptr)
        logUnavailable (*secrets, "clear", error);
}

juce::String SecretServiceBackend::lookup (const juce::String& service)
{
    const auto* secrets = openSecrets ("lookup");

    if (secrets == nullptr)
        return memoryToken (service);

    GError* error = nullptr;
    // The binary variant hands back the data with its length, so it can be checked before it is
    // taken as text.
    auto* secret = secrets->passwordLookupBinary (&tokenSecretSchema(), nullptr, &error,
                                                  "service", service.toRawUTF8(),
                                                  "account", accountName,
                                                  nullptr);

    if (error != nullptr)
    {
        logUnavailable (*secrets, "lookup", error);
        return memoryToken (service);
    }

    // No error and no item: an earlier store() may have failed and left its token in memory.
    if (secret == nullptr)
        return memoryToken (service);

    // An item whose data is empty or starts with a zero byte holds no token.
    gsize length = 0;
    const auto* bytes = secrets->valueGet (secret, &length);
    juce::String token;

    // A token that is not valid text can't be sent; it reads as no token.
    if (bytes != nullptr && length > 0 && bytes[0] != 0 && isValidUtf8 (bytes, length))
        token = juce::String::fromUTF8 (bytes, (int) length);

    // The bytes belong to the secret, so it is released only after the token has been copied out.
    // An item that was found but holds no usable token gives an empty answer, without a look in
    // memory.
    secrets->valueUnref (secret);
    return token;
}
} // namespace qv

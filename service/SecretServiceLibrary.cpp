#include "service/SecretServiceLibrary.h"

#include <juce_core/juce_core.h>

#include <dlfcn.h>

#include <memory>

namespace qv
{
const SecretServiceLibrary* secretServiceLibrary()
{
    // Kept for the process's life, so that objects destroyed at exit can still call it.
    static const SecretServiceLibrary* const api = []() -> const SecretServiceLibrary*
    {
        // Never closed: its threads and caches live as long as the process.
        auto* library = ::dlopen ("libsecret-1.so.0", RTLD_NOW | RTLD_LOCAL);

        if (library == nullptr)
            return nullptr;

        auto table = std::make_unique<SecretServiceLibrary>();
        auto complete = true;

        const auto resolve = [&] (auto& slot, const char* name)
        {
            slot = reinterpret_cast<std::remove_reference_t<decltype (slot)>> (::dlsym (library, name));
            complete = complete && slot != nullptr;
        };

        resolve (table->passwordStore, "secret_password_store_sync");
        resolve (table->passwordStoreBinary, "secret_password_store_binary_sync");
        resolve (table->passwordClear, "secret_password_clear_sync");
        resolve (table->passwordLookupBinary, "secret_password_lookup_binary_sync");
        resolve (table->valueNew, "secret_value_new");
        resolve (table->valueGet, "secret_value_get");
        resolve (table->valueUnref, "secret_value_unref");
        resolve (table->errorFree, "g_error_free"); // GLib's, found through libsecret's dependencies

        return complete ? table.release() : nullptr;
    }();

    return api;
}
} // namespace qv

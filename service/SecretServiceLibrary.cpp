#include "service/SecretServiceLibrary.h"

#include "core/LibraryFunctions.h"

#include <memory>

namespace qv
{
const SecretServiceLibrary* secretServiceLibrary()
{
    // Kept for the process's life, so that objects destroyed at exit can still call it.
    static const SecretServiceLibrary* const api = []() -> const SecretServiceLibrary*
    {
        LibraryFunctions library ("libsecret-1.so.0");
        auto table = std::make_unique<SecretServiceLibrary>();

        library.resolve (table->passwordStore, "secret_password_store_sync");
        library.resolve (table->passwordStoreBinary, "secret_password_store_binary_sync");
        library.resolve (table->passwordClear, "secret_password_clear_sync");
        library.resolve (table->passwordLookupBinary, "secret_password_lookup_binary_sync");
        library.resolve (table->valueNew, "secret_value_new");
        library.resolve (table->valueGet, "secret_value_get");
        library.resolve (table->valueUnref, "secret_value_unref");
        library.resolve (table->errorFree, "g_error_free"); // GLib's, found through libsecret's dependencies

        return library.isComplete() ? table.release() : nullptr;
    }();

    return api;
}
} // namespace qv

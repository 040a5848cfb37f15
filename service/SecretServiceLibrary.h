#pragma once

#include <libsecret/secret.h>

namespace qv
{
/** The libsecret calls we make, resolved when the secret store is first used: linked directly,
    libsecret with GLib, GIO and gcrypt would be mapped into every host that merely scans the
    plug-in, though the token is needed only at sign-in. */
struct SecretServiceLibrary
{
    decltype (&::secret_password_store_sync) passwordStore;
    decltype (&::secret_password_store_binary_sync) passwordStoreBinary;
    decltype (&::secret_password_clear_sync) passwordClear;
    decltype (&::secret_password_lookup_binary_sync) passwordLookupBinary;
    decltype (&::secret_value_new) valueNew;
    decltype (&::secret_value_get) valueGet;
    decltype (&::secret_value_unref) valueUnref;
    decltype (&::g_error_free) errorFree;
};

/** Opens libsecret on the first call and keeps it for the process's life; null when the library
    or one of its functions is missing. Safe on any thread. */
const SecretServiceLibrary* secretServiceLibrary();
} // namespace qv

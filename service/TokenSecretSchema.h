#pragma once

#include <libsecret/secret.h>

namespace qv
{
/** The generic schema (attributes "service" and "account") under which the account token is
    stored; secret-tool uses the same one, so "secret-tool lookup service <id> account jwt" finds it. */
const SecretSchema& tokenSecretSchema();
} // namespace qv

#pragma once

#include <string>
#include <string_view>

#include "moor-core/base/result.h"
#include "moor-core/base/secret_buffer.h"
#include "moor-core/records/database_config.h"

namespace moor::database {

// The longest database password accepted (bytes).
inline constexpr std::size_t kMaxDatabasePassword = 4096;

// The only form in which the database password leaves the program: for
// PostgreSQL ("postgresql") one pgpass line "host:port:name:user:password\n"
// (backslashes doubled, then colons escaped, in the four text fields); for
// every other engine a MySQL option file section ("[client]", "protocol=tcp",
// host, port, user, password; values through escape_option_value). The
// result is a wiping buffer owned by the caller. Failures (nothing is built):
// a password over 4096 bytes or holding NUL; for PostgreSQL a password with a
// line feed or carriage return (pgpass has no escape for them). Any thread.
[[nodiscard]] Result<SecretBuffer> build_credentials_text(const DatabaseConfig& config, std::string_view password);

// A value for a MySQL option file: backslash, double quote, line feed,
// carriage return and tab escaped, then wrapped in double quotes.
[[nodiscard]] std::string escape_option_value(std::string_view value);

// `text` with every appearance of `secret` replaced by "[redacted]" /
// "[скрыто]" (the calling thread's language): the secret as typed, then its
// option-file form (quotes included), then its pgpass form. An empty secret
// changes nothing. Any thread.
[[nodiscard]] std::string redact_secret(std::string_view text, std::string_view secret);

}  // namespace moor::database

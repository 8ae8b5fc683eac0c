#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "moor-core/base/result.h"
#include "moor-core/base/secret_buffer.h"
#include "moor-core/json/uuid.h"
#include "moor-core/records/secret_codec.h"

namespace moor {

// The secrets of one HTTP(S) project as the credential store keeps them:
// the Basic password and the Cookie value (secrets, in wiped buffers), the
// origin and user name they belong to, and the version of this state.
// Every key may be missing (its default then); move-only.
struct HttpSecrets {
  std::optional<SecretBuffer> password;
  std::optional<SecretBuffer> cookies;
  std::string origin;
  std::string username;
  std::optional<Uuid> version;

  static constexpr auto json_record() {
    using namespace json;  // NOLINT
    return record<HttpSecrets>("HttpSecrets", field("password", &HttpSecrets::password).defaulted(),
                               field("cookies", &HttpSecrets::cookies).defaulted(),
                               field("origin", &HttpSecrets::origin).defaulted(),
                               field("username", &HttpSecrets::username).defaulted(),
                               field("version", &HttpSecrets::version).defaulted());
  }
};

// The compact document (five members always; absent values as null), in a
// wiped buffer. Does not fail for texts that are UTF-8; other bytes give the
// writer's error.
Result<SecretBuffer> encode_http_secrets(const HttpSecrets& secrets);
// Reads a whole document; a JsonError (kind Json) on failure. Callers give
// an empty stored text the default value themselves.
Result<HttpSecrets> decode_http_secrets(std::string_view document);

// The secrets of a project inside a project file.
struct BackupCredentials {
  SecretBuffer source;
  std::optional<SecretBuffer> database;
  SecretBuffer database_ssh;

  static constexpr auto json_record() {
    using namespace json;  // NOLINT
    return record<BackupCredentials>("BackupCredentials", field("source", &BackupCredentials::source),
                                     field("database", &BackupCredentials::database),
                                     field("database_ssh", &BackupCredentials::database_ssh));
  }
};

}  // namespace moor

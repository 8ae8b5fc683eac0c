// The system credential store on Linux: the freedesktop Secret Service
// through libsecret's synchronous password API.
#include <libsecret/secret.h>

#include <cstring>

#include "moor-core/platform/credential_store.h"

namespace moor::platform {
namespace {

// Items of this program: one schema, matched by name, two string attributes.
const SecretSchema* credential_schema() {
  static const SecretSchema schema = {
      "app.quillmoor.desktop.Credential",
      SECRET_SCHEMA_NONE,
      {
          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &schema;
}

// The one place GLib errors of this store become errors: the GError's
// message, its code as code(); the GError is freed.
Error secret_service_error(GError* error, std::string_view operation) {
  std::string text = "Secret Service ";
  text += operation;
  text += ": ";
  long code = 0;
  if (error != nullptr) {
    text += error->message != nullptr ? error->message : "unknown error";
    code = error->code;
    g_error_free(error);
  } else {
    text += "the call failed without a reason";
  }
  Error result(ErrorKind::Other, std::move(text));
  result.set_library_code(CodeLibrary::GLib, code);
  return result;
}

std::string item_label(const CredentialEntry& entry) { return entry.service + " (" + entry.account + ")"; }

class SecretServiceStore final : public CredentialStore {
 public:
  Result<void> write(const CredentialEntry& entry, const SecretBuffer& secret) override {
    // The value is handed over with its length, so any bytes read back
    // unchanged; libsecret keeps its copy in its own non-pageable memory.
    SecretValue* value = secret_value_new(secret.data() == nullptr ? "" : secret.data(),
                                          static_cast<gssize>(secret.size()), "text/plain");
    GError* error = nullptr;
    const std::string label = item_label(entry);
    const gboolean stored = secret_password_store_binary_sync(
        credential_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value, nullptr, &error, "service",
        entry.service.c_str(), "account", entry.account.c_str(), nullptr);
    secret_value_unref(value);
    if (!stored || error != nullptr) return secret_service_error(error, "store");
    return ok();
  }

  Result<std::optional<SecretBuffer>> read(const CredentialEntry& entry) override {
    GError* error = nullptr;
    SecretValue* value = secret_password_lookup_binary_sync(credential_schema(), nullptr, &error, "service",
                                                            entry.service.c_str(), "account",
                                                            entry.account.c_str(), nullptr);
    if (error != nullptr) {
      if (value != nullptr) secret_value_unref(value);
      return secret_service_error(error, "lookup");
    }
    if (value == nullptr) return std::optional<SecretBuffer>();
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    std::optional<SecretBuffer> secret(std::in_place, std::string_view(bytes == nullptr ? "" : bytes, length));
    secret_value_unref(value);
    return secret;
  }

  Result<bool> remove(const CredentialEntry& entry) override {
    GError* error = nullptr;
    const gboolean removed = secret_password_clear_sync(credential_schema(), nullptr, &error, "service",
                                                        entry.service.c_str(), "account", entry.account.c_str(),
                                                        nullptr);
    if (error != nullptr) return secret_service_error(error, "delete");
    return removed != FALSE;
  }
};

}  // namespace

std::shared_ptr<CredentialStore> secret_service_store() { return std::make_shared<SecretServiceStore>(); }

}  // namespace moor::platform

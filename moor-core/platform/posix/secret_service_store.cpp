// The system credential store on Linux: the freedesktop Secret Service
// through libsecret's synchronous password API.
#include <libsecret/secret.h>

#include <cstring>

#include "moor-core/platform/credential_store.h"

namespace moor::platform {
namespace {

// Items of this program: one schema, matched by name, two string attributes.
const SecretSchema* credential_schema() {
  static const SecretSchema schema = {"app.quillmoor.desktop.Credential",
                                      SECRET_SCHEMA_NONE,
                                      {
                                          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                          {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                      },
                                      0,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr};
  return &schema;
}

// Whether a GError says that no Secret Service answers: the session bus
// cannot be reached or started (D-Bus autolaunch failing included), or
// nothing on it provides the service. A cancelled call or a provider that
// answered and refused is not.
bool unreachable(const GError* error) {
  if (error == nullptr) return false;
  if (error->domain == G_SPAWN_ERROR) return true;
  if (error->domain == G_IO_ERROR) return error->code != G_IO_ERROR_CANCELLED;
  if (error->domain != G_DBUS_ERROR) return false;
  switch (error->code) {
    case G_DBUS_ERROR_NO_SERVER:
    case G_DBUS_ERROR_DISCONNECTED:
    case G_DBUS_ERROR_SERVICE_UNKNOWN:
    case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
    case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
    case G_DBUS_ERROR_SPAWN_FORK_FAILED:
    case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
    case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
    case G_DBUS_ERROR_SPAWN_FAILED:
    case G_DBUS_ERROR_SPAWN_SETUP_FAILED:
    case G_DBUS_ERROR_SPAWN_CONFIG_INVALID:
    case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
    case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
    case G_DBUS_ERROR_SPAWN_PERMISSIONS_INVALID:
    case G_DBUS_ERROR_SPAWN_FILE_INVALID:
    case G_DBUS_ERROR_SPAWN_NO_MEMORY: return true;
    default: return false;
  }
}

// The one place GLib errors of this store become errors: the GError's
// message, its code as the GLib library code; an unreachable store gives the
// unreachable-store error with the message alone. The GError is freed.
Error secret_service_error(GError* error, std::string_view operation) {
  if (unreachable(error)) {
    Error result = credential_store_unreachable_error(error->message != nullptr ? error->message : "unknown error");
    result.set_library_code(CodeLibrary::GLib, error->code);
    g_error_free(error);
    return result;
  }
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
    const gboolean stored =
        secret_password_store_binary_sync(credential_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value,
                                          nullptr, &error, "service", entry.service.c_str(), "account",
                                          entry.account.c_str(), nullptr);
    secret_value_unref(value);
    if (!stored || error != nullptr) return secret_service_error(error, "store");
    return ok();
  }

  Result<std::optional<SecretBuffer>> read(const CredentialEntry& entry) override {
    GError* error = nullptr;
    SecretValue* value =
        secret_password_lookup_binary_sync(credential_schema(), nullptr, &error, "service", entry.service.c_str(),
                                           "account", entry.account.c_str(), nullptr);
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
    const gboolean removed =
        secret_password_clear_sync(credential_schema(), nullptr, &error, "service", entry.service.c_str(), "account",
                                   entry.account.c_str(), nullptr);
    if (error != nullptr) return secret_service_error(error, "delete");
    return removed != FALSE;
  }

  Result<void> probe() override {
    // A search for an entry that never exists: the same road as every read
    // (session bus, service, session), no prompt, no secret.
    TRY(read(CredentialEntry{"app.quillmoor.desktop.probe", "probe"}));
    return ok();
  }
};

}  // namespace

std::shared_ptr<CredentialStore> secret_service_store() { return std::make_shared<SecretServiceStore>(); }

}  // namespace moor::platform

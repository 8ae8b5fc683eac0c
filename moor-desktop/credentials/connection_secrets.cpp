/*
 * Keeps connection passwords in the credential store while a catalog row names the account holding
 * each one. A save writes under a fresh account, queues the new and replaced entries in
 * PendingSecretChanges and then updates the row, so the old secret stays readable until the caller
 * commits. Reads follow the recorded account and use the bare project id when there is none. Read,
 * save and probe errors get a user text with the store's error beneath, while deletes return the
 * store's error as it is.
 */
#include "moor-desktop/credentials/connection_secrets.h"

#include "moor-core/json/uuid.h"
#include "moor-core/source/source_kinds.h"
#include "moor-core/texts/project_texts.h"
#include "moor-desktop/credentials/credential_services.h"

namespace moor::desktop {
namespace {

using platform::CredentialEntry;

constexpr TextPair kStoreUnavailable{
    "Хранилище паролей ОС недоступно. Запустите службу Secret Service, например GNOME Keyring, KWallet или "
    "KeePassXC (если её нет, установите), в сеансе с сессионной шиной D-Bus",
    "The system password store is not available. Start a Secret Service provider such as GNOME Keyring, KWallet "
    "or KeePassXC (install one if there is none) in a session with a D-Bus session bus"};
constexpr TextPair kPasswordsCannotBeSaved{"Пароли подключений сейчас не сохранить",
                                           "Connection passwords cannot be saved now"};

Error read_failure() { return Error(texts::kCouldNotReadConnectionPasswordFromSystemCredential); }

// The store's error as the cause of a user text: a store that no one
// answers for is explained (what to start or install) over the system's
// text; any other error stays as the store gave it.
Error store_cause(Error store_error) {
  // Only an unreachable store adds a layer: the chain is then user text, explanation, system text,
  // and otherwise user text, store text.
  if (!platform::credential_store_unreachable(store_error)) return store_error;
  Error explained(kStoreUnavailable);
  explained.set_cause(std::move(store_error));
  return explained;
}

}  // namespace

Result<std::optional<std::string>> find_credential_account(sql::Connection& db, std::string_view service,
                                                           std::string_view project_id) {
  // At most one row matches, because the upsert in store_connection_secret relies on (profile_id,
  // service) being unique.
  return db.query_optional<std::string>("SELECT account FROM profile_credentials WHERE profile_id=?1 AND service=?2",
                                        project_id, service);
}

// The random part keeps a new write from overwriting the entry in use, so discarding a failed save
// cannot lose the old password.
std::string new_credential_account(std::string_view project_id) {
  std::string account(project_id);
  account.push_back('/');
  account += Uuid::random().to_string();
  return account;
}

Result<void> store_connection_secret(PendingSecretChanges& pending, sql::Connection& db, std::string_view service,
                                     std::string_view project_id, const SecretBuffer& secret) {
  // Must run before the upsert below, which overwrites the only record of the account being
  // replaced.
  const std::optional<std::string> recorded = TRY(find_credential_account(db, service, project_id));
  CredentialEntry replaced{std::string(service), recorded ? *recorded : std::string(project_id)};
  CredentialEntry written{std::string(service), new_credential_account(project_id)};
  Result<void> stored = pending.store().write(written, secret);
  if (!stored) {
    return Error(texts::kCouldNotSaveConnectionPasswordToSystemCredential)
        .set_cause(store_cause(std::move(stored).error()));
  }
  // Copied because the next line moves written away while the INSERT still needs its account.
  const std::string account = written.account;
  // Queued after the write and before the row changes. Earlier, it could name an entry that was
  // never written; later, a failing INSERT would leave the new entry with nothing to discard it.
  pending.add(std::move(written), std::move(replaced));
  TRY(
      db.execute("INSERT INTO profile_credentials(profile_id,service,account) VALUES(?1,?2,?3)\n"
                 "ON CONFLICT(profile_id,service) DO UPDATE SET account=excluded.account",
                 project_id, service, account));
  return ok();
}

Result<SecretBuffer> read_connection_secret(sql::Connection& db, platform::CredentialStore& store,
                                            std::string_view service, std::string_view project_id, bool required,
                                            std::optional<std::string_view> fallback_service) {
  const std::optional<std::string> recorded = TRY(find_credential_account(db, service, project_id));
  const CredentialEntry entry{std::string(service), recorded ? *recorded : std::string(project_id)};
  Result<std::optional<SecretBuffer>> found = store.read(entry);
  // The first test asks whether the store answered, the second whether the entry exists, so a
  // store failure is reported and does not lead to the fallback.
  if (found && !found->has_value() && fallback_service && !recorded) {
    // A secret that earlier versions kept under the fallback service.
    found = store.read(CredentialEntry{std::string(*fallback_service), std::string(project_id)});
  }
  if (!found) return read_failure().set_cause(store_cause(std::move(found).error()));
  // The first dereference opens the Result and the second the optional, and the buffer is moved
  // out.
  if (found->has_value()) return std::move(**found);
  // Carries no cause, because the store did answer and simply has no such entry.
  if (required) return read_failure();
  return SecretBuffer();
}

Result<void> probe_credential_store(platform::CredentialStore& store) {
  Result<void> answered = store.probe();
  // error() is read only once answered has proved to be a failure.
  if (answered || !platform::credential_store_unreachable(answered.error())) return ok();
  return Error(kPasswordsCannotBeSaved).set_cause(store_cause(std::move(answered).error()));
}

Result<SecretBuffer> read_source_connection_secret(sql::Connection& db, platform::CredentialStore& store,
                                                   const SourceConfig& source, std::string_view project_id,
                                                   bool with_earlier) {
  const std::string service = source_credential_service(source.kind, source.auth.method == SshAuthMethod::Key);
  // Kept in a named local because the string_view passed below points into its text and must stay
  // valid during the call.
  const std::optional<std::string> earlier = with_earlier ? earlier_credential_service(source.kind) : std::nullopt;
  const bool required = source::source_secret_need(source.kind, source.auth.method) == source::SecretNeed::Required;
  return read_connection_secret(db, store, service, project_id, required,
                                earlier ? std::optional<std::string_view>(*earlier) : std::nullopt);
}

Result<void> delete_secret_entry(platform::CredentialStore& store, const CredentialEntry& entry) {
  TRY(store.remove(entry));
  return ok();
}

// Store removals are not undone when the caller's SQL transaction rolls back, but the call can be
// repeated, since entries already gone count as deleted.
Result<void> delete_profile_secrets(sql::Connection& db, platform::CredentialStore& store,
                                    std::string_view project_id, const std::vector<std::string>& legacy_services) {
  const auto recorded = TRY(db.query_all<std::tuple<std::string, std::string>>(
      "SELECT service, account FROM profile_credentials WHERE profile_id=?1", project_id));
  for (const auto& [service, account] : recorded) TRY(delete_secret_entry(store, {service, account}));
  // Runs even when accounts were recorded, since an old entry under the bare project id can
  // outlive a save whose cleanup failed.
  for (const std::string& service : legacy_services) {
    TRY(delete_secret_entry(store, {service, std::string(project_id)}));
  }
  TRY(db.execute("DELETE FROM profile_credentials WHERE profile_id=?1", project_id));
  return ok();
}

}  // namespace moor::desktop

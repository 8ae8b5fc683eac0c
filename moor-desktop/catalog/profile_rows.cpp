/*
 * Keeps project documents as JSON in the catalog's profiles table and settles when a project's
 * source kind may still change. Both readers pass their rows through one decoder, which adjusts
 * the lock and the database part by source kind, so a loaded project can differ from its stored
 * text. The lock check compares new settings with such a loaded project, so it has to run before
 * the upsert replaces the row.
 */
#include "moor-desktop/catalog/profile_rows.h"

#include <tuple>

#include "moor-core/source/source_kinds.h"
#include "moor-core/texts/project_texts.h"

namespace moor::desktop {
namespace {

constexpr std::string_view kListProfiles =
    "SELECT p.json, EXISTS(\n"
    "SELECT 1 FROM snapshots s WHERE json_extract(s.json,'$.profile_id')=p.id\n"
    ") FROM profiles p ORDER BY p.rowid";

constexpr std::string_view kLoadProfile =
    "SELECT p.json, EXISTS(\n"
    "SELECT 1 FROM snapshots s WHERE json_extract(s.json,'$.profile_id')=p.id\n"
    ") FROM profiles p WHERE p.id=?1";

// The kind is tested inside the UPDATE itself, so no change of kind can slip in between test and
// write. json('true') stores a JSON boolean; a plain 1 would become a number.
constexpr std::string_view kLockConnectionType =
    "UPDATE profiles SET json=json_set(json,'$.connection_locked',json('true'))\n"
    "WHERE id=?1 AND json_extract(json,'$.source.kind')=?2";

Result<Profile> profile_from_row(const sql::Row& row) {
  auto [document, has_archive] = TRY((row.as<std::tuple<std::string, bool>>()));
  Profile profile = TRY(decode_profile(document));
  return adjust_loaded_profile(std::move(profile), has_archive);
}

}  // namespace

Profile adjust_loaded_profile(Profile profile, bool has_archive) {
  const source::SourceKindRow& row = source::source_kind_row(profile.source.kind);
  // Kinds without this flag leave before both adjustments, so their stored lock and database part
  // survive untouched.
  if (!row.locks_after_first_archive) return profile;
  if (row.database == source::DatabasePart::Dropped) profile.database.reset();
  // An archive can only add the lock: a document saying false reads true with one archive and
  // false with none.
  profile.connection_locked = profile.connection_locked || has_archive;
  return profile;
}

Result<std::vector<Profile>> list_profiles(sql::Connection& db) {
  std::vector<Profile> profiles;
  auto on_row = [&](const sql::Row& row) -> Result<void> {
    profiles.push_back(TRY(profile_from_row(row)));
    return ok();
  };
  TRY(db.for_each_row(kListProfiles, on_row));
  return profiles;
}

Result<std::optional<Profile>> load_profile(sql::Connection& db, std::string_view profile_id) {
  std::optional<Profile> profile;
  auto on_row = [&](const sql::Row& row) -> Result<void> {
    profile = TRY(profile_from_row(row));
    return ok();
  };
  TRY(db.for_each_row(kLoadProfile, on_row, profile_id));
  return profile;
}

Result<bool> is_profile_deleted(sql::Connection& db, std::string_view profile_id) {
  return db.query_one<bool>("SELECT EXISTS(SELECT 1 FROM deleted_profiles WHERE id=?1)", profile_id);
}

Result<void> upsert_profile_row(sql::Connection& db, std::string_view profile_id, std::string_view profile_json) {
  // The conflict branch updates in place, so a saved project keeps its rowid and with it its
  // position in the list.
  TRY(db.execute("INSERT INTO profiles(id,json) VALUES(?1,?2) ON CONFLICT(id) DO UPDATE SET json=excluded.json",
                 profile_id, profile_json));
  return ok();
}

Result<bool> check_connection_type_lock(const std::optional<Profile>& stored, const Profile& updated) {
  // The test of `stored` comes first because the later operands dereference it; a new project is
  // therefore never locked.
  const bool locked =
      stored && stored->connection_locked && source::source_kind_row(stored->source.kind).locks_after_first_archive;
  if (locked && updated.source.kind != stored->source.kind) {
    return Error(texts::kConnectionTypeIsLockedAfterFirstSuccessfulConnection);
  }
  return locked;
}

Result<void> lock_connection_type(sql::Connection& db, std::string_view profile_id,
                                  const StoredKind<SourceKind>& kind) {
  // The stored text is compared, so an unknown kind locks only its own text.
  TRY(db.execute(kLockConnectionType, profile_id, kind.text()));
  return ok();
}

bool source_keeps_secret(SourceKind kind, SshAuthMethod ssh_method) {
  const bool sign_in_document = source::source_kind_row(kind).secret.sign_in_document;
  return !sign_in_document && source::source_secret_need(kind, ssh_method) != source::SecretNeed::None;
}

const SecretBuffer* secret_for_source(const std::optional<SecretBuffer>& secret, SourceKind kind,
                                      SshAuthMethod ssh_method) {
  // The pointer stays valid only while the caller's optional keeps its value.
  if (!secret || !source_keeps_secret(kind, ssh_method)) return nullptr;
  return &*secret;
}

}  // namespace moor::desktop

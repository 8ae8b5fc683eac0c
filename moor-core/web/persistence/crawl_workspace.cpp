/*
 * Opens a crawl folder for one run and decides whether its earlier contents may be reused. The
 * crawl configuration is turned into a JSON text and hashed; the folder is then locked, and the
 * hash is compared with the one stored there. On a mismatch the folder is emptied before the new
 * hash is written. The lock must come before the comparison, since another run could otherwise be
 * using the files being deleted.
 */
#include "moor-core/web/persistence/crawl_workspace.h"

#include "moor-core/crypto/sha256.h"
#include "moor-core/json/record.h"
#include "moor-core/json/writer.h"
#include "moor-core/platform/file_lock.h"
#include "moor-core/storage/working_folder.h"
#include "moor-core/texts/job_texts.h"
#include "moor-core/web/persistence/workspace_files.h"

namespace moor::web {
namespace {

// Part of the hashed text, so changing it makes existing folders mismatch and be emptied on their
// next open.
constexpr int kIdentityFormat = 2;

Result<void> empty_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return file_system_error(ec);
  for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
    const std::filesystem::path entry = it->path();
    // Deleting the held lock file would let another process create and lock a new one beside this
    // run.
    if (entry.filename() == "lock") continue;
    // Does not follow links, so a link to a folder counts as a non-directory and only the link is
    // removed.
    const std::filesystem::file_status status = std::filesystem::symlink_status(entry, ec);
    if (ec) return file_system_error(ec);
    if (std::filesystem::is_directory(status)) {
      std::filesystem::remove_all(entry, ec);
      if (ec) return file_system_error(ec);
    } else {
      TRY(remove_file_if_present(entry));
    }
  }
  // A failed increment turns the iterator into the end iterator, so the loop stops and the error
  // shows up only here.
  if (ec) return file_system_error(ec);
  return ok();
}

}  // namespace

Result<std::string> workspace_identity_text(std::string_view start_url, const HttpOptions& options,
                                            const std::optional<std::string>& previous_snapshot,
                                            const std::optional<Uuid>& secrets_version) {
  HttpOptions settings = options;
  // Must be the number written in kParallel: a caller's 16 becomes 4 and is then cut out.
  settings.parallel_downloads = 4;
  std::string settings_text = TRY(json::encode(settings));
  // The settings record always writes every key; the identity leaves the
  // parallelism out, which after the copy above is always this member.
  constexpr std::string_view kParallel = ",\"parallel_downloads\":4";
  if (const std::size_t at = settings_text.find(kParallel); at != std::string::npos) {
    settings_text.erase(at, kParallel.size());
  }
  json::Writer w;
  w.begin_array();
  w.element();
  w.unsigned_integer(kIdentityFormat);
  w.element();
  w.string(start_url);
  w.element();
  // Already JSON, so it is appended raw; string() would quote it.
  w.buffer() += settings_text;
  w.element();
  if (previous_snapshot) {
    w.string(*previous_snapshot);
  } else {
    w.null();
  }
  w.element();
  if (secrets_version) {
    w.string(secrets_version->to_string());
  } else {
    w.null();
  }
  w.end_array();
  return std::move(w).finish();
}

Result<CrawlWorkspace> open_crawl_workspace(const std::filesystem::path& folder, std::string_view start_url,
                                            const HttpOptions& options,
                                            const std::optional<std::string>& previous_snapshot,
                                            const std::optional<Uuid>& secrets_version) {
  const std::string identity =
      crypto::sha256_hex(TRY(workspace_identity_text(start_url, options, previous_snapshot, secrets_version)));
  TRY(storage::ensure_not_symlink(folder));
  platform::FileHandle lock = TRY(platform::open_lock_file(folder / "lock"));
  if (Result<void> locked = platform::try_lock_exclusive(lock); !locked) {
    return Error(texts::kAnotherOperationIsAlreadyRunning).set_cause(std::move(locked).error());
  }
  CrawlWorkspace workspace(folder, std::move(lock));
  const std::filesystem::path identity_path = folder / "identity";
  Result<std::optional<std::string>> found = read_file_if_present(identity_path);
  // An identity file that cannot be read counts as a mismatch.
  if (!found || !found->has_value() || **found != identity) {
    TRY(empty_folder(folder));
    TRY(write_file_atomically(identity_path, identity));
  }
  return workspace;
}

}  // namespace moor::web

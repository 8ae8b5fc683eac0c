/*
 * Finds and removes what a job leaves on disk: its work folder, its temporary entries beside the
 * archives or the restore target, and a project's crawl checkpoint. clean_up_job_leftovers
 * resolves the data folder, removes the work folder, then asks job_temp_location where to look and
 * passes the answer to remove_job_temp_files. Matching is by name, so an entry is removed only
 * when it carries both the prefix and a given job id.
 */
#include "moor-desktop/recovery/job_leftovers.h"

#include <sys/stat.h>
#include <cerrno>
#include <vector>

#include "moor-core/crypto/sha256.h"
#include "moor-core/json/reader.h"
#include "moor-core/scratch/scratch_dir.h"
#include "moor-core/snapshot/folder_tree.h"
#include "moor-core/texts/archive_texts.h"
#include "moor-desktop/catalog/job_rows.h"

namespace moor::desktop {
namespace {

constexpr std::size_t kIdLength = 36;

Error system_error(const std::error_code& ec) { return Error::from_errno(ec.value()); }

// Removes one entry without following a link: a real folder with its
// content, anything else (links included) as a file. Not remove_all for the
// folder: it holds a descriptor for every level, and a restore's staging
// folder may be deeper than the open files allowed.
Result<void> remove_entry(const std::filesystem::path& entry, std::filesystem::file_status status) {
  if (std::filesystem::is_directory(status)) return snapshot::remove_folder_tree(entry);
  std::error_code ec;
  std::filesystem::remove(entry, ec);
  if (ec) return system_error(ec);
  return ok();
}

// The components of a path, without empty and "." ones (so a trailing
// separator does not count).
std::vector<std::filesystem::path> components(const std::filesystem::path& path) {
  std::vector<std::filesystem::path> parts;
  for (const auto& part : path) {
    if (!part.empty() && part != ".") parts.push_back(part);
  }
  return parts;
}

}  // namespace

std::filesystem::path job_archive_folder(const std::filesystem::path& data_folder, const Job& job) {
  if (job.archive_dir) return *job.archive_dir;
  return data_folder / "archives";
}

std::optional<JobTempLocation> job_temp_location(const std::filesystem::path& data_folder, const Job& job) {
  if (job.kind == JobKind::Restore && job.restore_parent) {
    return JobTempLocation{std::filesystem::path(*job.restore_parent), kRestoreTempPrefix};
  }
  if (job.kind == JobKind::Backup) return JobTempLocation{job_archive_folder(data_folder, job), kBackupTempPrefix};
  return std::nullopt;
}

Result<std::size_t> remove_job_temp_files(const std::filesystem::path& folder, std::string_view prefix,
                                          const std::set<std::string>& job_ids) {
  std::error_code ec;
  const bool exists = std::filesystem::exists(folder, ec);
  if (ec) return system_error(ec);
  if (!exists) return std::size_t{0};
  const std::filesystem::path canonical = std::filesystem::canonical(folder, ec);
  if (ec) return system_error(ec);
  // Compared by component, so "/a/b/" equals "/a/b". A relative path or one with ".." never
  // matches its canonical form and is refused too, before anything is listed.
  if (components(canonical) != components(folder)) return Error(texts::kSymbolicLinkReplacedTemporaryFilesFolder);

  std::size_t removed = 0;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return system_error(ec);
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().native();
    if (!json::is_valid_utf8(name) || !name.starts_with(prefix)) continue;
    // The length test keeps the index in range. With the 18-character backup prefix the id fills
    // positions 18 to 53, so position 54 must be "-" and the name needs at least 55 characters.
    if (name.size() < prefix.size() + kIdLength + 1 || name[prefix.size() + kIdLength] != '-') continue;
    if (job_ids.count(name.substr(prefix.size(), kIdLength)) == 0) continue;
    const auto status = it->symlink_status(ec);
    if (ec) return system_error(ec);
    TRY(remove_entry(it->path(), status));
    ++removed;
  }
  // A failed increment turns the iterator into the end iterator, so the loop stops as if finished;
  // only this check tells the two apart.
  if (ec) return system_error(ec);
  return removed;
}

Result<std::size_t> clean_up_job_leftovers(const std::filesystem::path& data_folder, const Job& job) {
  std::error_code ec;
  // The canonical form lets the default archive folder pass the link check in
  // remove_job_temp_files even when the data folder was given through a link.
  const std::filesystem::path canonical = std::filesystem::canonical(data_folder, ec);
  if (ec) return system_error(ec);
  std::size_t removed = TRY(remove_job_work_folder(canonical, job.id)) ? 1 : 0;
  if (auto location = job_temp_location(canonical, job)) {
    removed += TRY(remove_job_temp_files(location->folder, location->prefix, {job.id}));
  }
  return removed;
}

std::filesystem::path http_checkpoint_path(const std::filesystem::path& data_folder, std::string_view project_id) {
  // Hashing gives a fixed name of 64 hexadecimal digits, so no character of the id can act as a
  // path separator.
  return data_folder / "http-progress" / crypto::sha256_hex(project_id);
}

Result<void> remove_http_checkpoint(const std::filesystem::path& checkpoint) {
  const std::filesystem::path parent = checkpoint.parent_path();
  // A bare file name has an empty parent, and the root is its own parent.
  if (parent.empty() || parent == checkpoint) return Error("Missing HTTP checkpoint parent");
  struct stat info {};
  // lstat examines the parent itself, so a link there fails the folder test below instead of being
  // followed.
  if (::lstat(parent.c_str(), &info) != 0) {
    if (errno == ENOENT) return ok();
    return Error::from_errno(errno);
  }
  if (!S_ISDIR(info.st_mode)) return Error(texts::kChooseWorkingFolderThatIsNotSymbolicLink);
  return remove_tree_no_follow(checkpoint);
}

}  // namespace moor::desktop

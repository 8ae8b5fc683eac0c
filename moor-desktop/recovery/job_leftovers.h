#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "moor-core/base/result.h"
#include "moor-core/records/job.h"
#include "moor-desktop/catalog/job_rows.h"

namespace moor::desktop {

// Name prefixes of a job's temporary entries: the prefix, the job's
// 36-character id, "-", anything.
inline constexpr std::string_view kBackupTempPrefix = ".quillmoor-backup-";
inline constexpr std::string_view kRestoreTempPrefix = ".quillmoor-restore-";

// Where a job's temporary entries lie.
struct JobTempLocation {
  std::filesystem::path folder;
  std::string_view prefix;
};

// The archive folder a backup job wrote into: its `archive_dir`, else
// `archives` in the data folder.
[[nodiscard]] std::filesystem::path job_archive_folder(const std::filesystem::path& data_folder, const Job& job);

// A restore job with a `restore_parent`: that folder and the restore prefix;
// a backup job: its archive folder and the backup prefix; else nothing.
[[nodiscard]] std::optional<JobTempLocation> job_temp_location(const std::filesystem::path& data_folder,
                                                               const Job& job);

// Removes the entries of `folder` named prefix + one of `job_ids` + "-" +
// anything (other names, names that are not UTF-8 and the same names without
// the "-" stay), folders with everything in them, links as links. Returns how
// many were removed; 0 when the folder does not exist. Failures: "A symbolic
// link replaced the temporary files folder" when the folder's canonical form
// differs from `folder` (nothing removed); the first listing or removal
// error. Blocking; any thread.
[[nodiscard]] Result<std::size_t> remove_job_temp_files(const std::filesystem::path& folder, std::string_view prefix,
                                                        const std::set<std::string>& job_ids);

// Everything a finished or failed job left: its work folder (counts as one)
// and its temporary entries. Failure: the first error (the canonical data
// folder's system error included).
[[nodiscard]] Result<std::size_t> clean_up_job_leftovers(const std::filesystem::path& data_folder, const Job& job);

// The project's resumable crawl state: data folder / "http-progress" / the
// lower-case hexadecimal SHA-256 of the project id.
[[nodiscard]] std::filesystem::path http_checkpoint_path(const std::filesystem::path& data_folder,
                                                         std::string_view project_id);

// Removes a crawl checkpoint without following links: a missing checkpoint
// or parent is success. Failures: "Missing HTTP checkpoint parent"; "Choose a
// working folder that is not a symbolic link" for a parent that is a link or
// not a folder; the system error.
[[nodiscard]] Result<void> remove_http_checkpoint(const std::filesystem::path& checkpoint);

}  // namespace moor::desktop

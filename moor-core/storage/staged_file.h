#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "moor-core/base/result.h"
#include "moor-core/platform/file_system.h"
#include "moor-core/storage/checked_file_writer.h"

namespace moor::storage {

// Whether a finished file may take the place of an existing one.
enum class Replace : bool { Never, Allow };

// A file written under a staging name beside its final name and moved there
// only when complete, so a reader never sees a partial file and a failure
// (a full disk included) leaves nothing behind. The staging file is created
// new (0600) as `staging_prefix` + 6 random letters/digits + ".tmp" in the
// final file's folder and removed when the object is dropped before commit.
// Every file operation goes through `file_system` (the real one unless a
// test injects faults), which must outlive the object; without a probe, free
// space is measured through it too. One thread at a time.
class StagedFile {
 public:
  // Failure: "Missing destination parent" when final_path has no folder; the
  // system error of creating the staging file.
  [[nodiscard]] static Result<StagedFile> create(const std::filesystem::path& final_path,
                                                 std::string_view staging_prefix, FreeSpaceProbe probe = {},
                                                 platform::FileSystem& file_system = platform::posix_file_system());

  StagedFile(StagedFile&& other) noexcept;
  StagedFile& operator=(StagedFile&&) = delete;
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;
  ~StagedFile();

  // The writer of the staging file (free space re-checked as it grows).
  [[nodiscard]] CheckedFileWriter& writer() { return *m_writer; }
  [[nodiscard]] const std::filesystem::path& staging_path() const { return m_staging; }
  [[nodiscard]] const std::filesystem::path& final_path() const { return m_final; }

  // Flushes and closes the file, moves it to its final name and flushes the
  // folder. With Replace::Never an existing final file fails (AlreadyExists)
  // and stays as it was. Failure: the system error; the staging file is then
  // removed when this object is dropped. Call at most once.
  [[nodiscard]] Result<void> commit(Replace replace);

 private:
  StagedFile(std::filesystem::path final_path, std::filesystem::path staging, CheckedFileWriter writer,
             platform::FileSystem& file_system);

  platform::FileSystem* m_file_system;
  std::filesystem::path m_final;
  std::filesystem::path m_staging;
  std::optional<CheckedFileWriter> m_writer;
  bool m_committed = false;
};

// Writes a small file completely and durably: checks free space in its
// folder for the bytes, writes them through a staging file, flushes, and
// moves it into place. With create_new an existing file fails (AlreadyExists)
// and is left unchanged; otherwise it is replaced atomically, so the old
// content survives any failure. Failures: "Missing destination parent", the
// free-space errors, the system error.
[[nodiscard]] Result<void> write_new_file_synced(const std::filesystem::path& path, std::string_view bytes,
                                                 bool create_new);
// The same, replacing an existing file, taking ownership of path and bytes.
[[nodiscard]] Result<void> write_file_owned(std::filesystem::path path, std::string bytes);

// The name rule of staging files: prefix + 6 random ASCII letters/digits.
[[nodiscard]] std::string random_name(std::string_view prefix);

}  // namespace moor::storage

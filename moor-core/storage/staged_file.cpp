#include "moor-core/storage/staged_file.h"

#include <array>
#include <cerrno>
#include <cstdint>

#include "moor-core/base/system_random.h"
#include "moor-core/platform/file_system.h"

namespace moor::storage {
namespace {

constexpr TextPair kMissingParent{"Missing destination parent", "Missing destination parent"};

std::string staging_prefix_for(const std::filesystem::path& path) {
  return ".quillmoor-" + path.filename().string() + "-";
}

}  // namespace

std::string random_name(std::string_view prefix) {
  static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string name(prefix);
  std::array<std::uint8_t, 6> raw{};
  // Names of scratch folders must not be guessable: without the kernel's
  // generator the process ends with its error, never falls back to a
  // predictable source.
  MUST(system_random_bytes(raw));
  // 256 = 4 × 62 + 8: the tiny bias does not matter for a file name.
  for (std::uint8_t b : raw) name += kAlphabet[b % kAlphabet.size()];
  return name;
}

StagedFile::StagedFile(std::filesystem::path final_path, std::filesystem::path staging, CheckedFileWriter writer,
                       platform::FileSystem& file_system)
    : m_file_system(&file_system),
      m_final(std::move(final_path)),
      m_staging(std::move(staging)),
      m_writer(std::move(writer)) {}

StagedFile::StagedFile(StagedFile&& other) noexcept
    : m_file_system(other.m_file_system),
      m_final(std::move(other.m_final)),
      m_staging(std::move(other.m_staging)),
      m_writer(std::move(other.m_writer)),
      m_committed(other.m_committed) {
  other.m_writer.reset();
  other.m_committed = true;  // the moved-from object owns no file
}

StagedFile::~StagedFile() {
  if (m_committed) return;
  m_writer.reset();
  // A staging file that cannot be removed now (the disk is gone) is left to
  // the start-up recovery, which removes the staging files of every job.
  (void)m_file_system->remove(m_staging);
}

Result<StagedFile> StagedFile::create(const std::filesystem::path& final_path, std::string_view staging_prefix,
                                      FreeSpaceProbe probe, platform::FileSystem& file_system) {
  const std::filesystem::path folder = final_path.parent_path();
  if (folder.empty() || !final_path.has_filename()) return Error(kMissingParent);
  if (!probe) probe = [&file_system](const std::filesystem::path& path) { return file_system.free_bytes(path); };
  for (int attempt = 0;; ++attempt) {
    std::filesystem::path staging = folder / (random_name(staging_prefix) + ".tmp");
    Result<std::unique_ptr<platform::WritableFile>> file = file_system.create_new(staging);
    if (file) {
      return StagedFile(final_path, std::move(staging),
                        CheckedFileWriter(std::move(file).value(), folder, std::move(probe)), file_system);
    }
    if (file.error().kind() != ErrorKind::AlreadyExists || attempt >= 8) return std::move(file).error();
  }
}

Result<void> StagedFile::commit(Replace replace) {
  TRY(m_writer->sync());
  TRY(m_writer->close());
  if (replace == Replace::Allow) {
    TRY(m_file_system->rename_replace(m_staging, m_final));
  } else {
    TRY(m_file_system->rename_no_replace(m_staging, m_final));
  }
  m_committed = true;
  m_writer.reset();
  return m_file_system->sync_folder(m_final.parent_path());
}

Result<void> write_new_file_synced(const std::filesystem::path& path, std::string_view bytes, bool create_new) {
  const std::filesystem::path folder = path.parent_path();
  if (folder.empty()) return Error(kMissingParent);
  TRY(check_free_space(folder, bytes.size()));
  if (create_new) {
    // Refuse before writing anything; the no-replace move below still
    // decides a race with another writer.
    std::error_code ec;
    if (std::filesystem::exists(std::filesystem::symlink_status(path, ec))) {
      return Error::from_errno(EEXIST);
    }
  }
  StagedFile staged = TRY(StagedFile::create(path, staging_prefix_for(path)));
  TRY(staged.writer().write(bytes));
  return staged.commit(create_new ? Replace::Never : Replace::Allow);
}

Result<void> write_file_owned(std::filesystem::path path, std::string bytes) {
  return write_new_file_synced(path, bytes, false);
}

}  // namespace moor::storage

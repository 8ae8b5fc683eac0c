#include "moor-core/snapshot/local_folder_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "moor-core/platform/file_handle.h"
#include "moor-core/platform/open_beneath.h"
#include "moor-core/snapshot/local_listing.h"
#include "moor-core/texts/archive_texts.h"

namespace moor::snapshot {
namespace {

class LocalFileReader final : public SourceFileReader {
 public:
  explicit LocalFileReader(platform::FileHandle file) : m_file(std::move(file)), m_source(m_file.fd()) {}
  Result<std::size_t> read(std::span<std::byte> buffer) override { return m_source.read(buffer); }
  [[nodiscard]] bool reads_on_any_thread() const override { return true; }

 private:
  platform::FileHandle m_file;
  FdSource m_source;
};

constexpr off_t kSequentialHintFrom = 1024 * 1024;

Error left_root() { return Error("Source changed or left root"); }

}  // namespace

Result<SourceListing> LocalFolderSource::list_source_files(const std::function<void(std::uint64_t)>& found) {
  LocalListingOptions options;
  options.progress = found;
  return list_local_folder(m_root, options);
}

Result<std::unique_ptr<SourceFileReader>> LocalFolderSource::open_source_file(const SourceFile& file) {
  if (!m_root_anchor.is_open()) m_root_anchor = TRY(platform::open_folder_anchor(m_root));
  auto opened = platform::open_beneath(m_root_anchor, file.relative_path, m_open_options);
  if (!opened) {
    if (platform::is_outside_error(opened.error())) return left_root();
    return opened.error();
  }
  platform::FileHandle handle = std::move(*opened);
  const int fd = handle.fd();
  struct stat st {};
  if (::fstat(fd, &st) != 0) return Error::from_errno(errno);
  if (S_ISDIR(st.st_mode)) return left_root();
  if (!S_ISREG(st.st_mode)) return Error(ErrorKind::InvalidInput, "Not a regular file: " + archive_path_of(file));
  // The open was non-blocking so that a FIFO put in place of the file could
  // not hang it. The flag means nothing to a regular file (its reads block
  // as usual), so it stays. A file read in a few calls gains nothing from a
  // wider read-ahead: only large ones ask for it.
  if (st.st_size >= kSequentialHintFrom) ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  return std::unique_ptr<SourceFileReader>(std::make_unique<LocalFileReader>(std::move(handle)));
}

Result<void> LocalFolderSource::check_storage_outside(const std::filesystem::path& storage) const {
  std::error_code ec;
  const std::filesystem::path root = std::filesystem::canonical(m_root, ec);
  if (ec) return Error::from_errno(ec.value());
  const std::filesystem::path folder = std::filesystem::canonical(storage, ec);
  if (ec) return Error::from_errno(ec.value());
  // Component by component, so "/data/site2" is not inside "/data/site".
  auto r = root.begin();
  auto f = folder.begin();
  for (; r != root.end() && f != folder.end(); ++r, ++f) {
    if (*r != *f) return ok();
  }
  if (r != root.end()) return ok();
  return Error(ErrorKind::InvalidInput, "Archive storage must be outside the source directory");
}

std::string LocalFolderSource::copy_phase() const { return texts::kWritingArchive.str(); }

}  // namespace moor::snapshot

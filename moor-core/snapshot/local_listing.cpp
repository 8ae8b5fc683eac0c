/*
 * Walks a folder tree depth first and collects its regular files, with links and special files set
 * aside as excluded. One vector of path components serves as a stack for the whole walk: a name is
 * pushed before its entry is examined and popped afterwards, and the archive path is joined from
 * it. Reading a folder and examining an entry are separate steps, and the latter calls back into
 * the walk for a subfolder. The first error ends everything, so a caller gets a complete listing
 * or none.
 */
#include "moor-core/snapshot/local_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <vector>

#include "moor-core/snapshot/archive_limits.h"
#include "moor-core/snapshot/archive_path.h"
#include "moor-core/texts/remote_texts.h"
#include "moor-core/transfer/transfer_handle.h"

namespace moor::snapshot {
namespace {

Error system_error(int errnum, const std::filesystem::path& path) {
  return Error::from_errno(errnum).context("Could not list " + path.string());
}

// The names of one folder, read whole so that the folder is closed before its
// subfolders are opened.
Result<std::vector<std::string>> read_folder_names(const std::filesystem::path& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return system_error(errno, folder);
  std::vector<std::string> names;
  for (;;) {
    // readdir returns null both at the end and on failure, and only errno tells them apart. It
    // must be cleared before each call, or an older error would look like a failed read.
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      // Saved before closedir, which may change errno.
      const int error = errno;
      ::closedir(dir);
      if (error != 0) return system_error(error, folder);
      return names;
    }
    const std::string_view name = entry->d_name;
    // Following "." or ".." would walk in circles. The name is copied because the next readdir may
    // overwrite the entry.
    if (name != "." && name != "..") names.emplace_back(name);
  }
}

// Good for one run, which moves the listing out. The options are held by reference and must
// outlive the walk.
class LocalWalk {
 public:
  LocalWalk(const std::filesystem::path& root, const LocalListingOptions& options)
      : m_root(root), m_options(options) {}

  Result<SourceListing> run() {
    std::vector<std::string> relative;
    TRY(walk_folder(m_root, relative));
    TRY(finish_source_listing(m_listing));
    return std::move(m_listing);
  }

 private:
  Result<void> walk_folder(const std::filesystem::path& folder, std::vector<std::string>& relative) {
    const std::vector<std::string> names = TRY(read_folder_names(folder));
    for (const std::string& name : names) {
      relative.push_back(name);
      auto step = take_entry(folder / name, relative);
      // Popped before the result is checked, so the stack is back to the folder's own path on
      // failure too.
      relative.pop_back();
      TRY(std::move(step));
    }
    return ok();
  }

  Result<void> take_entry(const std::filesystem::path& path, std::vector<std::string>& relative) {
    TRY(run_checkpoint(m_options.checkpoint));
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return system_error(errno, path);
    // The size counts the entry's own name: "a/b.txt" has 2. Checked before a subfolder is
    // entered, so it also bounds the recursion.
    if (relative.size() > static_cast<std::size_t>(kMaxListingDepth)) {
      return Error("Directory nesting limit exceeded");
    }
    std::string archive_path;
    for (const std::string& component : relative) {
      if (!archive_path.empty()) archive_path += '/';
      archive_path += component;
    }
    // Names are taken as they are: a backslash is a name character here, not
    // a separator, so the portable-path rules refuse it.
    if (utf8_error_index(archive_path)) {
      return Error("Non-UTF-8 filenames are unsupported in MVP");
    }
    TRY(check_remote_entry_path(archive_path));

    if (S_ISLNK(info.st_mode)) {
      skip(archive_path, texts::kSymbolicLink);
    } else if (S_ISDIR(info.st_mode)) {
      // The folder itself is not recorded, so an empty one leaves no trace in the listing and does
      // not count towards the file limit.
      TRY(walk_folder(path, relative));
    } else if (S_ISREG(info.st_mode)) {
      if (info.st_mtim.tv_sec < 0) {
        return Error("File modification time is before 1970: " + archive_path);
      }
      // Takes a copy of the components, since the stack changes with the next entry.
      m_listing.files.push_back(SourceFile{relative, static_cast<std::uint64_t>(info.st_size), info.st_mtim.tv_sec});
      if (m_options.progress) m_options.progress(m_listing.files.size());
    } else {
      // FIFOs, sockets and devices: reading them blocks or never ends.
      skip(archive_path, texts::kSpecialFile);
    }
    // Exactly kMaxArchiveFiles entries pass; one more fails. Excluded paths count too, so a tree
    // full of links cannot grow the listing without bound.
    if (m_listing.files.size() + m_listing.excluded.size() > kMaxArchiveFiles) {
      return Error("File count limit exceeded");
    }
    return ok();
  }

  void skip(const std::string& archive_path, const TextPair& reason) {
    report_scan_skip(archive_path, reason.text());
    m_listing.excluded.push_back(archive_path);
  }

  std::filesystem::path m_root;
  const LocalListingOptions& m_options;
  SourceListing m_listing;
};

}  // namespace

Result<SourceListing> list_local_folder(const std::filesystem::path& root, const LocalListingOptions& options) {
  return LocalWalk(root, options).run();
}

Result<SourceListing> list_folder_files(const std::filesystem::path& root, const Checkpoint& checkpoint) {
  LocalListingOptions options;
  options.checkpoint = checkpoint;
  return list_local_folder(root, options);
}

}  // namespace moor::snapshot

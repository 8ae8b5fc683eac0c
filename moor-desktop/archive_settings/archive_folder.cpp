/*
 * Keeps the user's choice of archive folder in the settings table and checks a new choice before
 * storing it. A choice is resolved to its canonical path, compared with the folders it must stay
 * out of, checked for free space and finally tested with a real file; the setting changes only
 * after all of that succeeds. Without a stored row the default below the data folder applies.
 */
#include "moor-desktop/archive_settings/archive_folder.h"

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <system_error>

#include "moor-core/platform/file_handle.h"
#include "moor-core/storage/free_space.h"
#include "moor-core/storage/staged_file.h"
#include "moor-core/texts/archive_texts.h"

namespace moor::desktop {
namespace {

// Resolves symbolic links and dot components, and fails when the path does not exist. The
// containment checks compare components, so both sides need this form.
Result<std::filesystem::path> canonical_path(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::path out = std::filesystem::canonical(path, ec);
  if (ec) return Error::from_errno(ec.value());
  return out;
}

// Removes the probe file on every way out; the first failure is the result.
class ProbeFile {
 public:
  explicit ProbeFile(std::filesystem::path path) : m_path(std::move(path)) {}
  // A copy would make two objects remove the same file.
  ProbeFile(const ProbeFile&) = delete;
  ProbeFile& operator=(const ProbeFile&) = delete;
  ~ProbeFile() {
    // Reached with an open handle only when an earlier step failed; that failure is already the
    // result, so the close result is dropped.
    if (m_handle.is_open()) (void)m_handle.close();
    if (m_created) ::unlink(m_path.c_str());
  }

  Result<void> create() {
    Result<platform::FileHandle> handle = platform::open_file(m_path, platform::OpenMode::CreateNew);
    if (!handle) return handle.error().context(texts::kCannotWriteToArchiveFolder);
    m_handle = std::move(*handle);
    // Set only once the file was newly created. If the name already exists, creation fails and the
    // destructor must not delete a file that is not ours.
    m_created = true;
    return ok();
  }

  Result<void> write_sync_remove() {
    std::span<const std::byte> rest = std::as_bytes(std::span(kArchiveWriteProbeBytes));
    // A write may take fewer bytes than offered: if 4 of the 9 are taken, the next round offers
    // the other 5.
    while (!rest.empty()) {
      const std::size_t n = TRY(m_handle.write_some(rest));
      // Zero bytes written without an error would repeat forever, so it is treated as an I/O
      // error.
      if (n == 0) return Error::from_errno(EIO);
      rest = rest.subspan(n);
    }
    // Some write failures surface only when data is flushed or the file is closed, so both results
    // count.
    TRY(m_handle.sync());
    TRY(m_handle.close());
    if (::unlink(m_path.c_str()) != 0) return Error::from_errno(errno);
    // Cleared only after the removal succeeded; when unlink fails, the destructor tries once more.
    m_created = false;
    return ok();
  }

 private:
  std::filesystem::path m_path;
  platform::FileHandle m_handle;
  bool m_created = false;
};

Result<void> probe_writable(const std::filesystem::path& folder) {
  ProbeFile probe(folder / storage::random_name(kArchiveWriteProbePrefix));
  TRY(probe.create());
  return probe.write_sync_remove();
}

}  // namespace

std::filesystem::path default_archive_folder(const std::filesystem::path& data_folder) {
  return data_folder / "archives";
}

Result<std::filesystem::path> archive_folder(sql::Connection& db, const std::filesystem::path& data_folder) {
  std::optional<std::string> stored =
      TRY(db.query_optional<std::string>("SELECT value FROM settings WHERE key='archive_dir'"));
  if (stored) return std::filesystem::path(*stored);
  return default_archive_folder(data_folder);
}

Result<std::filesystem::path> set_archive_folder(sql::Connection& db, const std::filesystem::path& data_folder,
                                                 const std::optional<std::filesystem::path>& new_folder,
                                                 std::span<const std::filesystem::path> site_source_folders) {
  const std::filesystem::path chosen = new_folder ? *new_folder : default_archive_folder(data_folder);
  Result<std::filesystem::path> resolved = canonical_path(chosen);
  if (!resolved) return resolved.error().context(texts::kArchiveFolderIsUnavailableChooseExistingFolder);
  const std::filesystem::path candidate = std::move(*resolved);

  std::error_code ec;
  // A failing query also yields false and ends with the same message.
  if (!std::filesystem::is_directory(candidate, ec)) return Error(texts::kChooseArchiveFolder);

  // "work" is appended after the data folder is resolved, so it need not exist yet.
  const std::filesystem::path work = TRY(canonical_path(data_folder)) / "work";
  if (path_is_within(candidate, work)) return Error(texts::kChooseArchiveFolderOutsideAppsTemporaryFiles);

  for (const std::filesystem::path& source : site_source_folders) {
    Result<std::filesystem::path> source_folder = canonical_path(source);
    if (!source_folder) continue;
    if (path_is_within(candidate, *source_folder)) return Error(texts::kChooseArchiveFolderOutsideSitesSourceFolder);
  }

  // The probe comes last because it is the one check that writes to the folder; a choice refused
  // earlier leaves it untouched.
  TRY(storage::check_free_space(candidate, 0));
  TRY(probe_writable(candidate));

  if (new_folder) {
    TRY(db.execute(
        "INSERT INTO settings(key,value) VALUES('archive_dir',?1) ON CONFLICT(key) DO UPDATE SET value=excluded.value",
        lossy_utf8(candidate.native())));
  } else {
    // Choosing the default deletes the row instead of storing the path, so later reads derive it
    // from whatever data folder they are given.
    TRY(reset_archive_folder(db));
  }
  return candidate;
}

Result<void> reset_archive_folder(sql::Connection& db) {
  TRY(db.execute("DELETE FROM settings WHERE key='archive_dir'"));
  return ok();
}

// Whole components are compared, so /data/workshop is not within /data/work, though the text
// begins the same. A path equal to the folder counts as within, and one that runs out of
// components first does not.
bool path_is_within(const std::filesystem::path& path, const std::filesystem::path& folder) {
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    // A trailing separator shows up as a last empty component.
    if (f->empty() && std::next(f) == folder.end()) break;
    if (p == path.end() || *p != *f) return false;
  }
  return true;
}

// The lead byte gives the sequence length and the range allowed for the second byte. A byte that
// cannot lead, such as a stray continuation byte, C0 or F5, leaves the length at 0 and is replaced
// on its own.
std::string lossy_utf8(std::string_view bytes) {
  constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;  // the allowed range of the second byte
    if (lead < 0x80) {
      length = 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      // The narrowed ranges reject overlong forms after E0 and F0, surrogates after ED, and values
      // above U+10FFFF after F4.
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    }
    if (length == 0) {
      out += kReplacement;
      ++i;
      continue;
    }
    // Take the longest valid prefix; an incomplete one becomes one U+FFFD.
    std::size_t taken = 1;
    while (taken < length && i + taken < bytes.size()) {
      const auto c = static_cast<unsigned char>(bytes[i + taken]);
      const unsigned char lo = taken == 1 ? low : 0x80;
      const unsigned char hi = taken == 1 ? high : 0xBF;
      // The byte that does not fit is not consumed and is examined next as a lead. For E2 82 41
      // the first two bytes become one U+FFFD and the "A" is kept.
      if (c < lo || c > hi) break;
      ++taken;
    }
    if (taken == length) {
      out.append(bytes.substr(i, length));
    } else {
      out += kReplacement;
    }
    i += taken;
  }
  return out;
}

}  // namespace moor::desktop

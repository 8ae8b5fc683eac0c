#include "moor-desktop/catalog/catalog_file_check.h"

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <system_error>

#include "moor-core/base/text_pair.h"

namespace moor::desktop {
namespace {

namespace fs = std::filesystem;

constexpr TextPair kUnusableCatalog{
    "Файл каталога {} пуст или повреждён. Дорби не открыл его и ничего в нём не изменил. Сохраните этот файл: "
    "восстановите его копию из резервной копии или, чтобы начать с нового пустого каталога, переместите его в "
    "другую папку и запустите Дорби снова",
    "The catalog file {} is empty or damaged. Дорби did not open it and changed nothing in it. Keep the file: "
    "restore a copy of it from a backup, or, to start afresh with a new empty catalog, move it to another folder "
    "and start Дорби again"};
constexpr TextPair kFileIsEmpty{"файл пуст (0 байт)", "the file is empty (0 bytes)"};
constexpr TextPair kNotARegularFile{"это не обычный файл", "it is not a regular file"};

// What the data folder holds after a first start that stopped before the
// catalog got its first page: the lock files, SQLite's side files of the
// catalog and the folders the program makes, all still empty. The index
// file (-shm) only mirrors the write-ahead log, so its size says nothing.
constexpr std::array<std::string_view, 2> kLockFiles{"desktop-catalog.lock", "vorn-catalog.lock"};
constexpr std::array<std::string_view, 2> kSideFilesWhileEmpty{"catalog.sqlite-wal", "catalog.sqlite-journal"};
constexpr std::array<std::string_view, 4> kFoldersWhileEmpty{"archives", "work", "logs", "project-files"};

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& names, std::string_view name) {
  for (std::string_view n : names) {
    if (n == name) return true;
  }
  return false;
}

// The prototype's catalog with SQLite's side files of it.
bool is_prototype_catalog_file(std::string_view name) {
  if (!name.starts_with(kPrototypeCatalogName)) return false;
  name.remove_prefix(kPrototypeCatalogName.size());
  return name.empty() || name == "-wal" || name == "-shm" || name == "-journal";
}

Result<bool> is_empty_entry(const fs::directory_entry& entry) {
  std::error_code ec;
  const bool empty = fs::is_empty(entry.path(), ec);
  if (ec) return Error::from_errno(ec.value());
  return empty;
}

Result<bool> entry_exists(const fs::path& path) {
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(path, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) return Error::from_errno(ec.value());
  return status.type() != fs::file_type::not_found;
}

// Whether the folder holds the prototype's catalog and the import of it has
// not completed yet.
Result<bool> prototype_still_to_import(const fs::path& folder) {
  std::error_code ec;
  const bool prototype = fs::is_regular_file(folder / kPrototypeCatalogName, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) return Error::from_errno(ec.value());
  return prototype && !TRY(entry_exists(folder / kPrototypeImportedName));
}

// Whether some entry of the folder, beyond the catalog file, tells of an
// earlier catalog with content. Beside the prototype's catalog that the
// first start is still to import, its files and the archives its jobs kept
// in `archives` are part of that first start.
Result<bool> holds_more_than_a_first_start(const fs::path& folder) {
  const bool prototype = TRY(prototype_still_to_import(folder));
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name == kCatalogFileName || name == "catalog.sqlite-shm" || listed(kLockFiles, name)) continue;
    if (prototype && is_prototype_catalog_file(name)) continue;
    std::error_code type_ec;
    const bool is_folder = it->is_directory(type_ec) && !it->is_symlink(type_ec);
    if (prototype && is_folder && name == "archives") continue;
    const bool known = is_folder ? listed(kFoldersWhileEmpty, name) : listed(kSideFilesWhileEmpty, name);
    if (!known || !TRY(is_empty_entry(*it))) return true;
  }
  if (ec) return Error::from_errno(ec.value());
  return false;
}

}  // namespace

Error unusable_catalog_error(const fs::path& file, Error cause) {
  Error error = Error::format(ErrorKind::Message, kUnusableCatalog, {file.string()});
  error.set_cause(std::move(cause));
  return error;
}

Result<void> check_catalog_file(const fs::path& data_folder) {
  const fs::path file = data_folder / kCatalogFileName;
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) {
    if (errno == ENOENT) return ok();
    return Error::from_errno(errno);
  }
  if (S_ISDIR(info.st_mode)) return unusable_catalog_error(file, Error::from_errno(EISDIR));
  if (!S_ISREG(info.st_mode)) return unusable_catalog_error(file, Error(kNotARegularFile));
  if (info.st_size == 0 && TRY(holds_more_than_a_first_start(data_folder))) {
    return unusable_catalog_error(file, Error(kFileIsEmpty));
  }
  return ok();
}

}  // namespace moor::desktop

/*
 * Picks the program's data folder by looking for catalog files under the platform's local
 * application-data folder. resolve_data_dir finds that base folder and hands it to
 * choose_data_dir, where the first hit wins.
 */
#include "quillmoor/app/data_dir.h"

#include <system_error>

#include "moor-core/platform/known_folders.h"
#include "moor-core/texts/app_texts.h"
#include "moor-desktop/prototype_import/prototype_import.h"

namespace quillmoor {
namespace {

// A path that is absent gives false with no error code. An error means the test itself failed, and
// it must not read as "no catalog", or the wrong folder could be chosen.
moor::Result<bool> path_exists(const std::filesystem::path& path) {
  std::error_code ec;
  bool found = std::filesystem::exists(path, ec);
  if (ec) return moor::Error::from_errno(ec.value());
  return found;
}

}  // namespace

moor::Result<std::filesystem::path> choose_data_dir(const std::filesystem::path& local_data) {
  std::filesystem::path current = local_data / kDataDirName;
  std::filesystem::path older = local_data / kOlderDataDirName;
  if (TRY(path_exists(current / "catalog.sqlite"))) return current;
  if (TRY(path_exists(current / moor::desktop::kPrototypeCatalogName))) return current;
  if (TRY(path_exists(older / "catalog.sqlite"))) return older;
  return current;
}

moor::Result<std::filesystem::path> resolve_data_dir() {
  std::optional<std::filesystem::path> local = moor::platform::local_app_data_dir();
  if (!local) return moor::Error(moor::texts::kLocalDataDirectoryNotFound);
  return choose_data_dir(*local);
}

}  // namespace quillmoor

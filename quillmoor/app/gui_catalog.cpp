/*
 * Opens the catalog for one window at a time and tidies paths for display. The opening steps run
 * in a fixed order, and a failing step returns before the next one starts.
 */
#include "quillmoor/app/gui_catalog.h"

#include "moor-core/platform/file_lock.h"
#include "moor-core/storage/working_folder.h"
#include "moor-core/texts/app_texts.h"
#include "moor-desktop/prototype_import/prototype_import.h"

namespace quillmoor {

moor::Result<GuiCatalog> open_gui_catalog(const std::filesystem::path& data_folder) {
  TRY(moor::storage::ensure_not_symlink(data_folder));
  auto lock = std::make_shared<moor::platform::FileHandle>(
      TRY(moor::platform::open_lock_file(data_folder / kGuiLockFileName)));
  moor::Result<void> locked = moor::platform::try_lock_exclusive(*lock);
  if (!locked) return locked.error().context(moor::texts::kAnotherInstanceOfDorbiIsUsingThisCatalog);
  // Opened only once the lock is held, so a second instance stops before it touches the catalog.
  // Being declared after lock, catalog is also released before it when the import fails.
  std::shared_ptr<moor::desktop::DesktopCatalog> catalog = TRY(moor::desktop::open_desktop_catalog(data_folder));
  TRY(moor::desktop::import_prototype_catalog(*catalog));
  return GuiCatalog{std::move(catalog), std::move(lock)};
}

std::string display_path(std::string_view path) {
  constexpr std::string_view kVerbatimUnc = "\\\\?\\UNC\\";
  constexpr std::string_view kVerbatim = "\\\\?\\";
  // Tested first because the shorter prefix matches these paths too; \\?\UNC\server\share becomes
  // \\server\share.
  if (path.starts_with(kVerbatimUnc)) return "\\\\" + std::string(path.substr(kVerbatimUnc.size()));
  std::string_view rest = path;
  if (path.starts_with(kVerbatim)) {
    if (path.size() - kVerbatim.size() < 3) return std::string(path);
    rest = path.substr(kVerbatim.size());
  }
  if (rest.size() >= 3 && rest[1] == ':' && rest[2] == '\\') {
    char drive = rest[0];
    if (drive >= 'a' && drive <= 'z') {
      std::string out(rest);
      out[0] = static_cast<char>(drive - 'a' + 'A');
      return out;
    }
    if (drive >= 'A' && drive <= 'Z') return std::string(rest);
  }
  // Answers the whole input, not rest, so \\?\Volume{1234}\x keeps its prefix: the second
  // character after it is o, not a colon.
  return std::string(path);
}

}  // namespace quillmoor

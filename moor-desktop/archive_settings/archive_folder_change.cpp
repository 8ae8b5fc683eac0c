#include "moor-desktop/archive_settings/archive_folder_change.h"

#include <vector>

#include "moor-core/source/source_kinds.h"
#include "moor-core/texts/archive_texts.h"
#include "moor-desktop/archive_settings/archive_folder.h"
#include "moor-desktop/catalog/desktop_catalog.h"
#include "moor-desktop/catalog/profile_rows.h"

namespace moor::desktop {
namespace {

Result<std::vector<std::filesystem::path>> local_project_roots(sql::Connection& db) {
  std::vector<std::filesystem::path> roots;
  for (const Profile& p : TRY(list_profiles(db)))
    if (source::source_kind_row(p.source.kind).backs_up_local_folder) roots.emplace_back(p.source.root);
  return roots;
}

}  // namespace

Result<void> change_archive_folder(DesktopCatalog& catalog, const std::optional<std::filesystem::path>& folder) {
  std::optional<OperationPermit::Held> permit = catalog.operation_permit().try_take();
  if (!permit) return Error(texts::kYouCanChangeArchiveFolderWhenCurrentOperation);
  // The folders of local-folder projects are read first and the connection
  // is given back before the folder is probed, as the probe may block.
  std::vector<std::filesystem::path> local_roots = TRY(catalog.with_connection(local_project_roots));
  TRY(catalog.with_connection([&](sql::Connection& db) -> Result<std::filesystem::path> {
    return set_archive_folder(db, catalog.data_folder(), folder, local_roots);
  }));
  return {};
}

}  // namespace moor::desktop

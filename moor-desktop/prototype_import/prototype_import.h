#pragma once

#include <string_view>

#include "moor-core/base/result.h"
#include "moor-desktop/catalog/catalog_file_check.h"
#include "moor-desktop/catalog/desktop_catalog.h"

namespace moor::desktop {

// Imports `vorn-catalog.sqlite` of the catalog's data folder once, in one
// transaction with the marker `vorn_prototype_migrated`: each prototype
// project (id, name, start URL) becomes an "http" project, each prototype
// job a backup job in the default archive folder (a "completed" one comes in
// as "running", so the start-up recovery settles it from what is on disk);
// projects and jobs whose ids exist are left alone. Nothing is imported
// without the file or with the marker present. Once the marker is in the
// catalog (imported now or before), kPrototypeImportedName is written into
// the data folder when missing, flushed to disk; that write is best effort
// (a failure is left for the next opening). The prototype's files are never
// changed. Failure: the poisoned-lock error, the system error of testing for
// the file, the Database error of any step (nothing then changed). Blocking;
// operation thread.
[[nodiscard]] Result<void> import_prototype_catalog(DesktopCatalog& catalog);

}  // namespace moor::desktop

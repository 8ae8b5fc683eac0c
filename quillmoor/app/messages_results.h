#pragma once

#include <memory>
#include <variant>

#include "moor-core/base/result.h"
#include "moor-core/base/ui_language.h"
#include "moor-desktop/catalog/desktop_catalog.h"
#include "moor-desktop/recovery/recovery_inventory.h"
#include "quillmoor/app/backup_service.h"
#include "quillmoor/app/gui_catalog.h"
#include "quillmoor/app/operation_outcome.h"

// Results of background operations and catalog data.
namespace quillmoor {

// What "Opening catalog" answers on success.
struct OpenedCatalog {
  std::shared_ptr<moor::desktop::DesktopCatalog> catalog;
  CatalogLock lock;
  moor::UiLanguage language = moor::kUiRussian;
  CatalogOverview overview;
  moor::desktop::RecoveryInventory inventory;
};

}  // namespace quillmoor

namespace quillmoor::msg {

struct OperationFinished {
  OperationResult result;
};
struct CatalogOpened {
  moor::Result<OpenedCatalog> result;
};
struct RecoveryFinished {
  moor::Result<RecoveryReport> result;
};
struct OverviewRefreshed {
  moor::Result<CatalogOverview> result;
};

}  // namespace quillmoor::msg

namespace quillmoor {

// The group as one value; message.h nests it in Message.
using ResultMessage =
    std::variant<msg::OperationFinished, msg::CatalogOpened, msg::RecoveryFinished, msg::OverviewRefreshed>;

}  // namespace quillmoor

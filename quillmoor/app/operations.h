#pragma once

#include <filesystem>
#include <functional>

#include "moor-core/base/text_pair.h"
#include "quillmoor/app/app_state.h"
#include "quillmoor/app/task.h"

// The background operations of the window: their starters (main thread) and
// their workers (run on the operation thread with its language already set).
namespace quillmoor {

// A background operation in the calling thread's language, with the stopped
// text chosen from that language. Checks nothing.
[[nodiscard]] Task background_task(std::function<Message()> worker, std::function<Message(moor::Error)> failed);

// Starts a labelled operation: only while may_act holds; sets
// operation_label to the label in the thread's language. No task (and
// nothing changed) when refused.
[[nodiscard]] Task run_labelled_operation(AppState& state, const moor::TextPair& label,
                                          std::function<OperationResult()> worker);

// "Opening catalog": open_gui_catalog, read_ui_language, then the start-up
// load in the language read. Operation thread.
[[nodiscard]] moor::Result<OpenedCatalog> open_catalog_worker(const std::filesystem::path& data_dir);
// The start-up load: the recovery inventory and the overview, with the
// thread's language set to the catalog's for its duration.
[[nodiscard]] moor::Result<OpenedCatalog> startup_load_operation(GuiCatalog opened, moor::UiLanguage language);
// The start-up recovery; marks the catalog recovered on success.
[[nodiscard]] moor::Result<RecoveryReport> startup_recovery_operation(
    std::shared_ptr<moor::desktop::DesktopCatalog> catalog, const moor::desktop::RecoveryInventory& inventory,
    SharedStartupCheck status);

// The deferred catalog refresh: starts "Refreshing catalog" when a refresh
// is owed, no quit is pending and may_act holds, and then clears
// refresh_pending; otherwise leaves it set and returns no task.
[[nodiscard]] Task refresh_catalog_if_pending(AppState& state);

}  // namespace quillmoor

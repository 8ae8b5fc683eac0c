/*
 * Builds the tasks that run work off the main thread, and holds the start-up work itself. A
 * starter changes AppState on the main thread and hands back a task; its worker answers with a
 * message, and a failure outside the worker's own result arrives as the same message type holding
 * the error. At start-up the catalog is opened and loaded first, which yields the inventory that
 * the recovery takes.
 */
#include "quillmoor/app/operations.h"

#include "moor-core/texts/app_texts.h"
#include "moor-core/texts/job_texts.h"
#include "moor-desktop/catalog/ui_language_setting.h"

namespace quillmoor {

Task background_task(std::function<Message()> worker, std::function<Message(moor::Error)> failed) {
  BackgroundOperation<Message> operation;
  operation.worker = std::move(worker);
  operation.failed = std::move(failed);
  // Read here, on the calling thread: the worker runs on another one, and the stopped text below
  // is fixed in this same language.
  operation.language = moor::current_ui_language();
  operation.stopped_text = moor::texts::kBackgroundOperationStopped.str();
  return command::RunOperation{std::move(operation)};
}

Task run_labelled_operation(AppState& state, const moor::TextPair& label, std::function<OperationResult()> worker) {
  if (!may_act(state)) return {};
  state.operation_label = label.str();
  return background_task([worker = std::move(worker)]() -> Message { return msg::OperationFinished{worker()}; },
                         [](moor::Error error) -> Message { return msg::OperationFinished{std::move(error)}; });
}

moor::Result<OpenedCatalog> open_catalog_worker(const std::filesystem::path& data_dir) {
  GuiCatalog opened = TRY(open_gui_catalog(data_dir));
  const moor::UiLanguage language = TRY(moor::desktop::read_ui_language(*opened.catalog));
  return startup_load_operation(std::move(opened), language);
}

moor::Result<OpenedCatalog> startup_load_operation(GuiCatalog opened, moor::UiLanguage language) {
  moor::UiLanguageScope scope(language);
  moor::desktop::RecoveryInventory inventory = TRY(moor::desktop::load_recovery_data(*opened.catalog));
  CatalogOverview overview = TRY(moor::desktop::load_catalog_overview(*opened.catalog));
  // Catalog and lock are moved out only now, since both loads above still read through `opened`.
  return OpenedCatalog{std::move(opened.catalog), std::move(opened.lock), language, std::move(overview),
                       std::move(inventory)};
}

moor::Result<RecoveryReport> startup_recovery_operation(std::shared_ptr<moor::desktop::DesktopCatalog> catalog,
                                                        const moor::desktop::RecoveryInventory& inventory,
                                                        SharedStartupCheck status) {
  moor::Result<RecoveryReport> report =
      moor::desktop::recover_interrupted_jobs(inventory, catalog->data_folder(), *catalog, *status);
  // A failed recovery leaves the catalog unmarked.
  if (report) catalog->mark_recovery_finished();
  return report;
}

Task refresh_catalog_if_pending(AppState& state) {
  if (!state.refresh_pending || state.quit_after_job || !may_act(state)) return {};
  // Cleared before the load starts, so a change made while it runs can set it again and earn
  // another refresh.
  state.refresh_pending = false;
  state.operation_label = moor::texts::kRefreshingCatalog.str();
  return background_task(
      [catalog = state.catalog]() -> Message {
        return msg::OverviewRefreshed{moor::desktop::load_catalog_overview(*catalog)};
      },
      [](moor::Error error) -> Message { return msg::OverviewRefreshed{std::move(error)}; });
}

}  // namespace quillmoor

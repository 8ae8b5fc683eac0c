#include "quillmoor/app/operations.h"

#include "moor-core/texts/app_texts.h"
#include "moor-core/texts/job_texts.h"
#include "moor-desktop/catalog/ui_language_setting.h"

namespace quillmoor {

Task background_task(std::function<Message()> worker, std::function<Message(std::string)> failed) {
  BackgroundOperation<Message> operation;
  operation.worker = std::move(worker);
  operation.failed = std::move(failed);
  operation.language = moor::current_ui_language();
  operation.stopped_text = moor::texts::kBackgroundOperationStopped.str();
  return command::RunOperation{std::move(operation)};
}

Task run_labelled_operation(AppState& state, const moor::TextPair& label, std::function<OperationResult()> worker) {
  if (!may_act(state)) return {};
  state.operation_label = label.str();
  return background_task([worker = std::move(worker)]() -> Message { return msg::OperationFinished{worker()}; },
                         [](std::string text) -> Message {
                           return msg::OperationFinished{OperationResult(moor::Error(std::move(text)))};
                         });
}

moor::Result<OpenedCatalog> open_catalog_worker(const std::filesystem::path& data_dir) {
  using Opened = moor::Result<OpenedCatalog>;
  moor::Result<GuiCatalog> opened = open_gui_catalog(data_dir);
  if (!opened) return Opened(opened.error());
  moor::Result<moor::UiLanguage> language = moor::desktop::read_ui_language(*opened->catalog);
  if (!language) return Opened(language.error());
  return startup_load_operation(std::move(*opened), *language);
}

moor::Result<OpenedCatalog> startup_load_operation(GuiCatalog opened, moor::UiLanguage language) {
  using Opened = moor::Result<OpenedCatalog>;
  moor::UiLanguageScope scope(language);
  moor::Result<moor::desktop::RecoveryInventory> inventory = moor::desktop::load_recovery_data(*opened.catalog);
  if (!inventory) return Opened(inventory.error());
  moor::Result<CatalogOverview> overview = moor::desktop::load_catalog_overview(*opened.catalog);
  if (!overview) return Opened(overview.error());
  return Opened(OpenedCatalog{std::move(opened.catalog), std::move(opened.lock), language, std::move(*overview),
                              std::move(*inventory)});
}

moor::Result<RecoveryReport> startup_recovery_operation(std::shared_ptr<moor::desktop::DesktopCatalog> catalog,
                                                        const moor::desktop::RecoveryInventory& inventory,
                                                        SharedStartupCheck status) {
  moor::Result<RecoveryReport> report =
      moor::desktop::recover_interrupted_jobs(inventory, catalog->data_folder(), *catalog, *status);
  if (!report) return moor::Result<RecoveryReport>(report.error());
  catalog->mark_recovery_finished();
  return moor::Result<RecoveryReport>(std::move(*report));
}

Task refresh_catalog_if_pending(AppState& state) {
  if (!state.refresh_pending || state.quit_after_job || !may_act(state)) return {};
  state.refresh_pending = false;
  state.operation_label = moor::texts::kRefreshingCatalog.str();
  return background_task(
      [catalog = state.catalog]() -> Message {
        moor::Result<CatalogOverview> overview = moor::desktop::load_catalog_overview(*catalog);
        if (!overview) return msg::OverviewRefreshed{moor::Result<CatalogOverview>(overview.error())};
        return msg::OverviewRefreshed{moor::Result<CatalogOverview>(std::move(*overview))};
      },
      [](std::string text) -> Message {
        return msg::OverviewRefreshed{moor::Result<CatalogOverview>(moor::Error(std::move(text)))};
      });
}

}  // namespace quillmoor

/*
 * Applies the answers of background work to the state and decides what runs next. At start-up the
 * chain is: catalog opened, recovery of interrupted jobs, then a refresh of the overview. Later
 * operations come back as one message whose outcome type selects the change to make. Handlers
 * clear the busy label or start-up marker before asking for a refresh, and refresh_pending carries
 * that request from one message to the next.
 */
#include "moor-core/texts/app_texts.h"
#include "moor-core/texts/archive_texts.h"
#include "moor-core/texts/update_texts.h"
#include "quillmoor/app/error_text.h"
#include "quillmoor/app/operations.h"
#include "quillmoor/app/update.h"
#include "quillmoor/app/update_archive.h"

// Results of background operations: opening the catalog, the start-up
// recovery, refreshes and the labelled operations.
namespace quillmoor {
namespace {

Task start_recovery(AppState& state, const moor::desktop::RecoveryInventory& inventory) {
  // The status object is shared by the state and the worker. While it is set, the state counts as
  // recovering, so it is created before the task and cleared when RecoveryFinished arrives.
  state.startup_check = std::make_shared<moor::desktop::Guarded<StartupCheckStatus>>();
  return background_task(
      [catalog = state.catalog, inventory, status = state.startup_check]() -> Message {
        return msg::RecoveryFinished{startup_recovery_operation(catalog, inventory, status)};
      },
      [](moor::Error error) -> Message { return msg::RecoveryFinished{std::move(error)}; });
}

Task handle_catalog_opened(AppState& state, msg::CatalogOpened& m) {
  state.operation_label.reset();
  // The arguments are taken out of the state, so they act on this one opening and not on a later
  // one.
  RelaunchArguments relaunch = state.relaunch.value_or(RelaunchArguments{});
  state.relaunch.reset();
  if (!m.result.has_value()) {
    // After an update the new program must prove that it can open the catalog. On failure it ends
    // without creating the readiness mark, instead of staying open with a notice.
    if (relaunch.update_ready) return command::PrintErrorAndExit{error_text(m.result.error())};
    set_notice(state, moor::format_text(moor::texts::kCouldNotOpenCatalog, {{"error", error_text(m.result.error())}}),
               true);
    return {};
  }
  OpenedCatalog& opened = *m.result;
  state.catalog = std::move(opened.catalog);
  state.catalog_lock = std::move(opened.lock);
  state.overview = std::move(opened.overview);
  state.ui_language = opened.language;
  // From here on texts are built in the language stored in the catalog. The scope must come before
  // the rollback notice; the failure notice above is still in the start-up language, as no stored
  // one could be read.
  moor::UiLanguageScope scope(state.ui_language);
  if (state.tray) state.tray->set_language(state.ui_language);
  if (!relaunch.update_ready && relaunch.rolled_back)
    set_notice(state, moor::texts::kCouldNotStartUpdatedDorbiRestoredPreviousVersion.str(), true);
  Task task;
  // The mark is requested only after the catalog has opened, and ahead of the recovery, which may
  // take longer.
  if (relaunch.update_ready) task = command::CreateReadinessMark{*relaunch.update_ready};
  return task.then(start_recovery(state, opened.inventory));
}

void recovery_result_toast(AppState& state, const moor::Result<RecoveryReport>& result) {
  if (!result.has_value()) {
    set_notice(state, error_text(result.error()), true);
    return;
  }
  const RecoveryReport& report = *result;
  // Returning before set_notice keeps a notice already shown, such as the one about a restored
  // version. A report with warnings is shown as an error, one without as plain information.
  if (report.empty()) return;
  set_notice(state, moor::desktop::recovery_notice(report), !report.warning_texts.empty());
}

Task handle_operation_finished(AppState& state, msg::OperationFinished& m) {
  state.operation_label.reset();
  if (!m.result.has_value()) {
    // The screens are read again, as the failed step may have changed some.
    state.refresh_pending = true;
    set_notice(state, error_text(m.result.error()), true);
    return {};
  }
  return std::visit(Overloaded{
                        [&](outcome::LanguageSaved& o) {
                          // The state's language is set first, then the tray's, then the scope for
                          // this call. With the scope missing, the refresh label would still be in
                          // the old language: a switch from Russian to English gives "Refreshing
                          // catalog".
                          state.ui_language = o.language;
                          if (state.tray) state.tray->set_language(o.language);
                          state.notice.reset();
                          state.refresh_pending = true;
                          // The refresh that follows is labelled and run in the new language.
                          moor::UiLanguageScope scope(o.language);
                          return refresh_catalog_if_pending(state);
                        },
                        [&](outcome::Notice& o) -> Task {
                          set_notice(state, o.text, false);
                          return {};
                        },
                        [&](outcome::JobLogOpened& o) -> Task {
                          state.job_log = JobLogView{std::move(o.job_id), std::move(o.tail)};
                          // A read for a previously open log may still be out. Clearing the flag
                          // makes its answer be dropped, so it cannot replace the tail just
                          // loaded.
                          state.log_read_pending = false;
                          return command::ScrollToTop{std::string(kWorkspaceContentId)};
                        },
                        [&](outcome::CatalogChanged& o) -> Task {
                          state.overview = std::move(o.overview);
                          if (o.notice) set_notice(state, *o.notice, false);
                          return {};
                        },
                        [&](outcome::ArchivePinned& o) { return apply_archive_outcome(state, o); },
                        [&](outcome::Deleted& o) { return apply_archive_outcome(state, o); },
                        [&](outcome::ArchiveHeaderRead& o) { return apply_archive_outcome(state, o); },
                        [&](outcome::ArchiveJobFinished& o) { return apply_archive_outcome(state, o); },
                    },
                    *m.result);
}

}  // namespace

Task update_results(AppState& state, ResultMessage& message) {
  return std::visit(Overloaded{
                        [&](msg::CatalogOpened& m) { return handle_catalog_opened(state, m); },
                        [&](msg::RecoveryFinished& m) {
                          state.startup_check.reset();
                          recovery_result_toast(state, m.result);
                          // Recovery may have changed jobs and archives, and the overview loaded
                          // at opening predates it.
                          state.refresh_pending = true;
                          return refresh_catalog_if_pending(state);
                        },
                        [&](msg::OverviewRefreshed& m) -> Task {
                          state.operation_label.reset();
                          Task task;
                          if (m.result.has_value()) {
                            state.overview = std::move(*m.result);
                            // The archive page is read again to match the new overview, unless a
                            // page load is already out. After a failed refresh the old overview
                            // stays and no page is loaded.
                            if (!state.project_page.page_load_pending) task = load_archive_page(state);
                          } else {
                            set_notice(state, error_text(m.result.error()), true);
                          }
                          return task.then(refresh_catalog_if_pending(state));
                        },
                        [&](msg::OperationFinished& m) -> Task {
                          // The outcome is applied in its own statement first, since it can set
                          // refresh_pending. Asking for the refresh before that would miss the
                          // request.
                          Task task = handle_operation_finished(state, m);
                          return task.then(refresh_catalog_if_pending(state));
                        },
                    },
                    message);
}

}  // namespace quillmoor

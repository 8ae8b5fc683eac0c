/*
 * Moves the update status through its stages. A check sets it to Checking and sends a copy of the
 * channel to a background task, and the task's message comes back through update_update_check to
 * settle the status as failed, available or up to date. Checking also serves as a lock: it refuses
 * a second check, and a result that arrives without it is dropped.
 */
#include "moor-core/texts/update_texts.h"
#include "quillmoor/app/error_text.h"
#include "quillmoor/app/operations.h"
#include "quillmoor/app/update.h"

// The update check and the update's installation.
namespace quillmoor {
namespace {

// Operation thread: the check against the channel; an error becomes its text.
Message update_check_operation(const UpdateChannel& channel) {
  return msg::UpdateCheckFinished{moor::desktop::check_for_update(channel)};
}

// Operation thread. This build cannot install a package: it always answers
// the same error, whatever the update.
OperationResult install_update_operation(const UpdateInfo& /*update*/) {
  return OperationResult(moor::Error(moor::texts::kYouCanInstallUpdatesOnMacOS.str()));
}

Task finish_update_check(AppState& state, msg::UpdateCheckFinished& m) {
  if (state.update_status.kind != UpdateStatus::Kind::Checking) return {};
  UpdateStatus status;
  // Two layers: the outer one tells whether the check itself worked, the inner optional whether it
  // found an update. An empty optional is a success and means up to date.
  if (!m.result.has_value()) {
    status.kind = UpdateStatus::Kind::Failed;
    status.error = error_text(m.result.error());
  } else if (*m.result) {
    status.kind = UpdateStatus::Kind::Available;
    status.update = std::move(**m.result);
  } else {
    status.kind = UpdateStatus::Kind::UpToDate;
  }
  state.update_status = std::move(status);
  return {};
}

Task install_update(AppState& state) {
  if (state.screen.kind != ScreenKind::Settings || state.running_job ||
      state.update_status.kind != UpdateStatus::Kind::Available)
    return {};
  // The update is copied into the operation, which runs on another thread and must not read the
  // state.
  return run_labelled_operation(state, moor::texts::kInstallingUpdate,
                                [update = state.update_status.update] { return install_update_operation(update); });
}

}  // namespace

Task run_update_check(AppState& state) {
  if (!state.overview || state.quit_after_job || state.update_status.kind == UpdateStatus::Kind::Checking ||
      !update_channel_configured(state.update_channel))
    return {};
  // Replaces the whole status, so an earlier offer or error text goes too.
  state.update_status = UpdateStatus{UpdateStatus::Kind::Checking, {}, {}};
  // If the task itself fails, its error becomes the same message, so the status still leaves
  // Checking.
  return background_task([channel = state.update_channel] { return update_check_operation(channel); },
                         [](moor::Error error) -> Message { return msg::UpdateCheckFinished{std::move(error)}; });
}

Task update_update_check(AppState& state, UpdateMessage& message) {
  return std::visit(Overloaded{
                        [&](msg::UpdateCheckFinished& m) { return finish_update_check(state, m); },
                        [&](msg::InstallUpdate&) { return install_update(state); },
                    },
                    message);
}

}  // namespace quillmoor

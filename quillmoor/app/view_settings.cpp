/*
 * Builds the settings screen as a column of cards from an AppState that is only read; each button
 * carries the message to send when pressed. Controls fall into two groups: the website, language
 * and history ones need may_act, while storage and archive access go through when_free, which also
 * requires that no job is running. The update check adds conditions of its own. A button whose
 * conditions fail stays on its card with an empty message. The overview must exist before the
 * storage card is built, which view_settings makes sure of.
 */
#include "moor-core/texts/app_texts.h"
#include "moor-core/texts/archive_texts.h"
#include "moor-core/texts/project_texts.h"
#include "moor-core/texts/update_texts.h"
#include "quillmoor/app/product.h"
#include "quillmoor/app/views.h"

// The settings screen: six cards.
namespace quillmoor {
namespace {

Element title(const moor::TextPair& pair) { return text(pair.str()).with_face(Face::InterBold).with_size(18); }

Element about_card(const AppState& state) {
  std::string_view address = kProductWebsite;
  if (address.starts_with("https://")) address.remove_prefix(8);
  std::optional<Message> open;
  if (may_act(state)) open = msg::OpenWebsite{};
  Element link =
      button(std::string(address), std::move(open)).with_id("open-website").with_look(Look::AccentLink).with_size(14);
  return card(
      column({title(moor::texts::kAbout),
              text(moor::format_text(moor::texts::kSupportContact, {std::string(kSupportAddress)})).with_size(14),
              row({text(moor::texts::kWebsite.str()).with_size(14), std::move(link)}).with_spacing(8).centered()})
          .with_spacing(8));
}

Element language_card(const AppState& state) {
  // Captures state by reference, which holds because the lambda is called only inside this
  // function.
  auto language_button = [&](std::string label, moor::UiLanguage language) {
    std::optional<Message> on_press;
    if (may_act(state)) on_press = msg::SetLanguage{language};
    // The colour alone marks the current language; its button keeps its message and can still be
    // pressed.
    return action_button(std::move(label), std::move(on_press),
                         state.ui_language == language ? ButtonColours::Primary : ButtonColours::Secondary)
        .with_id(language == moor::kUiRussian ? "language-ru" : "language-en");
  };
  // Each language is named in itself by a fixed string, so a user can find their own whatever the
  // interface language is.
  return card(column({title(moor::texts::kInterfaceLanguage), row({language_button("Русский", moor::kUiRussian),
                                                                   language_button("English", moor::kUiEnglish)})
                                                                  .with_spacing(8)})
                  .with_spacing(10));
}

// Returns one element for every status, so the caller can add the result without a check. Idle
// yields an empty column and takes no id.
Element update_status_line(const UpdateStatus& status) {
  switch (status.kind) {
    case UpdateStatus::Kind::Idle: return column({});
    case UpdateStatus::Kind::Checking:
      return text(moor::texts::kCheckingForUpdates.str() + "…").with_id("update-status").with_size(13);
    case UpdateStatus::Kind::UpToDate:
      return text(moor::texts::kDorbiIsUpToDate.str()).with_id("update-status").with_size(13).with_tone(Tone::Muted);
    case UpdateStatus::Kind::Available: {
      std::vector<Element> lines;
      lines.push_back(text(moor::format_text(moor::texts::kVersionIsAvailable, {status.update.version.to_string()}))
                          .with_id("update-available")
                          .with_face(Face::InterBold)
                          .with_size(14));
      const std::optional<std::string>& notes = status.update.notes;
      // Notes made only of white space count as absent: "\n  " adds no line. The test for a value
      // must come first, since the search dereferences the optional.
      if (notes && notes->find_first_not_of(" \t\r\n\v\f") != std::string::npos)
        lines.push_back(text(*notes).with_id("update-notes").with_size(13).wrapped());
      lines.push_back(text(moor::texts::kDownloadAndInstallNewVersionFromDorbiWebsite.str()).with_size(13));
      return column(std::move(lines)).with_spacing(4);
    }
    case UpdateStatus::Kind::Failed:
      return text(moor::format_text(moor::texts::kCouldNotCheckForUpdates, {{"error", status.error}}))
          .with_id("update-status")
          .with_size(13)
          .with_tone(Tone::Danger)
          .wrapped();
  }
  // Reached only when kind holds a value outside the listed enumerators; without it the function
  // would end with no return value.
  return column({});
}

Element updates_card(const AppState& state) {
  std::vector<Element> items;
  items.push_back(title(moor::texts::kUpdates));
  items.push_back(text(moor::format_text(moor::texts::kInstalledVersion, {std::string(kVersion)}))
                      .with_size(13)
                      .with_tone(Tone::Muted));
  // Without a configured channel the card shows neither a status nor a button, whatever
  // update_status holds.
  if (update_channel_configured(state.update_channel)) {
    const UpdateStatus& status = state.update_status;
    items.push_back(update_status_line(status));
    std::optional<Message> check;
    // While a check is under way the button has no message, so pressing it again cannot start a
    // second one. The same applies once the application is set to quit after the current job.
    if (may_act(state) && !state.quit_after_job && status.kind != UpdateStatus::Kind::Checking)
      check = msg::CheckForUpdates{};
    items.push_back(
        row({action_button(moor::texts::kCheckForUpdates.str(), std::move(check)).with_id("check-updates")})
            .with_spacing(8));
  } else {
    items.push_back(
        text(moor::texts::kUpdateChannelIsNotConfiguredForThisBuild.str()).with_size(13).with_tone(Tone::Muted));
  }
  return card(column(std::move(items)).with_spacing(10));
}

Element history_card(const AppState& state) {
  std::optional<Message> on_press;
  if (may_act(state)) on_press = msg::Navigate{Screen{ScreenKind::VersionHistory, {}}};
  return card(row({title(moor::texts::kVersionHistory).fill_width(),
                   action_button(moor::texts::kViewChanges.str(), std::move(on_press)).with_id("view-changes")})
                  .with_spacing(10)
                  .centered());
}

// Free: ready and no backup job running.
std::optional<Message> when_free(const AppState& state, Message m) {
  // The caller has already built the message when this test runs, so its arguments must be valid
  // even if it is then dropped. The nullopt leaves the button visible but without a press action.
  if (!may_act(state) || state.running_job) return std::nullopt;
  return m;
}

Element storage_card(const AppState& state) {
  // Dereferences the overview without a test, so call this only after view_settings has checked
  // it.
  const CatalogOverview& overview = *state.overview;
  std::vector<Element> buttons;
  buttons.push_back(
      action_button(moor::texts::kChooseFolder.str(),
                    when_free(state, msg::OpenFileDialog{FileDialogRequest::of(FileDialogKind::ArchiveFolderChoice)}),
                    ButtonColours::Primary)
          .with_id("choose-folder"));
  // The reset button is left out altogether while the default folder is in use, unlike the button
  // above, which is only disabled when it cannot be used.
  if (!overview.archive_folder_is_default)
    buttons.push_back(action_button(moor::texts::kUseDefault.str(), when_free(state, msg::UseDefaultArchiveFolder{}))
                          .with_id("use-default"));
  return card(column({title(moor::texts::kArchiveStorage),
                      text(display_path(overview.archive_folder))
                          .with_id("archive-folder")
                          .with_face(Face::Mono)
                          .with_size(12)
                          .with_tone(Tone::Muted),
                      row(std::move(buttons)).with_spacing(8)})
                  .with_spacing(10));
}

// Both buttons open the same kind of file request and differ only in the restore flag, which
// decides whether the chosen archive is to be verified or restored. No project or catalog entry is
// involved in building the request.
Element access_card(const AppState& state) {
  return card(
      column({title(moor::texts::kAccessYourData),
              text(moor::texts::kYouCanVerifyAndRestoreTarArchivesAnd.str())
                  .with_size(13)
                  .with_tone(Tone::Muted)
                  .wrapped(),
              row({action_button(moor::texts::kOpenAndVerify.str(),
                                 when_free(state,
                                           msg::OpenFileDialog{FileDialogRequest::archive_file(/*restore=*/false)}))
                       .with_id("open-verify"),
                   action_button(moor::texts::kOpenAndRestore.str(),
                                 when_free(state,
                                           msg::OpenFileDialog{FileDialogRequest::archive_file(/*restore=*/true)}))
                       .with_id("open-restore")})
                  .with_spacing(8)})
          .with_spacing(10));
}

}  // namespace

Element view_settings(const AppState& state) {
  // Returns an empty text while no overview exists, because the cards below cannot all be built
  // without one.
  if (!state.overview) return text({});
  return column({about_card(state), language_card(state), updates_card(state), history_card(state),
                 storage_card(state), access_card(state)})
      .with_spacing(14)
      .fill_width();
}

}  // namespace quillmoor

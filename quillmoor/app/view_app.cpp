/*
 * Builds the window's frame from the state without changing it. view_app picks a narrow or a wide
 * layout by window width, puts the navigation above or beside the workspace, and keeps the status
 * bar below the scrolling part. The navigation entries are shared by both layouts. The stop button
 * and the quit dialog read the running job's token, so their wording follows the job from one
 * build of the view to the next.
 */
#include "moor-core/texts/app_texts.h"
#include "moor-core/texts/job_texts.h"
#include "moor-core/texts/project_texts.h"
#include "quillmoor/app/emblem.h"
#include "quillmoor/app/product.h"
#include "quillmoor/app/views.h"

// The root of the window: navigation, the scrollable workspace and the
// status bar, and the small pieces of chrome the screens share.
namespace quillmoor {
namespace {

Element brand_row() {
  return row({svg(std::string(kEmblemSvg), 36, 36),
              text(std::string(kProductName)).with_face(Face::InterBold).with_size(22)})
      .with_spacing(10)
      .centered();
}

Element status_bar(const AppState& state) {
  // Until an overview is loaded the bar shows zeros and does not disappear.
  const std::uint64_t projects = state.overview ? state.overview->projects.size() : 0;
  const std::uint64_t archives = state.overview ? state.overview->archive_count : 0;
  const std::uint64_t bytes = state.overview ? state.overview->total_bytes : 0;
  auto mono = [](std::string s) {
    return text(std::move(s)).with_face(Face::Mono).with_size(11).with_tone(Tone::Muted);
  };
  // An operation's label comes before the backup text, so with both present the label is shown.
  // With neither the bar reads as done.
  std::string activity = state.operation_label ? *state.operation_label
                         : state.running_job   ? moor::texts::kBackingUp.str()
                                               : moor::texts::kDone.str();
  Element word = mono(std::move(activity));
  // Depends on the job alone, so an operation's label is accented too while a backup runs.
  if (state.running_job) word.tone = Tone::AccentStrong;
  return container(row({mono(moor::format_text(moor::texts::kProjectsCount, {std::to_string(projects)})),
                        mono(moor::format_text(moor::texts::kBackupsCount, {std::to_string(archives)})),
                        mono(format_bytes(bytes)), fill_space(), std::move(word)})
                       .with_spacing(14)
                       .centered())
      .with_id("status-bar")
      .with_look(Look::Surface)
      .with_padding(11, 20)
      .fill_width();
}

// Returns a fresh list on each call, so the callers can move the elements out of it.
std::vector<Element> nav_entries(const AppState& state) {
  std::vector<Element> entries;
  entries.push_back(
      view_nav_entry(moor::texts::kProjects.str(), Screen{ScreenKind::Projects, {}}, state).with_id("nav-projects"));
  entries.push_back(
      view_nav_entry(moor::texts::kTasks.str(), Screen{ScreenKind::Tasks, {}}, state).with_id("nav-tasks"));
  entries.push_back(
      view_nav_entry(moor::texts::kSettings.str(), Screen{ScreenKind::Settings, {}}, state).with_id("nav-settings"));
  return entries;
}

}  // namespace

Element view_sidebar(const AppState& state, bool compact) {
  if (compact) {
    std::vector<Element> items;
    items.push_back(brand_row());
    // Takes up the free width, which pushes the entries to the far end of the bar.
    items.push_back(fill_space());
    // The temporary list lives until the loop ends, so moving its elements out is valid.
    for (Element& e : nav_entries(state)) items.push_back(std::move(e));
    return container(row(std::move(items)).with_spacing(7).centered())
        .with_id("top-bar")
        .with_look(Look::Panel)
        .with_padding(11, 16)
        .fill_width();
  }
  std::vector<Element> items;
  items.push_back(container(brand_row()).with_padding(0, 4));
  items.push_back(horizontal_rule());
  for (Element& e : nav_entries(state)) items.push_back(std::move(e));
  // Takes up the free height and so keeps the rule and the version at the bottom.
  items.push_back(fill_space());
  items.push_back(horizontal_rule());
  items.push_back(text("v" + std::string(kVersion)).with_face(Face::Mono).with_size(11).with_tone(Tone::Muted));
  return container(column(std::move(items)).with_spacing(14).fill_height())
      .with_id("sidebar")
      .with_look(Look::Panel)
      .with_padding(25, 15)
      .fixed_width(202)
      .fill_height();
}

Element view_app(const AppState& state) {
  // The comparison is strict: a window exactly kNarrowWidth wide gets the wide layout.
  const bool narrow = state.window_width < kNarrowWidth;
  Element workspace = container(view_workspace(state)).with_padding(narrow ? 19 : 28).fill_width();
  // The status bar sits outside the scrollable part and stays in view. The scrollable's id is the
  // one the quit request names in ScrollToTop, so both must use the same constant.
  Element main_column =
      column({vertical_scrollable(std::string(kWorkspaceContentId), std::move(workspace)), status_bar(state)})
          .fill_width()
          .fill_height();
  Element body = narrow ? column({view_sidebar(state, true), std::move(main_column)})
                        : row({view_sidebar(state, false), std::move(main_column)});
  return container(std::move(body).fill_width().fill_height())
      .with_id(narrow ? "root-narrow" : "root-wide")
      .with_look(Look::Window)
      .fill_width()
      .fill_height();
}

Element view_stop_button(const AppState& state) {
  // No job, or a job without a token, leaves nothing to cancel, so the button has a text but no
  // message.
  if (!state.running_job || !state.running_job->token)
    return action_button(moor::texts::kFinishingEllipsis.str(), {});
  const moor::CancelToken& token = *state.running_job->token;
  // The one state in which the button can be pressed. After the request the token is no longer
  // active, so a second press is not possible.
  if (token.is_active()) return action_button(moor::texts::kStop.str(), msg::StopBackup{});
  if (token.is_cancelled()) return action_button(moor::texts::kStoppingEllipsis.str(), {});
  // Neither active nor cancelled: the job is past the point where it could be stopped and is
  // completing its work.
  return action_button(moor::texts::kFinishingEllipsis.str(), {});
}

Element view_quit_dialog(const AppState& state) {
  // The defaults serve a dialog that is still open after its job has ended: nothing is left to
  // stop, so it just asks whether to quit.
  const moor::TextPair* title = &moor::texts::kJobHasFinishedQuitDorbi;
  const moor::TextPair* confirm = &moor::texts::kQuitButton;
  if (state.running_job && state.running_job->token) {
    // An active token means that confirming will stop the backup, and the wording says so.
    // Otherwise the job is already stopping or finishing, and the dialog promises to quit once it
    // ends.
    if (state.running_job->token->is_active()) {
      title = &moor::texts::kStopBackupAndQuit;
      confirm = &moor::texts::kStopAndQuit;
    } else {
      title = &moor::texts::kDorbiWillCloseWhenJobFinishes;
      confirm = &moor::texts::kQuitWhenFinished;
    }
  }
  // The wording changes but the messages do not: both buttons send the same ones in each case, and
  // what confirming does is decided where ConfirmQuit is handled.
  return card(column({text(title->str()).with_face(Face::InterBold).with_size(16),
                      row({action_button(confirm->str(), msg::ConfirmQuit{}, ButtonColours::Primary),
                           action_button(moor::texts::kContinue.str(), msg::CancelQuit{})})
                          .with_spacing(8)})
                  .with_spacing(10),
              Look::CardAccent)
      .with_id("quit-dialog");
}

}  // namespace quillmoor

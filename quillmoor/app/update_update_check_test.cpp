/*
 * Covers the update check from its gate to the settings screen. The gate tests feed messages to
 * the update functions and count the operations in the returned task without running them, and the
 * view tests build the screen from a prepared state. The loop test joins both against a scripted
 * HTTPS peer, where the order of steps matters because each check uses up one of the peer's
 * answers.
 */
#include <gtest/gtest.h>

#include "moor-core/json/value.h"
#include "moor-core/testing/http_peer.h"
#include "moor-core/testing/temp_dir.h"
#include "quillmoor/app/app_loop_fixture.h"
#include "quillmoor/app/subscription.h"
#include "quillmoor/app/views.h"

namespace quillmoor {
namespace {

using moor::json::Value;
using Kind = UpdateStatus::Kind;

// Body of the peer's second answer. The loop test later looks for this version and these notes on
// the settings screen.
constexpr std::string_view kManifest =
    R"({"version":"0.2.8","pub_date":"2026-03-01T10:00:00Z","notes":"Faster restores",)"
    R"("platforms":{"windows-x86_64":{"signature":"c2ln","url":"https://downloads.example.org/q-0.2.8.zip"}}})";

// The same version, signature and notes as in kManifest. The final number is the manifest's
// pub_date, 2026-03-01T10:00:00Z, in Unix seconds.
UpdateInfo offered_update() {
  return UpdateInfo{MUST(SemanticVersion::parse("0.2.8")), MUST(moor::Url::parse("https://downloads.example.org/q")),
                    "c2ln", "Faster restores", 1772359200};
}

// Tests that keep the default address do not run the operations they get back, so nothing connects
// to it. The loop test passes the peer's address instead.
UpdateChannel configured_channel(std::string url = "https://localhost:9/updates/latest.json") {
  return UpdateChannel{std::move(url), "RWQ-test-key", {}};
}

// A state whose overview is loaded, without a catalog: enough for the gate.
AppState state_with_overview() {
  AppState state;
  state.overview = CatalogOverview{};
  // Starts the tests without a labelled operation; the gate test sets a label of its own.
  state.operation_label.reset();
  state.update_channel = configured_channel();
  return state;
}

// Counts just the operations, so a task that also carries window commands such as HideWindow does
// not change the number.
std::size_t operations_in(const Task& task) {
  std::size_t n = 0;
  for (const Command& c : task.commands) n += std::holds_alternative<command::RunOperation>(c) ? 1 : 0;
  return n;
}

TEST(UpdateCheckGate, StartsOneCheckOnlyWhenAllowed) {
  struct Case {
    std::string name;
    std::function<void(AppState&)> arrange;
  };
  // Each case breaks one condition of a state that would otherwise be allowed to check, so a
  // refusal can be put down to that condition. The blank URL shows that white space counts as not
  // configured.
  const std::vector<Case> refused = {
      {"no overview", [](AppState& s) { s.overview.reset(); }},
      {"quit pending after the job", [](AppState& s) { s.quit_after_job = true; }},
      {"a check runs", [](AppState& s) { s.update_status.kind = Kind::Checking; }},
      {"no update URL", [](AppState& s) { s.update_channel.url = " \t"; }},
      {"no update key", [](AppState& s) { s.update_channel.public_key.clear(); }},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    AppState state = state_with_overview();
    // An earlier failure gives the refused request something to overwrite, so an unwanted change
    // of status would show.
    state.update_status = UpdateStatus{Kind::Failed, {}, "earlier"};
    c.arrange(state);
    // Read after arrange, because the case with a running check changes the kind itself.
    const Kind before = state.update_status.kind;
    // update itself: the entry would end the program once a pending quit finds nothing running.
    EXPECT_TRUE(update(state, msg::CheckForUpdates{}).empty());
    EXPECT_EQ(state.update_status.kind, before);
    EXPECT_FALSE(state.notice);
  }

  // A labelled operation or a backup job does not hold the check back.
  AppState state = state_with_overview();
  state.operation_label = "Обновляем каталог";
  // An offer from an earlier check must not block a new one, and its update must be gone as soon
  // as the new check starts.
  state.update_status = UpdateStatus{Kind::Available, offered_update(), {}};
  const Task task = update_in_language(state, msg::CheckForUpdates{});
  EXPECT_EQ(operations_in(task), 1U);
  EXPECT_EQ(state.update_status.kind, Kind::Checking);
  EXPECT_EQ(state.update_status.update, UpdateInfo{}) << "the previous result is dropped";
  EXPECT_EQ(state.operation_label, "Обновляем каталог");
  // Pressing again while it runs does nothing.
  EXPECT_TRUE(update_in_language(state, msg::CheckForUpdates{}).empty());
}

// The fourth argument tells whether an overview was already loaded before the message. With true
// nothing starts; with false the check is added. The HideWindow command passed in is no operation,
// so the count of 1 is the check alone.
TEST(UpdateCheckGate, OnlyTheFirstOverviewStartsACheck) {
  AppState state = state_with_overview();
  EXPECT_TRUE(update_follow_up(state, moor::kUiEnglish, state.screen, true, {}).empty()) << "a later refresh";
  EXPECT_EQ(state.update_status.kind, Kind::Idle);
  EXPECT_EQ(operations_in(update_follow_up(state, moor::kUiEnglish, state.screen, false, command::HideWindow{})), 1U);
  EXPECT_EQ(state.update_status.kind, Kind::Checking);
}

TEST(UpdateCheckGate, ResultsLandOnlyWhileChecking) {
  using Checked = moor::Result<std::optional<UpdateInfo>>;
  AppState state = state_with_overview();
  // The status is still Idle here, so even a valid offer must leave it untouched.
  EXPECT_TRUE(update_in_language(state, msg::UpdateCheckFinished{Checked(offered_update())}).empty());
  EXPECT_EQ(state.update_status.kind, Kind::Idle) << "a result without a running check is dropped";

  // One entry for each outcome of a check: no update, an update, an error. The failure stays last
  // because its text is read after the loop, and a later success would replace the status and
  // clear that text.
  const std::vector<std::pair<Checked, Kind>> results = {
      {Checked(std::nullopt), Kind::UpToDate},
      {Checked(offered_update()), Kind::Available},
      {Checked(moor::Error("The update manifest is too large")), Kind::Failed},
  };
  for (const auto& [result, kind] : results) {
    // Set again for each result, since the one before has moved the status out of Checking and the
    // next would be dropped.
    state.update_status.kind = Kind::Checking;
    (void)update_in_language(state, msg::UpdateCheckFinished{result});
    EXPECT_EQ(state.update_status.kind, kind);
  }
  EXPECT_EQ(state.update_status.error, "The update manifest is too large");
}

TEST(UpdateCheckSubscription, DailyTimerNeedsOverviewAndChannel) {
  AppState state = state_with_overview();
  // Builds the subscription anew on each call, so it reflects the state as it is at that moment.
  // The period of 86,400 seconds is 24 hours.
  auto daily = [&] {
    const Subscription s = subscription(state);
    return std::count_if(s.timers.begin(), s.timers.end(), [](const TimerSource& t) {
      return t.kind == TimerKind::DailyUpdateCheck && t.every == std::chrono::seconds(86'400);
    });
  };
  EXPECT_EQ(daily(), 1);
  // The timer sends the same message as the button, so a daily check passes through the same gate.
  EXPECT_TRUE(holds_message<msg::CheckForUpdates>(*timer_message(TimerKind::DailyUpdateCheck)));
  // A key made of one space counts as missing, like a blank URL.
  state.update_channel.public_key = " ";
  EXPECT_EQ(daily(), 0);
  state.update_channel = configured_channel();
  state.overview.reset();
  EXPECT_EQ(daily(), 0);
}

// The whole road against a real HTTPS endpoint with a test CA: the first
// overview starts one check (204: up to date), the button starts the next
// (0.2.8 offered), and installing answers this build's refusal.
TEST(UpdateCheckLoop, FirstOverviewChecksThenTheButtonFindsTheUpdateWhichCannotInstall) {
  // Two answers for one path, given in order: the first check gets 204 and ends as up to date, the
  // second gets 200 with the manifest and ends as available.
  const std::string scenario = MUST(moor::json::write_value(Value::Object{
      {"routes", Value::Object{{"/updates/latest.json",
                                Value::Array{Value::Object{{"status", 204}},
                                             Value::Object{{"status", 200}, {"body", std::string(kManifest)}}}}}}}));
  moor::testing::ScriptedHttpPeer peer(scenario, true);
  ASSERT_TRUE(peer.started());
  // Declared before the loop, so the directory is removed after the loop that uses it has been
  // destroyed.
  moor::testing::TempDir dir;
  testing::AppLoop loop(dir / "data");
  AppState& state = loop.state();
  // The channel must be set before the first step, because opening the catalog loads the first
  // overview and that starts the check.
  state.update_channel = configured_channel(peer.base() + "/updates/latest.json");
  // The peer's certificate comes from a test CA, so the fetch is given the CA file to verify it.
  state.update_channel.fetch.extra_ca_file = peer.ca_file();

  ASSERT_TRUE(holds_message<msg::CatalogOpened>(loop.step()));
  EXPECT_EQ(state.update_status.kind, Kind::Checking);
  EXPECT_EQ(operations_in(loop.pending), 2U) << "the start-up recovery and the update check";
  // Two operations are pending and this loop relies on no order between them. It goes on until the
  // check has settled and the state may act again, which the button needs. The limit of ten steps
  // turns a stuck status into a failed expectation instead of an endless loop.
  for (int i = 0; i < 10 && (state.update_status.kind == Kind::Checking || !may_act(state)); ++i) loop.step();
  EXPECT_EQ(state.update_status.kind, Kind::UpToDate) << state.update_status.error;

  state.screen = Screen{ScreenKind::Settings, {}};
  {
    // Views pick their texts while they are built, so the scope must be open before view_settings
    // runs.
    moor::UiLanguageScope language(state.ui_language);
    const Element settings = view_settings(state);
    EXPECT_EQ(settings.find("update-status")->content, "Установлена актуальная версия");
    ASSERT_TRUE(settings.find("check-updates")->on_press);
    EXPECT_FALSE(settings.find("install-update"));
    // Sends the message the button itself carries, so the test also proves that the view attached
    // the right one.
    loop.dispatch(*settings.find("check-updates")->on_press);
  }
  EXPECT_EQ(state.update_status.kind, Kind::Checking);
  {
    moor::UiLanguageScope language(state.ui_language);
    const Element settings = view_settings(state);
    EXPECT_EQ(settings.find("update-status")->content, "Проверяем обновления…");
    EXPECT_FALSE(settings.find("check-updates")->on_press) << "no second check while one runs";
  }
  // The second check's answer. It has to be taken in before the offer can appear on the screen.
  ASSERT_TRUE(holds_message<msg::UpdateCheckFinished>(loop.step()));
  ASSERT_EQ(state.update_status.kind, Kind::Available) << state.update_status.error;
  EXPECT_EQ(state.update_status.update.version.to_string(), "0.2.8");
  {
    moor::UiLanguageScope language(state.ui_language);
    const Element settings = view_settings(state);
    EXPECT_EQ(settings.find("update-available")->content, "Доступна версия 0.2.8");
    // The notes come from the manifest unchanged, so they stay in English inside a Russian screen.
    EXPECT_EQ(settings.find("update-notes")->content, "Faster restores");
    // The dot is a small accent mark of its own beside the label, not a
    // letter of it.
    const Element settings_entry = view_nav_entry("Настройки", Screen{ScreenKind::Settings, {}}, state);
    EXPECT_EQ(settings_entry.content, "Настройки");
    const Element* dot = settings_entry.find("update-dot");
    ASSERT_NE(dot, nullptr);
    EXPECT_EQ(dot->content, "●");
    EXPECT_EQ(dot->font_size, 9);
    EXPECT_EQ(dot->tone, Tone::Accent);
    EXPECT_EQ(settings_entry.spacing, 6);
    // The mark belongs to the settings entry; another entry has none even while an update is on
    // offer.
    EXPECT_EQ(view_nav_entry("Задачи", Screen{ScreenKind::Tasks, {}}, state).find("update-dot"), nullptr);
    EXPECT_FALSE(settings.find("install-update")) << "the screen offers the download, not an install";
  }
  // Sent by hand, since the screen has no install button. The state meets the conditions: settings
  // screen, no job, update available.
  loop.dispatch(msg::InstallUpdate{});
  EXPECT_EQ(state.operation_label, "Устанавливаем обновление");
  ASSERT_TRUE(holds_message<msg::OperationFinished>(loop.step()));
  // The fixed error of the install operation has become the notice.
  EXPECT_EQ(state.notice, "Установка обновлений доступна на macOS");
  EXPECT_TRUE(state.notice_is_error);
  // A failed installation does not withdraw the offer.
  EXPECT_EQ(state.update_status.kind, Kind::Available);
  // A failed operation owes the catalog refresh that follows it.
  EXPECT_EQ(state.operation_label, "Обновляем каталог");
  // The refresh has to finish here; otherwise its label would still be set at the last expectation
  // of this test.
  ASSERT_TRUE(holds_message<msg::OverviewRefreshed>(loop.step()));

  // Installing is only for the settings screen and never while a job runs.
  state.screen = Screen{ScreenKind::Tasks, {}};
  // The update is still available and no job runs, so the screen is what refuses the message.
  EXPECT_TRUE(update_in_language(state, msg::InstallUpdate{}).empty());
  EXPECT_FALSE(state.operation_label);
}

TEST(UpdateCheckViews, StatusLinesAndTheMissingChannel) {
  // Held for the whole test, so the texts expected below are the English ones.
  moor::UiLanguageScope english(moor::kUiEnglish);
  AppState state = state_with_overview();
  state.update_status = UpdateStatus{Kind::Failed, {}, "HTTP status server error (503 Service Unavailable)"};
  Element settings = view_settings(state);
  EXPECT_EQ(settings.find("update-status")->content,
            "Could not check for updates: HTTP status server error (503 Service Unavailable)");
  EXPECT_EQ(settings.find("update-status")->tone, Tone::Danger);
  // The button is present but carries no message, which is how a disabled button looks to a test.
  EXPECT_FALSE(settings.find("check-updates")->on_press) << "not ready without a catalog";

  state.update_status = UpdateStatus{Kind::Available, offered_update(), {}};
  // White space alone counts as no notes, so the element is left out, not drawn empty.
  state.update_status.update.notes = " \n\t";
  settings = view_settings(state);
  EXPECT_EQ(settings.find("update-available")->content, "Version 0.2.8 is available");
  EXPECT_FALSE(settings.find("update-notes")) << "blank notes are not shown";
  EXPECT_TRUE(settings.find_content("Download and install the new version from the Дорби website."));

  // Without a channel the button disappears altogether, unlike the case above where it stays but
  // cannot be pressed.
  state.update_channel.url.clear();
  settings = view_settings(state);
  EXPECT_FALSE(settings.find("check-updates"));
  EXPECT_TRUE(settings.find_content("An update channel is not configured for this build."));
}

}  // namespace
}  // namespace quillmoor

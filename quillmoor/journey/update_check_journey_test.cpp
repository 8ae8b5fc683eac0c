#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>

#include "moor-core/json/value.h"
#include "moor-core/testing/http_peer.h"
#include "moor-core/testing/temp_dir.h"
#include "moor-core/texts/app_texts.h"
#include "moor-core/texts/update_texts.h"
#include "quillmoor/journey/journey.h"

namespace quillmoor::journey {
namespace {

using Kind = UpdateStatus::Kind;
using moor::json::Value;

// The update endpoint: a real HTTPS server with a test CA that first has
// nothing new (204) and then offers 0.2.8.
std::string endpoint_scenario() {
  const std::string manifest =
      R"({"version":"v0.2.8","pub_date":"2026-03-01T10:00:00Z","notes":"Faster restores of large archives",)"
      R"("platforms":{"windows-x86_64":{"signature":"c2lnbmF0dXJl","url":"https://downloads.example.org/q-0.2.8.zip"}}})";
  return MUST(moor::json::write_value(Value::Object{
      {"routes",
       Value::Object{{"/updates/latest.json", Value::Array{Value::Object{{"status", 204}},
                                                           Value::Object{{"status", 200}, {"body", manifest}}}}}}}));
}

// The window checks once by itself after opening its catalog and finds
// nothing new; the user opens the settings, asks again, is offered 0.2.8
// with its notes (and a dot on the settings entry) and told to download it
// from the website.
class UpdateCheckJourney : public ::testing::TestWithParam<moor::UiLanguage> {};

TEST_P(UpdateCheckJourney, UpToDateThenAvailableToDownload) {
  moor::testing::ScriptedHttpPeer endpoint(endpoint_scenario(), true);
  ASSERT_TRUE(endpoint.started());
  moor::testing::TempDir dir("quillmoor-journey-");
  const moor::UiLanguage language = GetParam();
  store_language(dir / "data", language);
  moor::UiLanguageScope scope(language);

  BootSettings settings;
  settings.data_dir = dir / "data";
  settings.update_channel =
      UpdateChannel{endpoint.base() + "/updates/latest.json?version={{current_version}}", "RWQ-journey-key", {}};
  settings.update_channel.fetch.extra_ca_file = endpoint.ca_file();
  Journey journey("update-check", settings);
  ASSERT_TRUE(journey.wait_until_idle());
  ASSERT_TRUE(journey.wait_until([&] { return journey.state().update_status.kind == Kind::UpToDate; },
                                 "the first check to find nothing new"));

  ASSERT_TRUE(journey.click("nav-settings"));
  ASSERT_TRUE(journey.wait_until([&] { return journey.shows_text(moor::texts::kDorbiIsUpToDate.str()); },
                                 "the up-to-date line"));
  journey.screenshot("up-to-date");

  ASSERT_TRUE(journey.click("check-updates"));
  const std::string available = moor::format_text(moor::texts::kVersionIsAvailable, {"0.2.8"});
  ASSERT_TRUE(journey.wait_until([&] { return journey.shows_text(available); }, "the offered version"));
  EXPECT_EQ(journey.state().update_status.kind, Kind::Available);
  EXPECT_TRUE(journey.shows_text("Faster restores of large archives"));
  EXPECT_TRUE(journey.shows_text(moor::texts::kDownloadAndInstallNewVersionFromDorbiWebsite.str()));
  // The dot stands inside the settings entry, after its label, in the
  // accent colour and smaller than the label.
  auto* settings_entry = qobject_cast<QAbstractButton*>(journey.find("nav-settings"));
  auto* dot = qobject_cast<QLabel*>(journey.find("update-dot"));
  ASSERT_NE(settings_entry, nullptr);
  ASSERT_NE(dot, nullptr);
  EXPECT_EQ(settings_entry->text().toStdString(), moor::texts::kSettings.str());
  EXPECT_EQ(dot->text().toStdString(), "●");
  EXPECT_EQ(dot->parentWidget(), settings_entry);
  EXPECT_TRUE(settings_entry->rect().contains(dot->geometry()));
  EXPECT_GT(dot->x(), settings_entry->fontMetrics().horizontalAdvance(settings_entry->text()));
  EXPECT_EQ(dot->palette().color(QPalette::WindowText), QColor(QString::fromStdString(hex(palette::kAccent))));
  EXPECT_LT(dot->font().pixelSize(), settings_entry->font().pixelSize());
  journey.screenshot("available");

  // The new version is downloaded from the website: nothing installs here.
  EXPECT_FALSE(journey.find("install-update"));

  EXPECT_NE(endpoint.requests().find("/updates/latest.json?version=0.2.7"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Languages, UpdateCheckJourney, ::testing::ValuesIn(kBothLanguages), language_case_name);

}  // namespace
}  // namespace quillmoor::journey

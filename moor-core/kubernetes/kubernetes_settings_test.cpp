/*
 * Tests the checks on a Kubernetes project's settings and password. A table runs the settings
 * rules against real files, a folder and a link in a temporary folder, with the inputs built by
 * kube_source. The other tests cover the untrimmed context, the choice of a default kubectl, and
 * password length in characters.
 */
#include "moor-core/kubernetes/kubernetes_settings.h"

#include <gtest/gtest.h>

#include "moor-core/base/ui_language.h"
#include "moor-core/kubernetes/kubernetes_test_support.h"
#include "moor-core/testing/temp_dir.h"

namespace moor::kubernetes {
namespace {

using testing_support::kube_source;

// The messages are spelled out here instead of taken from the library's constants, so a change to
// the wording makes these tests fail.
constexpr std::string_view kKubeconfigText =
    "Укажите абсолютный путь к файлу kubeconfig / Select an absolute kubeconfig path";
constexpr std::string_view kContextText = "Укажите имя контекста Kubernetes / Enter a Kubernetes context";
constexpr std::string_view kKubectlText = "Укажите абсолютный путь к kubectl / Select an absolute kubectl path";

TEST(KubernetesSettingsTest, RulesAreCheckedInOrderAndTheFirstFailureWins) {
  moor::testing::TempDir dir;
  const std::string config = (dir / "config").string();
  moor::testing::write_file(config, "apiVersion: v1\n");
  const std::string tool = (dir / "kubectl").string();
  moor::testing::write_file(tool, "#!/bin/sh\n");
  std::filesystem::create_symlink(config, dir / "link");

  struct Case {
    const char* name;
    std::string root;
    std::string context;
    std::string host;
    std::string_view error;  // empty: passes
  };
  // A row with two broken fields fixes the order of the rules: a relative kubeconfig with an empty
  // context reports the kubeconfig, and an empty context with a relative kubectl reports the
  // context. The link row leaves kubectl empty, which passes on any machine because the default
  // lookup cannot fail.
  const Case cases[] = {
      {"all good", config, "prod", tool, ""},
      {"a link to a file counts as the file", (dir / "link").string(), "prod", "", ""},
      {"relative kubeconfig", "config", "prod", tool, kKubeconfigText},
      {"backslash without drive", "\\config", "prod", tool, kKubeconfigText},
      {"kubeconfig is a folder", dir.path().string(), "prod", tool, kKubeconfigText},
      {"kubeconfig missing", (dir / "none").string(), "prod", tool, kKubeconfigText},
      {"kubeconfig checked before the context", "config", "", "", kKubeconfigText},
      {"context of spaces", config, "   ", tool, kContextText},
      {"context of Unicode spaces", config, "\u3000\u00a0", tool, kContextText},
      {"context with a tab", config, "pr\tod", tool, kContextText},
      {"context with U+0085", config, "prod\u0085", tool, kContextText},
      {"context with DEL", config, "prod\x7f", tool, kContextText},
      {"context checked before kubectl", config, "", "kubectl", kContextText},
      {"relative kubectl", config, "prod", "kubectl", kKubectlText},
      {"kubectl is a folder", config, "prod", dir.path().string(), kKubectlText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SourceConfig source = kube_source(c.root, c.context, c.host);
    auto settings = check_kubernetes_settings(source);
    // Both entry points get the same input and must agree, so that the editor accepts exactly what
    // the full check accepts.
    auto validated = validate_kubernetes_settings(source);
    if (c.error.empty()) {
      ASSERT_TRUE(settings) << settings.error().text();
      EXPECT_TRUE(validated);
    } else {
      ASSERT_FALSE(settings);
      EXPECT_EQ(settings.error().text(), c.error);
      ASSERT_FALSE(validated);
      EXPECT_EQ(validated.error().text(), c.error);
    }
  }
}

TEST(KubernetesSettingsTest, TheContextKeepsItsSpacesAndTextsReadTheSameInRussian) {
  moor::testing::TempDir dir;
  moor::testing::write_file(dir / "config", "x");
  // No kubectl is given and its value is not compared below, since the default depends on what the
  // machine has installed.
  SourceConfig source = kube_source((dir / "config").string(), " prod ");
  const KubernetesSettings settings = MUST(check_kubernetes_settings(source));
  EXPECT_EQ(settings.kubeconfig, (dir / "config").string());
  EXPECT_EQ(settings.context, " prod ");

  // Holds to the end of the test. The text stays the same under Russian because it already carries
  // both languages.
  UiLanguageScope russian(kUiRussian);
  // Spaces around a name are kept, but a name made of spaces alone counts as blank.
  source.username = " ";
  EXPECT_EQ(check_kubernetes_settings(source).error().text(), kContextText);
}

TEST(KubernetesSettingsTest, TheDefaultKubectlIsTheFirstExistingCandidateElseTheBareName) {
  moor::testing::TempDir dir;
  const std::string first = (dir / "opt-kubectl").string();
  const std::string second = (dir / "local-kubectl").string();
  const std::string_view both[] = {first, second};
  // Neither file exists yet, so both candidates are passed over. The same call is repeated as
  // files appear, and the answer changes each time because nothing is remembered.
  EXPECT_EQ(default_kubectl(both), "kubectl");
  // The later candidate is created first, to show that a missing one is skipped; once both exist,
  // the earlier one wins. An empty file is enough, as the contents are not examined.
  moor::testing::write_file(second, "");
  EXPECT_EQ(default_kubectl(both), second);
  moor::testing::write_file(first, "");
  EXPECT_EQ(default_kubectl(both), first);
}

TEST(KubernetesSettingsTest, PasswordsCountCharactersNotBytes) {
  // Counted in bytes this would pass the minimum of 12; counted in characters it is one short.
  const std::string_view eleven_mixed = "пароль12345";      // 11 characters, 17 bytes
  const std::string_view twelve_cyrillic = "абвгдеёжзийк";  // 12 characters, 24 bytes
  EXPECT_FALSE(is_archive_password_long_enough("12345678901"));
  EXPECT_FALSE(is_archive_password_long_enough(eleven_mixed));
  // Exactly 12 characters pass: the minimum is inclusive.
  EXPECT_TRUE(is_archive_password_long_enough(twelve_cyrillic));
  EXPECT_EQ(check_kubernetes_password(eleven_mixed).error().text(),
            "Пароль копии Kubernetes должен содержать не менее 12 символов / Use at least 12 characters");
  // The returned buffer must hold the password unchanged, not merely report success.
  EXPECT_TRUE(MUST(check_kubernetes_password(twelve_cyrillic)).equals(twelve_cyrillic));
}

}  // namespace
}  // namespace moor::kubernetes

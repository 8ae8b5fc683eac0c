// The table of source kinds: one row per kind, in the window's order, and
// the secret each kind keeps.
#include "moor-core/source/source_kinds.h"

#include <gtest/gtest.h>

#include "moor-core/base/ui_language.h"

namespace moor::source {
namespace {

TEST(SourceKindsTest, EveryKindHasOneRowInTheWindowsOrder) {
  // The database label differs between the languages, so a Russian window shows that labels follow
  // the language.
  UiLanguageScope russian(kUiRussian);
  std::vector<std::string> offered;
  for (const SourceKindRow& row : source_kind_rows()) {
    // Compares addresses: a lookup must return the listed row itself, not a copy. A kind listed
    // twice would fail here, as the lookup finds the first of its rows.
    EXPECT_EQ(&source_kind_row(row.kind), &row);
    if (row.offered) offered.push_back(std::string(kind_name(row.kind)) + "=" + row.label.str());
  }
  EXPECT_EQ(offered, (std::vector<std::string>{"http=HTTP / HTTPS", "ftp=FTP", "ftps=FTPS", "sftp=SSH / SFTP",
                                               "database=База данных", "s3=S3", "kubernetes=Kubernetes"}));
  // Counts the local kind too, which the list above leaves out because it is not offered: eight
  // rows against seven strings.
  EXPECT_EQ(source_kind_rows().size(), kind_names(SourceKind{}).size());
  const SourceKindRow& unknown = source_kind_row(SourceKind::Unknown);
  EXPECT_EQ(unknown.kind, SourceKind::Unknown);
  EXPECT_FALSE(unknown.offered || unknown.open || unknown.check || unknown.validate);
}

TEST(SourceKindsTest, TheSecretFollowsTheKindAndTheSshSignIn) {
  struct Case {
    SourceKind kind;
    SshAuthMethod method;
    SecretNeed need;
    std::string_view service;
  };
  using K = SourceKind;
  using M = SshAuthMethod;
  // The methods given to kinds without SSH sign-in are arbitrary and must not matter: FTP with
  // Agent still needs its secret. SFTP appears once with each method.
  for (const Case& c :
       {Case{K::Ftp, M::Agent, SecretNeed::Required, "ftp"}, Case{K::Ftps, M::Key, SecretNeed::Required, "ftps"},
        Case{K::S3, M::Password, SecretNeed::Required, "s3"},
        Case{K::Kubernetes, M::Unknown, SecretNeed::Required, "kubernetes"},
        Case{K::Http, M::Password, SecretNeed::Optional, "http"},
        Case{K::Sftp, M::Password, SecretNeed::Required, "sftp"},
        Case{K::Sftp, M::Key, SecretNeed::Optional, "ssh-key"},
        Case{K::Sftp, M::Unknown, SecretNeed::Optional, "sftp"}, Case{K::Sftp, M::Agent, SecretNeed::None, "sftp"},
        Case{K::Database, M::Password, SecretNeed::None, ""}, Case{K::Local, M::Password, SecretNeed::None, ""},
        Case{K::Unknown, M::Password, SecretNeed::None, ""}}) {
    SCOPED_TRACE(std::string(kind_name(c.kind)) + " " + std::string(kind_name(c.method)));
    EXPECT_EQ(source_secret_need(c.kind, c.method), c.need);
    EXPECT_EQ(source_secret_service(c.kind, c.method == M::Key), c.service);
  }
}

// A save asks the check of an empty secret for the text that names what to
// type, and gives a secret that follows its account to the check alone.
TEST(SourceKindsTest, ASecretCheckRefusesAMissingSecretAndGuardsEverySecretThatFollowsItsAccount) {
  for (const SourceKindRow& row : source_kind_rows()) {
    SCOPED_TRACE(std::string(kind_name(row.kind)));
    if (row.secret.same_account != nullptr) {
      EXPECT_NE(row.secret.check, nullptr);
    }
    if (row.secret.check != nullptr) {
      // A failed Result converts to false, so this expects the empty secret to be refused.
      EXPECT_FALSE(row.secret.check(""));
    }
  }
}

TEST(SourceKindsTest, TheDatabasePartIsCheckedBeforeTheKindsOwnSettings) {
  UiLanguageScope english(kUiEnglish);
  Profile s3;
  s3.source.kind = SourceKind::S3;
  // The S3 settings are left unfilled. The database part alone must cause the refusal, before
  // validate_s3 is called.
  s3.database.emplace();
  EXPECT_EQ(validate_source_settings(s3, {}).error().text(), "Local folder connections are no longer supported");
  Profile database_only;
  database_only.source.kind = SourceKind::Database;
  EXPECT_EQ(validate_source_settings(database_only, {}).error().text(),
            "Configure a database to use database-only mode");
  // The same profile now passes, since validate_database asks for nothing beyond the part's
  // presence.
  database_only.database.emplace();
  EXPECT_TRUE(validate_source_settings(database_only, {}));
  Profile unknown;
  // No kind has this stored name, so the lookup falls back to Unknown's row, and its null
  // `validate` gives the refusal expected below.
  unknown.source.kind = StoredKind<SourceKind>::parse("gopher");
  EXPECT_EQ(validate_source_settings(unknown, {}).error().text(), "Local folder connections are no longer supported");
}

}  // namespace
}  // namespace moor::source

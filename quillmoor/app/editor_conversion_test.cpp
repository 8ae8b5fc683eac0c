// The blank-password rules of the editor's conversion (the table of
// conversions is editor_cases_test.cpp).
#include "quillmoor/app/editor_conversion.h"

#include <gtest/gtest.h>

#include "moor-core/base/ui_language.h"
#include "quillmoor/app/editor_edits.h"

namespace quillmoor {
namespace {

// The id must not be empty: editor_from_project copies the profile into saved_project only then,
// and the placeholder needs a saved connection to compare with.
moor::Profile saved_s3() {
  moor::Profile p;
  p.id = "p1";
  p.name = "Bucket";
  p.source = default_source_config(moor::SourceKind::S3);
  p.source.host = "bucket";
  p.source.username = "AKIA1";
  p.source.s3.endpoint = "https://s3.example.com";
  return p;
}

// Each edit changes one part of the saved S3 account, the access key ID or the endpoint, and the
// key ID is put back before the endpoint changes so that a blank result has one cause.
TEST(EditorConversionTest, SavedPasswordPlaceholderFollowsTheSavedConnection) {
  moor::UiLanguageScope english(moor::kUiEnglish);
  const std::string keep = "Leave blank to keep the saved password";
  EXPECT_EQ(saved_password_placeholder(new_project_editor()), "") << "a new project has nothing saved";
  ProjectEditor e = editor_from_project(saved_s3());
  EXPECT_EQ(saved_password_placeholder(e), keep);
  set_editor_field_text(e, Field::Username, " AKIA1 ");
  EXPECT_EQ(saved_password_placeholder(e), keep) << "spaces around the key ID change nothing";
  set_editor_field_text(e, Field::Username, "AKIA2");
  EXPECT_EQ(saved_password_placeholder(e), "");
  set_editor_field_text(e, Field::Username, "AKIA1");
  set_editor_field_text(e, Field::S3Endpoint, "https://other.example.com");
  EXPECT_EQ(saved_password_placeholder(e), "");

  // The Sftp source starts from its defaults, so this half depends on the kind and sign-in method
  // alone, with no account to match.
  moor::Profile sftp = saved_s3();
  sftp.source = default_source_config(moor::SourceKind::Sftp);
  ProjectEditor s = editor_from_project(sftp);
  EXPECT_EQ(saved_password_placeholder(s), keep);
  set_editor_choice(s, ChooseSshAuthMethod{SshTarget::Site, moor::SshAuthMethod::Key});
  EXPECT_EQ(saved_password_placeholder(s), "") << "another sign-in method asks anew";
}

// The edits build on each other, so the host typed in one step is still there in the next.
TEST(EditorConversionTest, DatabaseConnectionUnchangedOnlyForTheSameServer) {
  moor::Profile p = saved_s3();
  p.source = default_source_config(moor::SourceKind::Sftp);
  p.database = default_database_section();
  p.database->engine = moor::DatabaseEngine::Postgresql;
  p.database->transport = moor::DatabaseTransport::Ssh;
  p.database->host = "db";
  p.database->port = 5432;
  p.database->username = "app";
  p.database->name = "shop";
  ProjectEditor e = editor_from_project(p);
  EXPECT_TRUE(database_connection_unchanged(e));
  set_editor_field_text(e, Field::DbHost, "other");
  EXPECT_TRUE(database_connection_unchanged(e)) << "same engine and transport keep the password";
  // Moving PostgreSQL from Ssh to SshTunnel carries the typed texts along, so the host is still
  // "other" when the check runs.
  set_editor_choice(e, ChooseDatabaseTransport{moor::DatabaseTransport::SshTunnel});
  EXPECT_FALSE(database_connection_unchanged(e)) << "moved between SSH transports with another host";
  set_editor_field_text(e, Field::DbHost, "db");
  // With the host back at "db", the port text "+5432" must still count as the saved 5432.
  set_editor_field_text(e, Field::DbPort, "+5432");
  EXPECT_TRUE(database_connection_unchanged(e));
  // The tunnel cannot follow to MySQL, so this edit changes both engine and transport, from
  // postgresql/ssh-tunnel to mysql/direct.
  set_editor_choice(e, ChooseDatabaseEngine{moor::DatabaseEngine::Mysql});
  EXPECT_FALSE(database_connection_unchanged(e));
}

}  // namespace
}  // namespace quillmoor

/*
 * Runs edits through the public functions and checks the two things each may touch: the typed
 * settings in project and the raw texts in the fields. Most tests start from a new http project or
 * from the saved SFTP project of sftp_editor, then apply edits in sequence, so later expectations
 * depend on earlier steps. Where a state cannot easily be reached by an edit, such as a locked
 * kind or a chosen starting pair, the test writes it into the editor directly.
 */
#include "quillmoor/app/editor_edits.h"

#include <gtest/gtest.h>

#include "moor-core/base/ui_language.h"
#include "quillmoor/app/editor_fields.h"
#include "quillmoor/app/schedule_form.h"

namespace quillmoor {
namespace {

std::string text(const ProjectEditor& e, Field id) { return std::string(raw_field(e, id)); }

// The id makes editor_from_project keep a saved copy, and the host key makes the source start as
// trusted. The tests below rely on both.
ProjectEditor sftp_editor() {
  moor::Profile p;
  p.id = "p1";
  p.name = "Server";
  p.source = default_source_config(moor::SourceKind::Sftp);
  p.source.host = "ssh.example.com";
  p.source.host_key = "SHA256:abc";
  return editor_from_project(std::move(p));
}

// The port and database texts are filled even though an http project shows no database section, so
// the defaults must be present before the section is switched on.
TEST(EditorEditsTest, NewProjectShowsTheDefaults) {
  const ProjectEditor e = new_project_editor();
  EXPECT_EQ(e.project.source.kind, moor::SourceKind::Http);
  EXPECT_FALSE(e.saved_project);
  EXPECT_FALSE(e.project.database);
  const std::vector<std::pair<Field, std::string>> expected = {{Field::MaxPages, "200"},
                                                               {Field::MaxDepth, "3"},
                                                               {Field::MaxMegabytes, "250"},
                                                               {Field::ParallelDownloads, "4"},
                                                               {Field::Port, "22"},
                                                               {Field::DbHost, "127.0.0.1"},
                                                               {Field::DbPort, "3306"},
                                                               {Field::DbMaxMegabytes, "2048"},
                                                               {Field::DbTimeoutMinutes, "30"},
                                                               {Field::DbSshPort, "22"},
                                                               {Field::Password, ""}};
  for (const auto& [id, want] : expected) EXPECT_EQ(text(e, id), want) << field_name(id);
  EXPECT_EQ(default_database_section().transport, moor::DatabaseTransport::Direct);
}

TEST(EditorEditsTest, SavedProjectIsKeptAndItsHostKeyTrusted) {
  const ProjectEditor e = sftp_editor();
  ASSERT_TRUE(e.saved_project);
  EXPECT_EQ(e.saved_project->id, "p1");
  EXPECT_TRUE(e.source_host_key_trusted);
  EXPECT_EQ(text(e, Field::Name), "Server");
  EXPECT_EQ(text(e, Field::Host), "ssh.example.com");
}

// "22" equals the default SFTP port already in the field, so the first edit must change nothing;
// "2222" is the first real change.
TEST(EditorEditsTest, OnlyANewServerOrPortForgetsTheHostKey) {
  ProjectEditor e = sftp_editor();
  set_editor_field_text(e, Field::Port, "22");
  EXPECT_TRUE(e.source_host_key_trusted);
  EXPECT_EQ(e.project.source.host_key, "SHA256:abc");
  set_editor_field_text(e, Field::Port, "2222");
  EXPECT_FALSE(e.source_host_key_trusted);
  EXPECT_EQ(e.project.source.host_key, "");
  // Trust is set by hand first, so that its loss in the next step can only come from the new key.
  set_editor_toggle(e, Toggle::SourceHostKeyTrusted, true);
  set_editor_host_key(e, SshTarget::Site, "SHA256:new");
  EXPECT_FALSE(e.source_host_key_trusted);
  EXPECT_EQ(e.project.source.host_key, "SHA256:new");
}

// Leaves http with a URL, a flag and a database section, changes the name under ftp, then returns.
// Settings of the kind must come back, while the name must be the later one.
TEST(EditorEditsTest, KindSwitchesRestoreWhatWasTypedAndKeepTheName) {
  ProjectEditor e = new_project_editor();
  set_editor_field_text(e, Field::StartUrl, "https://example.com/");
  set_editor_toggle(e, Toggle::UseSitemap, true);
  set_editor_toggle(e, Toggle::Database, true);
  set_editor_field_text(e, Field::DbName, "shop");
  set_editor_choice(e, ChooseSourceKind{moor::SourceKind::Ftp});
  EXPECT_EQ(e.project.source.port, 21);
  EXPECT_EQ(text(e, Field::Port), "21");
  EXPECT_FALSE(e.project.database);
  // Typed while ftp is in use: if the name were parked with the kind, the return to http would
  // bring back the old one.
  set_editor_field_text(e, Field::Name, "Shop");
  set_editor_choice(e, ChooseSourceKind{moor::SourceKind::Http});
  EXPECT_EQ(text(e, Field::StartUrl), "https://example.com/");
  EXPECT_TRUE(e.project.source.http.use_sitemap);
  ASSERT_TRUE(e.project.database);
  EXPECT_EQ(text(e, Field::DbName), "shop");
  EXPECT_EQ(text(e, Field::Name), "Shop");
  // Restoring removes the http entry from the stash, and leaving ftp has just added its own.
  EXPECT_EQ(e.kind_stash.count(moor::SourceKind::Http), 0U);
  EXPECT_EQ(e.kind_stash.count(moor::SourceKind::Ftp), 1U);
}

TEST(EditorEditsTest, LockedKindStaysUnlessItIsLocal) {
  ProjectEditor e = sftp_editor();
  e.project.connection_locked = true;
  set_editor_choice(e, ChooseSourceKind{moor::SourceKind::Ftp});
  EXPECT_EQ(e.project.source.kind, moor::SourceKind::Sftp);
  // Written directly, since the lock would refuse this change as an edit. The lock flag is still
  // true here, so the next choice shows that a local source may be left and that leaving it clears
  // the flag.
  e.project.source.kind = moor::SourceKind::Local;
  set_editor_choice(e, ChooseSourceKind{moor::SourceKind::Ftp});
  EXPECT_EQ(e.project.source.kind, moor::SourceKind::Ftp);
  EXPECT_FALSE(e.project.connection_locked);
}

// One edit and the state expected right after it. Engine and transport are compared by their
// stored text.
struct PairStep {
  Choice choice;
  const char* engine;
  const char* transport;
  const char* port_text;
  const char* db_name_text;
};

// Each case types a database name and trusts the host key, then changes the pair. Both must
// survive together when the state is restored or carried over, and both must be gone when the pair
// starts from defaults.
TEST(EditorEditsTest, EngineAndTransportChangesGoThroughTheStash) {
  struct Case {
    const char* name;
    const char* start_engine;
    const char* start_transport;
    std::vector<PairStep> steps;
  };
  const std::vector<Case> cases = {
      {"mysql ssh to postgresql keeps ssh, defaults with 5432, back restores",
       "mysql",
       "ssh",
       {{ChooseDatabaseEngine{moor::DatabaseEngine::Postgresql}, "postgresql", "ssh", "5432", ""},
        {ChooseDatabaseEngine{moor::DatabaseEngine::Mysql}, "mysql", "ssh", "3306", "typed"}}},
      {"postgresql ssh-tunnel to mysql gives direct",
       "postgresql",
       "ssh-tunnel",
       {{ChooseDatabaseEngine{moor::DatabaseEngine::Mysql}, "mysql", "direct", "3306", ""}}},
      {"postgresql ssh to ssh-tunnel keeps everything typed",
       "postgresql",
       "ssh",
       {{ChooseDatabaseTransport{moor::DatabaseTransport::SshTunnel}, "postgresql", "ssh-tunnel", "5432", "typed"}}},
      {"mysql direct to ssh starts from the defaults",
       "mysql",
       "direct",
       {{ChooseDatabaseTransport{moor::DatabaseTransport::Ssh}, "mysql", "ssh", "3306", ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProjectEditor e = sftp_editor();
    set_editor_toggle(e, Toggle::Database, true);
    // Engine, transport and port are set without set_editor_choice, so the stash is still empty at
    // the first step and no earlier pair can be restored by accident.
    e.project.database->engine = moor::StoredKind<moor::DatabaseEngine>::parse(c.start_engine);
    e.project.database->transport = moor::StoredKind<moor::DatabaseTransport>::parse(c.start_transport);
    e.project.database->port = std::string_view(c.start_engine) == "postgresql" ? 5432 : 3306;
    // Direct writes to the section do not reach the texts, so the port text would otherwise still
    // be that of the default section.
    fill_database_field_texts(e);
    set_editor_field_text(e, Field::DbName, "typed");
    set_editor_toggle(e, Toggle::DatabaseHostKeyTrusted, true);
    for (const PairStep& step : c.steps) {
      set_editor_choice(e, step.choice);
      ASSERT_TRUE(e.project.database);
      EXPECT_EQ(e.project.database->engine.text(), step.engine);
      EXPECT_EQ(e.project.database->transport.text(), step.transport);
      EXPECT_EQ(text(e, Field::DbPort), step.port_text);
      EXPECT_EQ(text(e, Field::DbName), step.db_name_text);
      // The name text doubles as the marker: "typed" means the state was kept, so its trust must
      // be kept with it; an empty name means a fresh, untrusted section.
      EXPECT_EQ(e.database_host_key_trusted, std::string_view(step.db_name_text) == "typed");
    }
  }
}

// Covers the two causes in turn: another sign-in method, then another S3 account.
TEST(EditorEditsTest, SecretsAreForgottenWhenTheyNoLongerFit) {
  ProjectEditor e = sftp_editor();
  set_editor_field_text(e, Field::Password, "pw");
  set_editor_choice(e, ChooseSshAuthMethod{SshTarget::Site, moor::SshAuthMethod::Key});
  EXPECT_FALSE(e.field_texts.contains(Field::Password));

  set_editor_choice(e, ChooseSourceKind{moor::SourceKind::S3});
  // The key ID goes in before the secret, because changing it from empty to "AKIA" is itself a new
  // account and would erase a secret typed earlier.
  set_editor_field_text(e, Field::Username, "AKIA");
  set_editor_field_text(e, Field::Password, "secret");
  // Only the spaces differ, so the secret stays; the endpoint below goes from empty to a URL and
  // erases it.
  set_editor_field_text(e, Field::Username, " AKIA ");
  EXPECT_EQ(text(e, Field::Password), "secret");
  set_editor_field_text(e, Field::S3Endpoint, "https://s3.example.com");
  EXPECT_FALSE(e.field_texts.contains(Field::Password));
}

// Choosing PostgreSQL parks the mysql/direct pair, so the stash has an entry to lose. Switching
// off and on must empty it and return to MySQL with no name.
TEST(EditorEditsTest, DatabaseToggledOffAndOnStartsFromTheDefaults) {
  ProjectEditor e = sftp_editor();
  set_editor_toggle(e, Toggle::Database, true);
  EXPECT_TRUE(e.project.database->use_source_ssh);
  set_editor_choice(e, ChooseDatabaseEngine{moor::DatabaseEngine::Postgresql});
  set_editor_field_text(e, Field::DbName, "typed");
  set_editor_toggle(e, Toggle::Database, false);
  EXPECT_FALSE(e.project.database);
  set_editor_toggle(e, Toggle::Database, true);
  EXPECT_EQ(e.project.database->engine, moor::DatabaseEngine::Mysql);
  EXPECT_EQ(text(e, Field::DbName), "");
  EXPECT_TRUE(e.database_stash.empty());
}

// The preview is put back after each drop, so every check sees the effect of one edit alone.
TEST(EditorEditsTest, PreviewIsDroppedByEditsThatChangeTheCrawl) {
  ProjectEditor e = new_project_editor();
  auto with_preview = [&] { e.crawl_preview = moor::web::CrawlPreview{}; };
  with_preview();
  set_editor_field_text(e, Field::Name, "x");
  EXPECT_TRUE(e.crawl_preview);
  set_editor_field_text(e, Field::Cookies, "a=b");
  EXPECT_FALSE(e.crawl_preview);
  with_preview();
  set_editor_toggle(e, Toggle::RespectRobots, false);
  EXPECT_FALSE(e.crawl_preview);
  with_preview();
  // The S3 flag takes no part in a crawl, so it must leave the preview in place even while the
  // kind is http.
  set_editor_toggle(e, Toggle::S3IncludeVersions, true);
  EXPECT_TRUE(e.crawl_preview);
}

}  // namespace
}  // namespace quillmoor

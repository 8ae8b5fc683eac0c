#include "moor-desktop/project_file/project_file_transfer.h"

#include <gtest/gtest.h>

#include "moor-core/base/byte_stream.h"
#include "moor-core/base/ui_language.h"
#include "moor-core/crypto/age_scrypt.h"
#include "moor-core/crypto/age_stream.h"
#include "moor-core/crypto/age_x25519.h"
#include "moor-core/platform/fake/memory_credential_store.h"
#include "moor-core/records/project_file.h"
#include "moor-core/testing/age_files.h"
#include "moor-core/testing/require.h"
#include "moor-core/testing/temp_dir.h"
#include "moor-core/testing/terminal_process.h"
#include "moor-desktop/catalog/desktop_catalog.h"
#include "moor-desktop/catalog/profile_rows.h"
#include "moor-desktop/credentials/credential_services.h"
#include "moor-desktop/deletion/project_deletion.h"
#include "moor-desktop/profiles/project_save.h"

// Two real catalogs (the exporting and the importing computer) in temporary
// data folders with in-memory credential stores; the age tool reads what we
// write.

namespace moor::desktop {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPass = "правильный пароль";  // 17 code points

class ProjectFileTest : public ::testing::Test {
 protected:
  ProjectFileTest() {
    m_from = MUST(open_desktop_catalog(m_dir / "from"));
    m_to = MUST(open_desktop_catalog(m_dir / "to"));
    m_to->mark_recovery_inventory_loaded();
    m_to->mark_recovery_finished();
    testing::write_file(m_key, "-----BEGIN OPENSSH PRIVATE KEY-----\nkey bytes\n");
  }

  Profile sftp_key_project() {
    Profile p;
    p.name = "site";
    p.source.kind = SourceKind::Sftp;
    p.source.root = "/srv";
    p.source.host = "127.0.0.1";
    p.source.username = "deploy";
    p.source.auth.method = SshAuthMethod::Key;
    p.source.auth.private_key = m_key.string();
    return p;
  }
  std::string saved(Profile p, std::string_view secret) {
    return MUST(save_profile_with_secrets(*m_from, m_from_store, std::move(p), {SecretBuffer(secret), {}, {}}));
  }
  Profile load(DesktopCatalog& c, const std::string& id) {
    return *MUST(c.with_connection([&](sql::Connection& db) { return load_profile(db, id); }));
  }
  // A file of our own making, for the refusals that need a crafted document.
  void write_age(const fs::path& path, std::string_view document, const crypto::AgeRecipient& recipient) {
    std::string out;
    StringSink sink(out);
    const crypto::AgeRecipient* list[] = {&recipient};
    auto writer = MUST(crypto::AgeWriter::create(sink, list));
    MUST(writer->write(std::span(reinterpret_cast<const std::uint8_t*>(document.data()), document.size())));
    MUST(writer->finish());
    testing::write_file(path, out);
  }
  std::string import_error(const fs::path& path, std::string_view pass = kPass) {
    auto r = import_project_file(*m_to, m_to_store, path, SecretBuffer(pass));
    return r ? "" : r.error().text();
  }

  testing::TempDir m_dir;
  fs::path m_key = m_dir / "id_ed25519";
  std::shared_ptr<DesktopCatalog> m_from;
  std::shared_ptr<DesktopCatalog> m_to;
  std::shared_ptr<platform::fake::MemoryCredentialStore> m_from_store =
      std::make_shared<platform::fake::MemoryCredentialStore>();
  std::shared_ptr<platform::fake::MemoryCredentialStore> m_to_store =
      std::make_shared<platform::fake::MemoryCredentialStore>();
  UiLanguageScope m_english{kUiEnglish};
};

TEST_F(ProjectFileTest, RoundTripCarriesSettingsSecretsAndKeyFile) {
  const std::string id = saved(sftp_key_project(), "key passphrase");
  const fs::path file = m_dir / "site.dorbiproject";
  auto refused = export_project_file(*m_from, *m_from_store, id, file, SecretBuffer("elevenchars"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "The project file password must contain at least 12 characters");
  MUST(export_project_file(*m_from, *m_from_store, id, file, SecretBuffer(kPass)));

  // Imported twice: two projects, each with its own folder and the key's bytes.
  std::vector<std::string> folders;
  for (int i = 0; i < 2; ++i) {
    ImportedProject imported = MUST(import_project_file(*m_to, m_to_store, file, SecretBuffer(kPass)));
    EXPECT_FALSE(imported.uses_ssh_agent);
    EXPECT_NE(imported.profile_id, id);
    const Profile p = load(*m_to, imported.profile_id);
    const fs::path key(p.source.auth.private_key);
    EXPECT_EQ(key.filename(), "site-ssh.key");
    EXPECT_EQ(key.parent_path().parent_path(), m_to->data_folder() / "project-files");
    EXPECT_EQ(testing::read_file(key), testing::read_file(m_key));
    folders.push_back(key.parent_path().filename().string());
  }
  EXPECT_NE(folders[0], folders[1]);
  auto secrets = m_to_store->entries();
  ASSERT_EQ(secrets.size(), 2U);
  EXPECT_EQ(secrets[0].service, kSshKeyCredentialService);
  EXPECT_EQ(m_to_store->secret_of(secrets[0]), "key passphrase");

  // Deleting an imported project removes its imported files, not the user's own.
  const std::string first = std::string(MUST(m_to->with_connection([](sql::Connection& db) {
    return db.query_one<std::string>("SELECT id FROM profiles ORDER BY rowid LIMIT 1");
  })));
  MUST(delete_project(*m_to, *m_to_store, first));
  EXPECT_FALSE(fs::exists(m_to->data_folder() / "project-files" / folders[0]));
  EXPECT_TRUE(fs::exists(m_to->data_folder() / "project-files" / folders[1] / "site-ssh.key"));
  EXPECT_TRUE(fs::exists(m_key));
}

TEST_F(ProjectFileTest, TheAgeToolOpensOurProjectFile) {
  MOOR_REQUIRE(fs::exists("/usr/bin/age"), "the age tool is not installed (scripts/install-deps.sh --test)");
  const std::string id = saved(sftp_key_project(), "key passphrase");
  const fs::path file = m_dir / "site.dorbiproject";
  MUST(export_project_file(*m_from, *m_from_store, id, file, SecretBuffer(kPass)));
  const fs::path plain = m_dir / "plain.json";
  auto run = testing::run_in_terminal({"/usr/bin/age", "-d", "-o", plain.string(), file.string()},
                                      {{"Enter passphrase", std::string(kPass)}});
  ASSERT_EQ(run.exit_status, 0) << run.screen;
  const ProjectFile decoded = MUST(decode_project_file(testing::read_file(plain)));
  EXPECT_EQ(decoded.schema, "quillmoor.project");
  EXPECT_EQ(decoded.profile.id, "");
  EXPECT_EQ(decoded.profile.source.auth.private_key, "");
  EXPECT_EQ(decoded.credentials.source.view(), "key passphrase");
  EXPECT_EQ(decoded.attachments.at(AttachmentKind::SourceKey).view(), testing::read_file(m_key));
}

TEST_F(ProjectFileTest, ImportRefusalsInOrder) {
  const fs::path f = m_dir / "f.dorbiproject";
  auto document = [](std::string_view profile, std::string_view database, std::string_view attachments) {
    return "{\"schema\":\"quillmoor.project\",\"version\":1,\"profile\":" + std::string(profile) +
           ",\"credentials\":{\"source\":\"pw\",\"database\":" + std::string(database) +
           ",\"database_ssh\":\"\"},\"attachments\":" + std::string(attachments) + "}";
  };
  const std::string sftp =
      R"({"id":"x","name":"n","domain":"","source":{"kind":"sftp","root":"/","host":"h","username":"u"}})";
  const crypto::ScryptRecipient pass(kPass);

  EXPECT_EQ(import_error(m_dir / "missing"), "Could not open the project file");
  testing::write_file(f, "not an age file");
  EXPECT_EQ(import_error(f), "Invalid project file format");
  auto key = MUST(crypto::X25519Identity::generate());
  write_age(f, document(sftp, "null", "{}"), key.recipient());
  EXPECT_EQ(import_error(f), "The project file must be password-protected");
  write_age(f, document(sftp, "null", "{}"), pass);
  EXPECT_EQ(import_error(f, "wrong passphrase!"),
            "Could not open the project file. Check the password and file integrity");
  write_age(f, document(sftp, "null", "{}"), crypto::ScryptRecipient(kPass, 19));
  EXPECT_EQ(import_error(f), "Could not open the project file. Check the password and file integrity");
  write_age(f, "{\"schema\":1}", pass);
  EXPECT_EQ(import_error(f), "Invalid project file");
  write_age(f, document(sftp, "\"db\"", "{}"), pass);
  EXPECT_EQ(import_error(f), "The project file is missing database or project connection details");
  write_age(f, document(sftp, "null", "{\"ftp_ca\":[1]}"), pass);
  EXPECT_EQ(import_error(f), "The project file contains unexpected connection files");
  std::string damaged = testing::read_file(f);
  damaged.back() ^= 1;
  testing::write_file(f, damaged);
  EXPECT_EQ(import_error(f), "The encrypted project file is damaged");

  // Nothing of the refused imports stayed behind.
  EXPECT_TRUE(m_to_store->entries().empty());
  EXPECT_EQ(MUST(m_to->with_connection(
                [](sql::Connection& db) { return db.query_one<std::int64_t>("SELECT count(*) FROM profiles"); })),
            0);
  EXPECT_FALSE(fs::exists(m_to->data_folder() / "project-files") &&
               !fs::is_empty(m_to->data_folder() / "project-files"));

  // An FTPS project without a CA file imports with an empty CA path.
  const std::string ftps =
      R"({"id":"x","name":"n","domain":"","source":{"kind":"ftps","root":"/","host":"h","port":21,"username":"u","ftp":{"ca_certificate":"/elsewhere/ca.pem"}}})";
  write_age(f, document(ftps, "null", "{}"), pass);
  ImportedProject imported = MUST(import_project_file(*m_to, m_to_store, f, SecretBuffer(kPass)));
  EXPECT_EQ(load(*m_to, imported.profile_id).source.ftp.ca_certificate, "");
}

// Nothing of the exporting computer's own is written: no project id, no
// path of a key, certificate or dump utility; the files go as attachments.
TEST_F(ProjectFileTest, ExportWritesNoTextOfThisComputer) {
  const fs::path ftp_ca = m_dir / "ftp-ca.pem";
  const fs::path db_ca = m_dir / "db-ca.pem";
  testing::write_file(ftp_ca, "ftp ca");
  testing::write_file(db_ca, "database ca");
  Profile p;
  p.name = "shop";
  p.source.kind = SourceKind::Ftps;
  p.source.root = "/srv";
  p.source.host = "127.0.0.1";
  p.source.port = 21;
  p.source.username = "deploy";
  p.source.ftp.ca_certificate = ftp_ca.string();
  DatabaseConfig db;
  db.engine = DatabaseEngine::Postgresql;
  db.transport = DatabaseTransport::SshTunnel;
  db.client_path = "/usr/lib/postgresql/15/bin/pg_dump";
  db.ca_certificate = db_ca.string();
  db.port = 5432;
  db.username = "shop";
  db.name = "shop";
  db.ssh.host = "127.0.0.1";
  db.ssh.port = 22;
  db.ssh.username = "tunnel";
  db.ssh.auth.method = SshAuthMethod::Key;
  db.ssh.auth.private_key = m_key.string();
  p.database = db;
  const std::string id =
      MUST(save_profile_with_secrets(*m_from, m_from_store, std::move(p),
                                     {SecretBuffer("ftp pw"), SecretBuffer("db pw"), SecretBuffer("key pw")}));
  const fs::path file = m_dir / "shop.dorbiproject";
  MUST(export_project_file(*m_from, *m_from_store, id, file, SecretBuffer(kPass)));

  const std::string sealed = testing::read_file(file);
  const std::string document = MUST(testing::decrypt_age(sealed, crypto::ScryptIdentity(kPass)));
  const ProjectFile written = MUST(decode_project_file(document));
  EXPECT_EQ(written.profile.id, "");
  EXPECT_EQ(written.profile.source.ftp.ca_certificate, "");
  ASSERT_TRUE(written.profile.database.has_value());
  EXPECT_EQ(written.profile.database->ca_certificate, "");
  EXPECT_EQ(written.profile.database->client_path, "");
  EXPECT_EQ(written.profile.database->ssh.auth.private_key, "");
  EXPECT_EQ(written.attachments.at(AttachmentKind::FtpCa).view(), "ftp ca");
  EXPECT_EQ(written.attachments.at(AttachmentKind::DatabaseCa).view(), "database ca");
  EXPECT_EQ(written.attachments.at(AttachmentKind::DatabaseKey).view(), testing::read_file(m_key));

  // The importing computer gets its own copies of the files.
  const ImportedProject imported = MUST(import_project_file(*m_to, m_to_store, file, SecretBuffer(kPass)));
  const Profile p2 = load(*m_to, imported.profile_id);
  EXPECT_EQ(fs::path(p2.source.ftp.ca_certificate).filename(), "ftps-ca.pem");
  EXPECT_EQ(testing::read_file(p2.database->ssh.auth.private_key), testing::read_file(m_key));
}

// An imported project goes through the same settings rules as an edited one.
TEST_F(ProjectFileTest, ImportRefusesBucketAndCrawlSettingsOutsideTheirRules) {
  const fs::path f = m_dir / "f.dorbiproject";
  const crypto::ScryptRecipient pass(kPass);
  struct Case {
    const char* name;
    std::string source;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"bucket",
       R"({"kind":"s3","root":"","host":"Bad_Bucket","username":"AKIA1","s3":{"region":"us-east-1","endpoint":"","include_versions":false}})",
       "Enter the name of a general purpose S3 bucket"},
      {"endpoint",
       R"({"kind":"s3","root":"","host":"bucket-one","username":"AKIA1","s3":{"region":"us-east-1","endpoint":"https://u:p@s3.example","include_versions":false}})",
       "Enter an HTTPS endpoint without credentials, query parameters, or a fragment"},
      {"page limit", R"({"kind":"http","root":"https://example.com/","http":{"max_pages":5000}})",
       "Set an HTTP page limit between 1 and 1000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_age(f,
              R"({"schema":"quillmoor.project","version":1,"profile":{"id":"x","name":"n","domain":"","source":)" +
                  c.source +
                  R"(},"credentials":{"source":"secret","database":null,"database_ssh":""},"attachments":{}})",
              pass);
    EXPECT_EQ(import_error(f), c.error);
  }
  EXPECT_TRUE(m_to_store->entries().empty());
  EXPECT_EQ(MUST(m_to->with_connection(
                [](sql::Connection& db) { return db.query_one<std::int64_t>("SELECT count(*) FROM profiles"); })),
            0);
}

}  // namespace
}  // namespace moor::desktop

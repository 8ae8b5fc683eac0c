/*
 * Tests the import check through one string per call: import_text() returns either the error text
 * or the names of the taken files in order. The fixtures describe an SFTP source with a tunnelled
 * database, a source that refuses import and an FTPS source. Each case changes one input, so the
 * expected string shows which check stopped the import.
 */
#include <gtest/gtest.h>

#include "moor-core/base/ui_language.h"
#include "moor-core/records/project_attachments.h"
#include "moor-core/texts/kubernetes_texts.h"

namespace moor {
namespace {

// Here both key files are required and a database CA file is optional. Sharing of the source's SSH
// connection stays at its default, off.
ProjectConnectionFacts sftp_key_with_tunnelled_database() {
  ProjectConnectionFacts f;
  f.source_attachments = {AttachmentKind::SourceKey};  // an SFTP source
  f.source_auth_method = SshAuthMethod::Key;
  f.has_database = true;
  f.database_transport = DatabaseTransport::SshTunnel;
  f.database_ssh_auth_method = SshAuthMethod::Key;
  return f;
}

// A kind listed twice keeps the later bytes.
ProjectAttachments files(std::initializer_list<std::pair<AttachmentKind, std::string_view>> list) {
  ProjectAttachments out;
  for (auto [kind, bytes] : list) out[kind] = SecretBuffer(bytes);
  return out;
}

// Each name is followed by a space, so an empty string means success with no files taken. The
// attachments are passed by value because the check empties the map it is given.
std::string import_text(const ProjectConnectionFacts& facts, ProjectAttachments attachments,
                        std::string_view schema = kProjectFileSchema, std::uint64_t version = 1,
                        bool has_db_password = true) {
  auto r = check_project_file_import(schema, version, facts, has_db_password, attachments);
  if (!r) return r.error().text();
  std::string order;
  for (const TakenAttachment& t : *r) order += std::string(attachment_name(t.kind)) + " ";
  return order;
}

TEST(ProjectAttachmentsTest, TakesFilesInImportOrder) {
  // The error texts follow the current language, and the expectations are in English.
  UiLanguageScope english(kUiEnglish);
  auto facts = sftp_key_with_tunnelled_database();
  EXPECT_EQ(import_text(facts, files({{AttachmentKind::DatabaseKey, "k2"},
                                      {AttachmentKind::DatabaseCa, "ca"},
                                      {AttachmentKind::SourceKey, "k1"}})),
            "source_key database_ca database_key ");
  // A CA file may be missing; a key file may not.
  EXPECT_EQ(import_text(facts, files({{AttachmentKind::DatabaseKey, "k2"}, {AttachmentKind::SourceKey, "k1"}})),
            "source_key database_key ");
  // The source key is taken and the absent CA file skipped before the missing database key fails
  // the import.
  EXPECT_EQ(import_text(facts, files({{AttachmentKind::SourceKey, "k1"}})),
            "The project file is missing its SSH key");
  // Using the source's SSH connection: no database key is expected, so one is extra.
  facts.database_uses_source_ssh = true;
  EXPECT_EQ(import_text(facts, files({{AttachmentKind::DatabaseKey, "k2"}, {AttachmentKind::SourceKey, "k1"}})),
            "The project file contains unexpected connection files");
}

TEST(ProjectAttachmentsTest, RefusesInTheirOrder) {
  UiLanguageScope english(kUiEnglish);
  auto facts = sftp_key_with_tunnelled_database();
  // Builds a fresh pair of key files for each call.
  auto one = [] { return files({{AttachmentKind::SourceKey, "k"}, {AttachmentKind::DatabaseKey, "k"}}); };
  // The schema is compared exactly, so one capital letter is enough to refuse it.
  EXPECT_EQ(import_text(facts, one(), "Quillmoor.project"), "Unsupported project file version");
  EXPECT_EQ(import_text(facts, one(), kProjectFileSchema, 2), "Unsupported project file version");
  ProjectConnectionFacts kube;
  kube.source_import_refusal = texts::kKubernetesProfileUsesLocalKubeconfigCreateProfileManually;
  // The default facts have no database, so the password flag is false; the refusal is then the
  // only reason to fail.
  EXPECT_EQ(import_text(kube, {}, kProjectFileSchema, 1, false),
            "A Kubernetes profile uses a local kubeconfig. Create the profile manually on the other computer.");
  EXPECT_EQ(import_text(facts, one(), kProjectFileSchema, 1, false),
            "The project file is missing database or project connection details");
  // The key is present but has no bytes, which gives the size error and not the missing-key error.
  EXPECT_EQ(import_text(facts, files({{AttachmentKind::SourceKey, ""}, {AttachmentKind::DatabaseKey, "k"}})),
            "The connection file is empty or exceeds 1 MiB");
  // One byte over the limit fails; the block below shows that exactly the limit is accepted.
  std::string big(kProjectAttachmentMaxBytes + 1, 'x');
  EXPECT_EQ(import_text(facts, files({{AttachmentKind::SourceKey, big}, {AttachmentKind::DatabaseKey, "k"}})),
            "The connection file is empty or exceeds 1 MiB");
  std::string max(kProjectAttachmentMaxBytes, 'x');
  EXPECT_EQ(import_text(facts, files({{AttachmentKind::SourceKey, max}, {AttachmentKind::DatabaseKey, "k"}})),
            "source_key database_key ");

  ProjectConnectionFacts ftps;
  ftps.source_attachments = {AttachmentKind::FtpCa};  // an FTPS source
  // The FTPS source accepts a CA file but does not need one, so nothing is taken and no error
  // arises.
  EXPECT_EQ(import_text(ftps, {}, kProjectFileSchema, 1, false), "");
  // An FTPS source takes no SSH key, so the key is never looked up and remains as a leftover.
  EXPECT_EQ(import_text(ftps, files({{AttachmentKind::SourceKey, "k"}}), kProjectFileSchema, 1, false),
            "The project file contains unexpected connection files");
}

}  // namespace
}  // namespace moor

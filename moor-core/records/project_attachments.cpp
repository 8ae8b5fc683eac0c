/*
 * Decides which key and CA files belong to a project's connections and takes them out of an
 * imported project file. attachment_applies() turns the connection facts into a yes or no per
 * kind, and check_project_file_import() uses that answer to take, require or reject files. A file
 * is moved from the caller's map to the result, so whatever remains in the map at the end was not
 * expected.
 */
#include "moor-core/records/project_attachments.h"

#include <algorithm>

#include "moor-core/texts/project_texts.h"

namespace moor {

std::string_view attachment_name(AttachmentKind kind) {
  switch (kind) {
    case AttachmentKind::SourceKey: return "source_key";
    case AttachmentKind::DatabaseKey: return "database_key";
    case AttachmentKind::FtpCa: return "ftp_ca";
    case AttachmentKind::DatabaseCa: return "database_ca";
  }
  // Reached only by a value outside the enumerators; the switch has no default.
  return "";
}

std::string_view attachment_file_name(AttachmentKind kind) {
  switch (kind) {
    case AttachmentKind::SourceKey: return "site-ssh.key";
    case AttachmentKind::DatabaseKey: return "database-ssh.key";
    case AttachmentKind::FtpCa: return "ftps-ca.pem";
    case AttachmentKind::DatabaseCa: return "database-ca.pem";
  }
  return "";
}

bool attachment_applies(AttachmentKind kind, const ProjectConnectionFacts& facts) {
  const auto source_takes = [&](AttachmentKind file) {
    return std::find(facts.source_attachments.begin(), facts.source_attachments.end(), file) !=
           facts.source_attachments.end();
  };
  switch (kind) {
    case AttachmentKind::SourceKey:
      return source_takes(AttachmentKind::SourceKey) && facts.source_auth_method == SshAuthMethod::Key;
    // A database that shares the source's SSH connection needs no key of its own, so its own
    // sign-in method counts only when that sharing is off.
    case AttachmentKind::DatabaseKey:
      return facts.has_database && transport_uses_ssh(facts.database_transport) && !facts.database_uses_source_ssh &&
             facts.database_ssh_auth_method == SshAuthMethod::Key;
    case AttachmentKind::FtpCa: return source_takes(AttachmentKind::FtpCa);
    case AttachmentKind::DatabaseCa: return facts.has_database && transport_runs_local_dump(facts.database_transport);
  }
  return false;
}

Result<std::vector<TakenAttachment>> check_project_file_import(std::string_view schema, std::uint64_t version,
                                                               const ProjectConnectionFacts& facts,
                                                               bool has_database_password,
                                                               ProjectAttachments& attachments) {
  if (schema != kProjectFileSchema || version != kProjectFileVersion) {
    return Error(texts::kUnsupportedProjectFileVersion);
  }
  if (facts.source_import_refusal) return Error(*facts.source_import_refusal);
  // Both must be present or both absent; a password without a database fails just like a database
  // without a password.
  if (has_database_password != facts.has_database) {
    return Error(texts::kProjectFileIsMissingDatabaseOrProjectConnection);
  }
  std::vector<TakenAttachment> taken;
  // This order differs from the enum's, and it fixes both the order of the result and which error
  // is reported when several files are bad.
  for (AttachmentKind kind :
       {AttachmentKind::SourceKey, AttachmentKind::FtpCa, AttachmentKind::DatabaseCa, AttachmentKind::DatabaseKey}) {
    // A file whose condition does not hold stays in the map and is caught by the leftover check
    // below.
    if (!attachment_applies(kind, facts)) continue;
    auto it = attachments.find(kind);
    if (it == attachments.end()) {
      if (kind == AttachmentKind::SourceKey || kind == AttachmentKind::DatabaseKey) {
        return Error(texts::kProjectFileIsMissingItsSshKey);
      }
      continue;
    }
    SecretBuffer bytes = std::move(it->second);
    // Erased before the size check, so after a failure `attachments` lacks the files taken so far,
    // including the refused one.
    attachments.erase(it);
    // 1 and 1048576 bytes pass; 0 and 1048577 fail.
    if (bytes.empty() || bytes.size() > kProjectAttachmentMaxBytes) {
      return Error(texts::kConnectionFileIsEmptyOrExceeds1MiB);
    }
    taken.push_back({kind, std::move(bytes)});
  }
  if (!attachments.empty()) return Error(texts::kProjectFileContainsUnexpectedConnectionFiles);
  return taken;
}

}  // namespace moor

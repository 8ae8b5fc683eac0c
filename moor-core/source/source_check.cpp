#include "moor-core/source/source_check.h"

#include "moor-core/ftp/ftp_connection.h"
#include "moor-core/kubernetes/connection_check.h"
#include "moor-core/s3/s3_backup.h"
#include "moor-core/sftp/sftp_connection.h"
#include "moor-core/texts/project_texts.h"

namespace moor::source {

Result<void> check_source_connection(const SourceConfig& config, const SecretBuffer* secret,
                                     const SourceCheckSteps& steps) {
  const std::string_view secret_text = secret != nullptr ? secret->view() : std::string_view();
  switch (config.kind) {
    case SourceKind::Ftp:
    case SourceKind::Ftps: {
      const SecretBuffer none;
      return ftp::check_ftp_connection(config, secret != nullptr ? *secret : none);
    }
    case SourceKind::Sftp: {
      const sftp::SftpConnection connection = TRY(sftp::connect_sftp(config, secret));
      TRY(sftp::open_sftp_root(connection, config.root));
      return ok();
    }
    case SourceKind::S3: return s3::check_s3_connection(config, secret_text, steps.s3_client);
    case SourceKind::Kubernetes: return kubernetes::test_kubernetes_connection(config, secret_text);
    case SourceKind::Http:
      if (steps.http_check) return steps.http_check(config, secret);
      break;
    case SourceKind::Database:
    case SourceKind::Local:
    case SourceKind::Unknown: break;
  }
  return Error(texts::kThisConnectionTypeIsNoLongerSupported);
}

}  // namespace moor::source

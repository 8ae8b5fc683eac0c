#include "moor-core/source/source_check.h"

#include "moor-core/ftp/ftp_connection.h"
#include "moor-core/kubernetes/connection_check.h"
#include "moor-core/s3/s3_backup.h"
#include "moor-core/sftp/sftp_connection.h"
#include "moor-core/texts/project_texts.h"

namespace moor::source {

Result<void> check_source_connection(const SourceConfig& config, const SecretBuffer* secret,
                                     const SourceCheckSteps& steps) {
  const std::string_view kind = config.kind.text();
  const std::string_view secret_text = secret != nullptr ? secret->view() : std::string_view();
  if (kind == "ftp" || kind == "ftps") {
    const SecretBuffer none;
    return ftp::check_ftp_connection(config, secret != nullptr ? *secret : none);
  }
  if (kind == "sftp") {
    const sftp::SftpConnection connection = TRY(sftp::connect_sftp(config, secret));
    TRY(sftp::open_sftp_root(connection, config.root));
    return ok();
  }
  if (kind == "s3") return s3::check_s3_connection(config, secret_text);
  if (kind == "kubernetes") return kubernetes::test_kubernetes_connection(config, secret_text);
  if (kind == "http" && steps.http_check) return steps.http_check(config, secret);
  return Error(texts::kThisConnectionTypeIsNoLongerSupported);
}

}  // namespace moor::source

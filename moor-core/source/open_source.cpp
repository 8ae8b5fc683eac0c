#include "moor-core/source/open_source.h"

#include "moor-core/ftp/ftp_connection.h"
#include "moor-core/ftp/ftp_snapshot_source.h"
#include "moor-core/sftp/sftp_source.h"
#include "moor-core/source/staged_sources.h"

namespace moor::source {

Error source_kind_not_implemented() {
  return Error(ErrorKind::Unsupported, "Source protocol not implemented in this version");
}

Result<OpenSource> open_source(const SourceConfig& config, const SecretBuffer* secret, const SourceSteps& steps) {
  const std::string_view kind = config.kind.text();
  if (kind == "ftp" || kind == "ftps") {
    const SecretBuffer none;
    ftp::FtpConnection connection = TRY(ftp::open_ftp_source_checked(config, secret ? *secret : none));
    return OpenSource(std::make_unique<ftp::FtpSnapshotSource>(std::move(connection)));
  }
  if (kind == "sftp") return OpenSource(TRY(sftp::open_sftp_source(config, secret)));
  if (kind == "http" && steps.http_capture) {
    HttpCapture capture = TRY(steps.http_capture(config, secret));
    return OpenSource(std::make_unique<StagingFolderSource>(std::move(capture.folder), std::move(capture.summary)));
  }
  if (kind == "s3" && steps.s3_download) {
    return OpenSource(std::make_unique<StagingFolderSource>(TRY(steps.s3_download(config, secret))));
  }
  return source_kind_not_implemented();
}

}  // namespace moor::source

#include "moor-core/source/open_source.h"

#include "moor-core/ftp/ftp_snapshot_source.h"
#include "moor-core/sftp/sftp_source.h"

namespace moor::source {

Result<std::unique_ptr<snapshot::SnapshotSource>> open_source(const SourceConfig& config, const SecretBuffer* secret) {
  if (config.kind == "ftp" || config.kind == "ftps") {
    const SecretBuffer empty;
    ftp::FtpConnection connection = TRY(ftp::open_ftp_source_checked(config, secret != nullptr ? *secret : empty));
    return std::unique_ptr<snapshot::SnapshotSource>(std::make_unique<ftp::FtpSnapshotSource>(std::move(connection)));
  }
  if (config.kind == "sftp") {
    std::unique_ptr<sftp::SftpSource> opened = TRY(sftp::open_sftp_source(config, secret));
    return std::unique_ptr<snapshot::SnapshotSource>(std::move(opened));
  }
  return Error("Source protocol not implemented in this version");
}

}  // namespace moor::source

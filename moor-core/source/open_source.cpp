#include "moor-core/source/open_source.h"

#include "moor-core/ftp/ftp_connection.h"
#include "moor-core/ftp/ftp_snapshot_source.h"
#include "moor-core/s3/s3_backup.h"
#include "moor-core/sftp/sftp_source.h"
#include "moor-core/source/staged_sources.h"
#include "moor-core/texts/s3_texts.h"

namespace moor::source {

Error source_kind_not_implemented() {
  return Error(ErrorKind::Unsupported, "Source protocol not implemented in this version");
}

SourceOpeners core_source_openers(const SourceSteps& steps) {
  SourceOpeners openers;
  openers.ftp = [](const SourceConfig& config, const SecretBuffer* secret) -> Result<OpenSource> {
    const SecretBuffer none;
    ftp::FtpConnection connection = TRY(ftp::open_ftp_source_checked(config, secret ? *secret : none));
    return OpenSource(std::make_unique<ftp::FtpSnapshotSource>(std::move(connection)));
  };
  openers.sftp = [](const SourceConfig& config, const SecretBuffer* secret) -> Result<OpenSource> {
    return OpenSource(TRY(sftp::open_sftp_source(config, secret)));
  };
  if (steps.http_capture) {
    openers.http = [capture_step = steps.http_capture](const SourceConfig& config,
                                                        const SecretBuffer* secret) -> Result<OpenSource> {
      HttpCapture capture = TRY(capture_step(config, secret));
      return OpenSource(std::make_unique<StagingFolderSource>(std::move(capture.folder), std::move(capture.summary)));
    };
  }
  openers.s3 = [context = steps.s3](const SourceConfig& config, const SecretBuffer* secret) -> Result<OpenSource> {
    const std::string_view key = secret != nullptr ? secret->view() : std::string_view();
    Result<ScratchDir> staging =
        context.progress != nullptr
            ? s3::back_up_s3_bucket(config, key, *context.progress, context.work_dir, context.client)
            : s3::snapshot_s3_source(config, key, context.work_dir, context.client);
    if (!staging) return staging.error();
    return OpenSource(
        std::make_unique<StagingFolderSource>(std::move(*staging), texts::kS3ObjectsAndVersionsWereReadInSequence));
  };
  return openers;
}

Result<OpenSource> open_source(const SourceConfig& config, const SecretBuffer* secret, const SourceOpeners& openers) {
  const SourceOpener* opener = nullptr;
  switch (config.kind) {
    case SourceKind::Http: opener = &openers.http; break;
    case SourceKind::Ftp:
    case SourceKind::Ftps: opener = &openers.ftp; break;
    case SourceKind::Sftp: opener = &openers.sftp; break;
    case SourceKind::S3: opener = &openers.s3; break;
    case SourceKind::Kubernetes: opener = &openers.kubernetes; break;
    case SourceKind::Database: opener = &openers.database; break;
    case SourceKind::Local: opener = &openers.local; break;
    case SourceKind::Unknown: break;
  }
  if (opener == nullptr || !*opener) return source_kind_not_implemented();
  return (*opener)(config, secret);
}

Result<OpenSource> open_source(const SourceConfig& config, const SecretBuffer* secret, const SourceSteps& steps) {
  return open_source(config, secret, core_source_openers(steps));
}

}  // namespace moor::source

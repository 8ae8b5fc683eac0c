#pragma once

#include <memory>

#include "moor-core/base/result.h"
#include "moor-core/base/secret_buffer.h"
#include "moor-core/records/profile.h"
#include "moor-core/snapshot/snapshot_source.h"

namespace moor::source {

// Opens the source of a file backup by its kind, compared as exact bytes:
// "ftp" and "ftps" open the FTP source (parallel downloads, settings and
// folder checks, then the connection with the label "FTP/FTPS"); "sftp"
// opens the SFTP source. Every other kind fails with "Source protocol not
// implemented in this version" (English in both languages): "kubernetes"
// and "local" are handled by the job dispatch itself, and "http" and "s3"
// join when their steps exist. `secret` is the FTP or SFTP password or the
// key passphrase; absent for agent sign-in (FTP then signs in with the
// empty password). Job thread; blocking; cancelled through its token.
Result<std::unique_ptr<snapshot::SnapshotSource>> open_source(const SourceConfig& config, const SecretBuffer* secret);

}  // namespace moor::source

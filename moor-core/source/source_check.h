#pragma once

#include <functional>

#include "moor-core/base/result.h"
#include "moor-core/base/secret_buffer.h"
#include "moor-core/records/profile.h"
#include "moor-core/s3/s3_client.h"

namespace moor::source {

// The checks whose modules stand apart, reached through a seam so that the
// check does not depend on them (the desktop's site check for "http"). An
// empty seam makes its kind answer "This connection type is no longer
// supported".
struct SourceCheckSteps {
  // "http": the site's own connection check (start address, sign-in).
  std::function<Result<void>(const SourceConfig&, const SecretBuffer*)> http_check;
  // "s3": the client's settings; the product's defaults unless a test adds
  // the authority of its own server.
  s3::S3ClientTuning s3_client;
};

// The project editor's test of a source before it is saved, by `kind`
// (exact bytes), no step retried: "ftp"/"ftps" connect at the configured
// folder, then PWD and QUIT (check_ftp_connection); "sftp" signs in (a confirmed host key before any traffic)
// and opens the configured folder; "s3" lists one page and reads one object
// head; "kubernetes" runs the two read-only kubectl calls; "http" goes
// through its seam. Every other kind fails with "This connection type is no
// longer supported". Nothing is kept: the connection is closed
// before returning. The secret is the password, key passphrase or S3 secret
// key; null for none. Failures: the steps' own errors unchanged. A background
// operation's thread; blocks on the network; cancelled through its token.
[[nodiscard]] Result<void> check_source_connection(const SourceConfig& config, const SecretBuffer* secret,
                                                   const SourceCheckSteps& steps = {});

}  // namespace moor::source

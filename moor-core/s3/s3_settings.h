#pragma once

// The settings of an S3 connection (a SourceConfig of kind "s3": bucket in
// `host`, key prefix in `root`, access key ID in `username`, region,
// endpoint and versions in `s3`) and the client built from them with the
// secret access key.
//
// Threads: any; texts are built in the calling thread's language. Nothing
// here touches the network.

#include <memory>
#include <string_view>

#include "moor-core/base/result.h"
#include "moor-core/records/profile.h"
#include "moor-core/s3/s3_client.h"

namespace moor::s3 {

// Checks bucket, region, endpoint, prefix and access key ID in this order and
// fails with the first one's text (kind Message): "Enter the name of a
// general purpose S3 bucket", "Enter the S3 region", "Enter an HTTPS
// endpoint without credentials, query parameters, or a fragment", "The S3
// prefix cannot exceed 1024 bytes", "Enter an S3 access key ID".
[[nodiscard]] Result<void> validate_s3_settings(const SourceConfig& config);

// A secret access key has 1 to 1024 bytes, each 0x21 to 0x7E (printable
// ASCII without space); else "Enter the secret access key for this S3
// connection".
[[nodiscard]] Result<void> check_secret_access_key(std::string_view secret_access_key);

// Whether a secret access key stored with `stored` still answers for
// `edited`: the same endpoint and access key ID.
[[nodiscard]] bool same_s3_account(const SourceConfig& stored, const SourceConfig& edited);

// Validates the settings, then the secret (check_secret_access_key), and
// builds the client: fixed credentials, the region, at most 3 attempts with
// back-off from 1 s up to 20 s, 10 s to connect, 30 s an attempt, 100 s an
// operation, path-style addressing at the endpoint when one is set. The
// secret is copied into a wiping buffer; the caller keeps its own. `tuning`
// replaces the retry and time-out settings (tests). No client exists after a
// failure.
[[nodiscard]] Result<std::shared_ptr<S3Client>> build_s3_client(const SourceConfig& config,
                                                                std::string_view secret_access_key,
                                                                const S3ClientTuning& tuning = {});

}  // namespace moor::s3

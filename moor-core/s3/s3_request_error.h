#pragma once

// What a failed S3 request reads as: the operation's text, ": " and a short
// diagnosis (network, HTTP status, changed object, access, bucket, region).
//
// Threads: any; the text is built in the calling thread's language.

#include "moor-core/base/error.h"
#include "moor-core/base/text_pair.h"
#include "moor-core/s3/s3_client.h"

namespace moor::s3 {

// Always an error (kind Message) whose text is "<operation>: <diagnosis>".
// The failure's own detail does not become a cause: nothing of the client's
// reply but its status and error code reaches the user.
[[nodiscard]] Error s3_request_error(const TextPair& operation, const S3Failure& failure);

}  // namespace moor::s3

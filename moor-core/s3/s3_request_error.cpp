/*
 * Builds the user's text for a failed S3 request from the operation and a diagnosis. The failure's
 * kind decides first; for a service failure the error code is looked up, and a code that is
 * missing or not listed falls back to the HTTP status.
 */
#include "moor-core/s3/s3_request_error.h"

#include <string>

#include "moor-core/texts/s3_texts.h"

namespace moor::s3 {
namespace {

std::string http_status(long status) { return "HTTP " + std::to_string(status); }

std::string diagnosis(const S3Failure& failure) {
  switch (failure.kind) {
    case S3Failure::Kind::Connection: return texts::kCheckStorageEndpointCertificateAndNetwork.str();
    case S3Failure::Kind::Parse: return http_status(failure.status);
    case S3Failure::Kind::Service: break;
  }
  // Codes are compared exactly: "AccessDenied" gives the access text, while "accessdenied" with
  // status 403 reads "HTTP 403".
  if (failure.code) {
    const std::string& code = *failure.code;
    if (code == "NoSuchKey" || code == "NoSuchVersion" || code == "PreconditionFailed") {
      return texts::kS3ObjectChangedOrItsDownloadIsIncomplete.str();
    }
    if (code == "AccessDenied" || code == "InvalidToken" || code == "InvalidAccessKeyId" ||
        code == "SignatureDoesNotMatch") {
      return texts::kAccessDeniedCheckS3KeyAndPermissions.str();
    }
    if (code == "NoSuchBucket") return texts::kS3BucketWasNotFound.str();
    if (code == "PermanentRedirect" || code == "AuthorizationHeaderMalformed") {
      return texts::kCheckS3BucketRegion.str();
    }
  }
  return http_status(failure.status);
}

}  // namespace

Error s3_request_error(const TextPair& operation, const S3Failure& failure) {
  return Error(operation.str() + ": " + diagnosis(failure));
}

}  // namespace moor::s3

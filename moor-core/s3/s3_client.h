#pragma once

// The S3 client: the four requests the bucket source sends (ListObjectsV2,
// ListObjectVersions, HeadObject, GetObject with a streamed body), signed
// with SigV4 by libcurl, retried and timed by the client's own settings, on
// libcurl's multi interface driven by the job's runtime.
//
// Threads: a client is built on any thread but used by the coroutines of one
// single-threaded io_context (the thread that blocks on it), which must
// outlive it (a request on another runtime fails); it is shared by
// reference counting among them and released with the last holder. Every
// request is an awaitable that may be dropped at any time (cancellation),
// which closes its connection. Callers race requests against the job's
// token themselves (race_with_cancellation).

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "moor-core/base/clock.h"
#include "moor-core/base/result.h"
#include "moor-core/base/secret_buffer.h"
#include "moor-core/s3/listed_object.h"

namespace moor::curl {
class CurlMulti;
class CurlTransfer;
}  // namespace moor::curl

namespace moor::s3 {

using curl::CurlMulti;
using curl::CurlTransfer;

// How the client retries and times its requests. The defaults are the
// product's; tests shorten them and add their own certificate authority.
struct S3ClientTuning {
  unsigned max_attempts = 3;
  std::chrono::milliseconds first_backoff{1000};
  std::chrono::milliseconds max_backoff{20000};
  std::chrono::milliseconds connect_timeout{10000};
  std::chrono::milliseconds attempt_timeout{30000};     // until the reply (its head, for GetObject)
  std::chrono::milliseconds operation_timeout{100000};  // all attempts and their waits
  std::optional<std::filesystem::path> ca_file;         // trusted besides the system's store
};

struct S3ClientConfig {
  std::string region;
  std::string endpoint;  // empty: the region's standard endpoint; else path-style addressing
  std::string access_key_id;
  SecretBuffer secret_access_key;
  S3ClientTuning tuning;
};

// A failed request as the client reports it (what s3_request_error reads).
struct S3Failure {
  enum class Kind : std::uint8_t {
    Connection,  // not built, timed out, or failed before an answer (lookup, TCP, TLS, certificate)
    Parse,       // an answer that is not the operation's reply; `status` set
    Service,     // an error reply of the service; `status`, and `code` when it names one
  };
  Kind kind = Kind::Connection;
  long status = 0;
  std::optional<std::string> code;
  Error detail{ErrorKind::Other, ""};  // for diagnostics only; never shown to the user
};

template <class T>
using S3Outcome = std::variant<T, S3Failure>;

// ListObjectsV2 and ListObjectVersions replies: every member as the service
// sent it, absent when the reply has none. Timestamps are already rendered
// (format_s3_last_modified); a reply whose numbers, booleans or timestamps do
// not parse is a Parse failure instead.
struct ListObjectsV2Reply {
  std::optional<std::string> encoding_type;
  std::vector<ListedContents> contents;
  std::optional<bool> is_truncated;
  std::optional<std::string> next_continuation_token;
};
struct ListedVersion {
  std::optional<std::string> key;
  std::optional<std::string> version_id;
  std::optional<bool> is_latest;
  std::optional<std::string> last_modified;
  std::optional<std::int64_t> size;
  std::optional<std::string> etag;  // absent for delete markers
};
struct ListObjectVersionsReply {
  std::optional<std::string> encoding_type;
  std::vector<ListedVersion> versions;
  std::vector<ListedVersion> delete_markers;
  std::optional<bool> is_truncated;
  std::optional<std::string> next_key_marker;
  std::optional<std::string> next_version_id_marker;
};

// The streamed body of a GetObject reply. Owns the transfer; dropping it
// closes the connection.
class S3BodyStream {
 public:
  explicit S3BodyStream(std::unique_ptr<CurlTransfer> transfer);
  S3BodyStream(S3BodyStream&&) noexcept;
  S3BodyStream& operator=(S3BodyStream&&) noexcept;
  ~S3BodyStream();

  // The next piece of the body, nothing at its end, or an error: kind
  // TimedOut when no byte came for `stall_limit`, the libcurl error when the
  // stream broke. Must be awaited on the client's io_context.
  boost::asio::awaitable<Result<std::optional<std::string>>> next_chunk(std::chrono::milliseconds stall_limit);

 private:
  std::unique_ptr<CurlTransfer> m_transfer;
};

struct GetObjectReply {
  bool delete_marker = false;
  std::optional<std::string> etag;
  std::optional<std::string> version_id;
  std::optional<std::int64_t> content_length;
  std::optional<std::int64_t> missing_meta;
  std::map<std::string, std::string> headers;   // the kept headers, lower-case names
  std::map<std::string, std::string> metadata;  // x-amz-meta-*, names without the prefix
  S3BodyStream body;
};

class S3Client : public std::enable_shared_from_this<S3Client> {
 public:
  explicit S3Client(S3ClientConfig config);
  ~S3Client();
  S3Client(const S3Client&) = delete;
  S3Client& operator=(const S3Client&) = delete;

  [[nodiscard]] const S3ClientConfig& config() const { return m_config; }

  // The requests. Prefix, tokens and markers are sent only when given; the
  // listings always ask for URL-encoded keys.
  boost::asio::awaitable<S3Outcome<ListObjectsV2Reply>> list_objects_v2(
      std::string bucket, std::optional<std::string> prefix, std::optional<std::string> continuation_token);
  boost::asio::awaitable<S3Outcome<ListObjectVersionsReply>> list_object_versions(
      std::string bucket, std::optional<std::string> prefix, std::optional<std::string> key_marker,
      std::optional<std::string> version_id_marker);
  boost::asio::awaitable<S3Outcome<std::monostate>> head_object(std::string bucket, std::string key,
                                                                std::optional<std::string> version_id);
  boost::asio::awaitable<S3Outcome<GetObjectReply>> get_object(std::string bucket, std::string key,
                                                               std::optional<std::string> version_id,
                                                               std::optional<std::string> if_match);

  // The request's URL for a bucket and key ("" for the bucket itself) with
  // its canonical query (parameters sorted by name, values encoded).
  [[nodiscard]] std::string request_url(std::string_view bucket, std::string_view key,
                                        const std::map<std::string, std::string>& query) const;

 private:
  struct Request;
  struct Sent;
  boost::asio::awaitable<S3Outcome<Sent>> send(Request request);
  boost::asio::awaitable<S3Outcome<Sent>> attempt(const Request& request, MonotonicInstant deadline);
  Result<CurlMulti*> multi_for(const boost::asio::any_io_executor& executor);

  S3ClientConfig m_config;
  std::unique_ptr<CurlMulti> m_multi;
};

}  // namespace moor::s3

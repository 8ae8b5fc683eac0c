/*
 * Builds, signs, sends and retries the S3 requests and turns their replies into typed results.
 * Each public request makes a URL with request_url and passes a Request to send, which calls
 * attempt until one succeeds, fails for good or runs out of tries or time. Listings and HEAD wait
 * for the complete reply, while get_object returns once a successful head has arrived and leaves
 * the body to S3BodyStream. All transfers share one multi handle, created on the first request and
 * bound to that request's executor.
 */
#include "moor-core/s3/s3_client.h"

// g++ 12 wrongly reports Asio's coroutine frame operator delete as mismatched
// with its operator new once a coroutine call is inlined (-O2).
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <algorithm>
#include <charconv>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "moor-core/curl/curl_transfer.h"
#include "moor-core/json/reader.h"
#include "moor-core/retry/retry_policy.h"
#include "moor-core/s3/s3_xml.h"

namespace moor::s3 {

namespace asio = boost::asio;

namespace {

// SHA-256 of an empty payload: every request here is a GET or HEAD.
constexpr std::string_view kEmptyPayloadSha256 = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
// 64 << 20 is 67,108,864 bytes. A longer buffered reply ends as a Parse failure, which is not
// retried.
constexpr std::size_t kReplyLimit = 64U << 20;    // a listing page or an error document
constexpr std::size_t kStreamPauseAt = 1U << 20;  // body bytes waiting to be taken
constexpr std::string_view kUserAgent = "QuillMoor/" MOOR_VERSION;

// Explicit ASCII ranges keep the result independent of the locale, and bytes above 127 never
// match.
bool is_unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.' || c == '~';
}

// SigV4's URI encoding: every byte but the unreserved ones as %XX (upper
// case); a path keeps its slashes.
std::string uri_encode(std::string_view text, bool keep_slash) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  // The bytes are taken as unsigned so that the shift and mask below give table indexes from 0 to
  // 15. The byte 0xC3 gives 12 and 3, written as "%C3". With keep_slash "a b/c" becomes "a%20b/c",
  // without it "a%20b%2Fc".
  for (unsigned char c : text) {
    if (is_unreserved(c) || (keep_slash && c == '/')) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

// Accepts a text only if all of it is a number in range: "42" gives 42, while "", "42x" and a
// value beyond 64 bits set `bad`. The flag is never cleared here, so one flag can gather the
// result of several calls.
std::optional<std::int64_t> parse_int(const std::string& text, bool& bad) {
  std::int64_t value = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || ptr != text.data() + text.size() || text.empty()) {
    bad = true;
    return std::nullopt;
  }
  return value;
}

S3Failure connection_failure(Error detail) {
  S3Failure f;
  f.kind = S3Failure::Kind::Connection;
  f.detail = std::move(detail);
  return f;
}

S3Failure parse_failure(long status, Error detail) {
  S3Failure f;
  f.kind = S3Failure::Kind::Parse;
  f.status = status;
  f.detail = std::move(detail);
  return f;
}

// Decides whether send may try again. A connection failure is judged by its error, a reply that
// does not parse is final, and a service error is judged by status first and then by code.
bool is_retryable_failure(const S3Failure& f) {
  switch (f.kind) {
    case S3Failure::Kind::Connection: return is_retryable(f.detail);
    case S3Failure::Kind::Parse: return false;
    case S3Failure::Kind::Service:
      if (f.status == 429 || f.status == 500 || f.status == 502 || f.status == 503 || f.status == 504) return true;
      // The code matters where the status alone would not allow a retry: a 400 with
      // "RequestTimeout" is tried again, a 403 with "AccessDenied" is not.
      if (f.code) {
        for (std::string_view c : {"SlowDown", "RequestTimeout", "InternalError", "ThrottlingException", "Throttling",
                                   "RequestLimitExceeded", "RequestThrottled"}) {
          if (*f.code == c) return true;
        }
      }
      return false;
  }
  return false;
}

}  // namespace

// What stays the same across attempts; each attempt builds a new transfer from it. `streamed`
// makes attempt return at the head of a successful reply instead of at its end.
struct S3Client::Request {
  bool head = false;
  bool streamed = false;
  std::string url;
  std::vector<std::string> headers;
};

// A successful attempt. The transfer has finished for a buffered request, but may still be
// receiving its body for a streamed one.
struct S3Client::Sent {
  std::unique_ptr<CurlTransfer> transfer;
};

// ---------------------------------------------------------------------------

S3BodyStream::S3BodyStream(std::unique_ptr<CurlTransfer> transfer) : m_transfer(std::move(transfer)) {}
// The moves and the destructor are defined here because the header only declares CurlTransfer, and
// unique_ptr needs the complete type to delete it. A moved-from stream holds no transfer and must
// not be read.
S3BodyStream::S3BodyStream(S3BodyStream&&) noexcept = default;
S3BodyStream& S3BodyStream::operator=(S3BodyStream&&) noexcept = default;
S3BodyStream::~S3BodyStream() = default;

asio::awaitable<Result<std::optional<std::string>>> S3BodyStream::next_chunk(std::chrono::milliseconds stall_limit) {
  // The deadline is set anew on each call, so the limit applies to the wait for one piece and not
  // to the whole body.
  const MonotonicInstant deadline = monotonic_now() + stall_limit;
  for (;;) {
    // Waiting bytes are checked before the end of the transfer, so data received before a break is
    // delivered first and the error comes on a later call.
    if (m_transfer->has_body()) co_return std::optional<std::string>(m_transfer->take_body());
    if (m_transfer->finished()) {
      if (std::optional<Error> failed = m_transfer->failure()) co_return std::move(*failed);
      // An empty optional marks the end of the body; it is distinct from an error.
      co_return std::optional<std::string>();
    }
    const CurlTransfer::Wait waited = co_await m_transfer->wait(deadline);
    if (waited == CurlTransfer::Wait::TimedOut) co_return Error(ErrorKind::TimedOut, "the body stalled");
    if (waited == CurlTransfer::Wait::Aborted) co_return Error::cancelled();
  }
}

// ---------------------------------------------------------------------------

S3Client::S3Client(S3ClientConfig config) : m_config(std::move(config)) {}
S3Client::~S3Client() = default;

// Creates the multi handle on first use, since the executor is known only once a request runs. The
// returned pointer is borrowed and lives as long as the client.
Result<CurlMulti*> S3Client::multi_for(const asio::any_io_executor& executor) {
  // The multi handle's sockets and timer belong to the first runtime, which
  // must outlive the client: a client never moves to another runtime.
  if (m_multi && m_multi->executor() != executor) {
    return Error(ErrorKind::Other, "an S3 client serves only the runtime it first ran on");
  }
  if (!m_multi) m_multi = TRY(CurlMulti::create(executor));
  return m_multi.get();
}

std::string S3Client::request_url(std::string_view bucket, std::string_view key,
                                  const std::map<std::string, std::string>& query) const {
  std::string url;
  // With a configured endpoint the bucket goes into the path. Trailing slashes are dropped first,
  // so that exactly one slash stands before the bucket.
  if (!m_config.endpoint.empty()) {
    url = m_config.endpoint;
    while (!url.empty() && url.back() == '/') url.pop_back();
    url += '/';
    url += bucket;
  } else if (bucket.find('.') == std::string_view::npos) {
    url = "https://" + std::string(bucket) + ".s3." + m_config.region + ".amazonaws.com";
  } else {
    // A bucket name with dots goes into the path, because a wildcard TLS certificate covers a
    // single host label and would not match the extra ones.
    url = "https://s3." + m_config.region + ".amazonaws.com/" + std::string(bucket);
  }
  url += '/';
  url += uri_encode(key, true);
  // libcurl signs the query exactly as written: sorted by name (std::map),
  // every parameter as name=value.
  char sep = '?';
  // The query {"prefix": "a/b", "list-type": "2"} gives "?list-type=2&prefix=a%2Fb": unlike in the
  // key, slashes are encoded here. An empty value keeps its equals sign, as in "versions=".
  for (const auto& [name, value] : query) {
    url += sep;
    url += uri_encode(name, false);
    url += '=';
    url += uri_encode(value, false);
    sep = '&';
  }
  return url;
}

// Makes one try with a new transfer and sorts the outcome into Connection, Parse or Service, on
// which send bases its retry decision. Leaving early destroys the transfer along with the frame.
asio::awaitable<S3Outcome<S3Client::Sent>> S3Client::attempt(const Request& request, MonotonicInstant deadline) {
  auto multi = multi_for(co_await asio::this_coro::executor);
  if (!multi) co_return connection_failure(std::move(multi).error());
  curl::CurlRequest curl_request;
  curl_request.url = request.url;
  curl_request.protocols = "https";
  curl_request.head = request.head;
  curl_request.user_agent = std::string(kUserAgent);
  curl_request.connect_timeout = m_config.tuning.connect_timeout;
  curl_request.ca_file = m_config.tuning.ca_file;
  // By default libcurl resolves dot segments in a path, so the key "a/../b" would be requested as
  // "b", a different object.
  curl_request.path_as_is = true;
  // The secret is cloned because the client's own copy is needed again for later attempts and
  // requests.
  curl_request.sigv4 = curl::CurlRequest::SigV4{"aws:amz:" + m_config.region + ":s3", m_config.access_key_id,
                                                m_config.secret_access_key.clone()};
  curl_request.header_lines.emplace_back("x-amz-content-sha256: " + std::string(kEmptyPayloadSha256));
  for (const std::string& h : request.headers) curl_request.header_lines.emplace_back(h);
  // The number means different things in the two modes: for a streamed body it is the amount
  // waiting to be taken, for a buffered one the limit on the whole reply.
  auto made =
      CurlTransfer::create(curl_request,
                           CurlTransfer::BodyMode{request.streamed, request.streamed ? kStreamPauseAt : kReplyLimit});
  if (!made) co_return connection_failure(std::move(made).error());
  std::unique_ptr<CurlTransfer> transfer = std::move(*made);
  if (auto started = (*multi)->start(*transfer); !started) co_return connection_failure(std::move(started).error());

  // A streamed reply is handed over with its head: what becomes of its body
  // (a broken connection included) is the body stream's.
  const auto streamed_ok = [&] {
    // Only a 2xx head counts. An error reply to a streamed request is therefore read to its end,
    // so that its error code can be parsed below.
    return request.streamed && transfer->headers_done() && transfer->status() >= 200 && transfer->status() < 300;
  };
  for (;;) {
    if (streamed_ok() || transfer->finished()) break;
    // The deadline is a fixed instant, so waking up for partial data does not extend the time
    // allowed.
    const CurlTransfer::Wait waited = co_await transfer->wait(deadline);
    if (waited == CurlTransfer::Wait::TimedOut) {
      co_return connection_failure(Error(ErrorKind::TimedOut, "the S3 request timed out"));
    }
    if (waited == CurlTransfer::Wait::Aborted) co_return connection_failure(Error::cancelled());
  }
  const long status = transfer->status();
  if (streamed_ok()) co_return Sent{std::move(transfer)};
  if (std::optional<Error> failed = transfer->failure()) {
    // Overflow is separated from other transfer failures so that it is not retried; the same
    // oversized reply would probably come again.
    if (transfer->body_overflow()) co_return parse_failure(status, Error(ErrorKind::InvalidData, "reply too large"));
    co_return connection_failure(std::move(*failed));
  }
  if (status >= 200 && status < 300) co_return Sent{std::move(transfer)};
  // Every status outside 200 to 299 ends here, redirects included. A HEAD reply has no body that
  // could name a code, so such a failure is judged by its status.
  S3Failure failure;
  failure.kind = S3Failure::Kind::Service;
  failure.status = status;
  failure.code = parse_error_code(transfer->take_body());
  failure.detail = Error(ErrorKind::Other, "HTTP " + std::to_string(status));
  co_return failure;
}

// The request is taken by value so that it lives in this coroutine's frame, where attempt can
// refer to it across suspensions and retries.
asio::awaitable<S3Outcome<S3Client::Sent>> S3Client::send(Request request) {
  const S3ClientTuning& tuning = m_config.tuning;
  // This limit covers all attempts and waits. With the defaults, three attempts of 30 s and waits
  // of 1 s and 2 s come to 93 s, within the 100 s allowed.
  const MonotonicInstant op_deadline = monotonic_now() + tuning.operation_timeout;
  std::optional<S3Failure> last;
  std::chrono::milliseconds backoff = tuning.first_backoff;
  // A max_attempts of 0 still makes one attempt.
  for (unsigned attempt_no = 1; attempt_no <= std::max(1U, tuning.max_attempts); ++attempt_no) {
    if (attempt_no > 1) {
      // If the wait would reach the operation's deadline, the loop ends at once and the last
      // failure is returned, since no time would be left for another try.
      if (monotonic_now() + backoff >= op_deadline) break;
      asio::steady_timer timer(co_await asio::this_coro::executor, backoff);
      auto [ec] = co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
      if (ec) break;
      // The wait doubles up to the cap: with the default tuning and more attempts it would be 1,
      // 2, 4, 8, 16 and then 20 s.
      backoff = std::min(backoff * 2, tuning.max_backoff);
    }
    // The attempt's deadline is cut to the operation's. For get_object both end with the reply's
    // head; the body is timed by next_chunk.
    const MonotonicInstant deadline = std::min(monotonic_now() + tuning.attempt_timeout, op_deadline);
    S3Outcome<Sent> out = co_await attempt(request, deadline);
    if (out.index() == 0) co_return out;
    S3Failure& failure = std::get<1>(out);
    // A final failure is returned as it came; a retryable one is kept, so that the caller gets the
    // most recent cause when the tries run out.
    if (!is_retryable_failure(failure)) co_return out;
    last = std::move(failure);
  }
  if (!last) co_return connection_failure(Error(ErrorKind::TimedOut, "the S3 request timed out"));
  co_return std::move(*last);
}

// ---------------------------------------------------------------------------

asio::awaitable<S3Outcome<ListObjectsV2Reply>> S3Client::list_objects_v2(
    std::string bucket, std::optional<std::string> prefix, std::optional<std::string> continuation_token) {
  std::map<std::string, std::string> query{{"list-type", "2"}, {"encoding-type", "url"}};
  if (prefix) query.emplace("prefix", *prefix);
  // The token is absent for the first page and then comes from the previous reply's
  // next_continuation_token.
  if (continuation_token) query.emplace("continuation-token", *continuation_token);
  // A named request: g++ 12 destroys aggregate temporaries of a co_await
  // expression twice.
  Request request{false, false, request_url(bucket, "", query), {}};
  S3Outcome<Sent> sent = co_await send(std::move(request));
  // The failure is moved into this operation's own outcome type, so callers see the same kind,
  // status and code that send reported.
  if (sent.index() == 1) co_return std::get<1>(std::move(sent));
  CurlTransfer& t = *std::get<0>(sent).transfer;
  // The request was not streamed, so the transfer has finished and take_body yields the whole
  // page. `t` refers into `sent`, which must outlive it.
  auto reply = parse_list_objects_v2(t.take_body());
  if (!reply) co_return parse_failure(t.status(), std::move(reply).error());
  co_return std::move(*reply);
}

asio::awaitable<S3Outcome<ListObjectVersionsReply>> S3Client::list_object_versions(
    std::string bucket, std::optional<std::string> prefix, std::optional<std::string> key_marker,
    std::optional<std::string> version_id_marker) {
  std::map<std::string, std::string> query{{"versions", ""}, {"encoding-type", "url"}};
  if (prefix) query.emplace("prefix", *prefix);
  // The two markers resume a listing together: S3 accepts a version-id-marker only along with a
  // key-marker, so the caller must supply both.
  if (key_marker) query.emplace("key-marker", *key_marker);
  if (version_id_marker) query.emplace("version-id-marker", *version_id_marker);
  // A named request: g++ 12 destroys aggregate temporaries of a co_await
  // expression twice.
  Request request{false, false, request_url(bucket, "", query), {}};
  S3Outcome<Sent> sent = co_await send(std::move(request));
  if (sent.index() == 1) co_return std::get<1>(std::move(sent));
  CurlTransfer& t = *std::get<0>(sent).transfer;
  auto reply = parse_list_object_versions(t.take_body());
  if (!reply) co_return parse_failure(t.status(), std::move(reply).error());
  co_return std::move(*reply);
}

asio::awaitable<S3Outcome<std::monostate>> S3Client::head_object(std::string bucket, std::string key,
                                                                 std::optional<std::string> version_id) {
  std::map<std::string, std::string> query;
  // Without a version id the request concerns the object's current version.
  if (version_id) query.emplace("versionId", *version_id);
  Request request{true, false, request_url(bucket, key, query), {}};
  S3Outcome<Sent> sent = co_await send(std::move(request));
  if (sent.index() == 1) co_return std::get<1>(std::move(sent));
  co_return std::monostate{};
}

asio::awaitable<S3Outcome<GetObjectReply>> S3Client::get_object(std::string bucket, std::string key,
                                                                std::optional<std::string> version_id,
                                                                std::optional<std::string> if_match) {
  std::map<std::string, std::string> query;
  if (version_id) query.emplace("versionId", *version_id);
  std::vector<std::string> headers;
  // If the object no longer has this ETag, S3 answers 412, which becomes a Service failure and is
  // not retried. The value is sent as given, so it needs the quotes that belong to an ETag.
  if (if_match) headers.push_back("If-Match: " + *if_match);
  Request request{false, true, request_url(bucket, key, query), std::move(headers)};
  S3Outcome<Sent> sent = co_await send(std::move(request));
  if (sent.index() == 1) co_return std::get<1>(std::move(sent));
  std::unique_ptr<CurlTransfer> transfer = std::move(std::get<0>(sent).transfer);
  const long status = transfer->status();
  // Matching is exact, so these names are in lower case like the names they are compared with.
  static constexpr std::string_view kKept[] = {"cache-control",
                                               "content-disposition",
                                               "content-encoding",
                                               "content-language",
                                               "content-type",
                                               "expires",
                                               "x-amz-website-redirect-location"};
  bool bad = false;
  std::map<std::string, std::string> kept;
  std::map<std::string, std::string> metadata;
  for (const auto& [name, value] : transfer->headers()) {
    // Every header is checked, even one that is not kept, so a single value that is not UTF-8
    // fails the whole reply.
    if (!json::is_valid_utf8(value)) bad = true;
    if (name.starts_with("x-amz-meta-")) {
      // The prefix "x-amz-meta-" has 11 characters, so "x-amz-meta-owner" is stored as "owner".
      metadata.emplace(name.substr(11), value);
    } else if (std::find(std::begin(kKept), std::end(kKept), name) != std::end(kKept)) {
      kept.emplace(name, value);
    }
  }
  std::optional<std::int64_t> length;
  std::optional<std::int64_t> missing;
  // A missing header leaves the number empty and is no error; only one that is present but
  // malformed sets `bad`.
  if (const std::string* v = transfer->header("content-length")) length = parse_int(*v, bad);
  if (const std::string* v = transfer->header("x-amz-missing-meta")) missing = parse_int(*v, bad);
  // The return drops the transfer with the body unread. There is no retry, because send has
  // already finished.
  if (bad) co_return parse_failure(status, Error(ErrorKind::InvalidData, "invalid GetObject reply headers"));
  const std::string* marker = transfer->header("x-amz-delete-marker");
  const std::string* etag = transfer->header("etag");
  const std::string* version = transfer->header("x-amz-version-id");
  // The values are in the order of the struct's members, and braces evaluate them left to right,
  // so the header texts are copied before the transfer moves into the stream. Only the exact text
  // "true" counts as a delete marker.
  GetObjectReply reply{marker != nullptr && *marker == "true",
                       etag ? std::optional<std::string>(*etag) : std::nullopt,
                       version ? std::optional<std::string>(*version) : std::nullopt,
                       length,
                       missing,
                       std::move(kept),
                       std::move(metadata),
                       S3BodyStream(std::move(transfer))};
  co_return std::move(reply);
}

}  // namespace moor::s3

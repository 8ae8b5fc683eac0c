#include "moor-core/retry/retry_policy.h"

#include <curl/curl.h>
#include <libssh2.h>

#include "moor-core/cancel/sleep_cancellable.h"
#include "moor-core/retry/retry_notice.h"

namespace moor {
namespace {

bool is_transient_io_kind(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::ConnectionRefused:
    case ErrorKind::ConnectionReset:
    case ErrorKind::ConnectionAborted:
    case ErrorKind::NotConnected:
    case ErrorKind::BrokenPipe:
    case ErrorKind::TimedOut:
    case ErrorKind::UnexpectedEof:
      return true;
    default:
      return false;
  }
}

// Session-level failures of libssh2 that mean the connection broke or
// stalled; anything else (authentication, SFTP protocol, host key) is final.
bool is_transient_ssh_code(long code) {
  switch (code) {
    case LIBSSH2_ERROR_SOCKET_SEND:
    case LIBSSH2_ERROR_TIMEOUT:
    case LIBSSH2_ERROR_SOCKET_DISCONNECT:
    case LIBSSH2_ERROR_CHANNEL_CLOSED:
    case LIBSSH2_ERROR_CHANNEL_EOF_SENT:
    case LIBSSH2_ERROR_SOCKET_TIMEOUT:
    case LIBSSH2_ERROR_SOCKET_RECV:
      return true;
    default:
      return false;
  }
}

// libcurl's time-outs, failures to connect (TCP connect, TLS handshake) and
// failures while reading a response body. A failed name lookup is final: the
// resolver already had its own attempts, and a name that does not resolve
// now will not in four seconds.
bool is_transient_curl_code(long code) {
  switch (static_cast<CURLcode>(code)) {
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::chrono::milliseconds retry_delay(unsigned attempt) {
  return attempt == 2 ? std::chrono::seconds(1) : std::chrono::seconds(3);
}

bool is_retryable(const Error& error) {
  for (const Error* e = &error; e != nullptr; e = e->cause()) {
    switch (e->kind()) {
      case ErrorKind::Cancelled:
        return false;
      case ErrorKind::Transport:
        return true;
      case ErrorKind::Ssh:
        if (e->code() && is_transient_ssh_code(*e->code())) return true;
        break;
      case ErrorKind::Curl:
        if (e->code() && is_transient_curl_code(*e->code())) return true;
        break;
      default:
        if (is_transient_io_kind(e->kind())) return true;
        break;
    }
  }
  return false;
}

Error transport_error(Error inner) { return inner.context(inner.text(), ErrorKind::Transport); }

Result<void> wait_before_retry(std::string_view label, unsigned attempt, const RetrySleep& sleep) {
  if (current_token_is_cancelled()) return Error::cancelled();
  notify_retry(label, attempt);
  if (sleep) return sleep(retry_delay(attempt));
  return sleep_cancellable(retry_delay(attempt));
}

Result<void> wait_before_retry(std::string_view label, unsigned attempt) {
  return wait_before_retry(label, attempt, RetrySleep{});
}

Result<std::chrono::milliseconds> retry_delay_async(std::string_view label, unsigned attempt) {
  if (current_token_is_cancelled()) return Error::cancelled();
  notify_retry(label, attempt);
  return retry_delay(attempt);
}

RetryPolicy::RetryPolicy() = default;

}  // namespace moor

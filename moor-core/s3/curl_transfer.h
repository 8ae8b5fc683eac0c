#pragma once

// libcurl's multi interface driven from a job's Asio runtime: libcurl tells
// which sockets to watch and when to wake it (its socket and timer
// callbacks); the runtime's reactor does the waiting. One CurlMulti serves
// every transfer of one client on one io_context; a CurlTransfer is one HTTP
// exchange whose progress (headers, body bytes, end) a coroutine awaits.
//
// Threads: everything here belongs to the thread that runs the io_context.
// Nothing blocks: waits are asynchronous and end when a transfer changes,
// at a deadline, or when the surrounding operation is cancelled through
// Asio's cancellation slot (race_with_cancellation). Dropping a transfer at
// any point removes it from the multi handle, closing its connection.

#include <curl/curl.h>

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>

#include "moor-core/base/clock.h"
#include "moor-core/base/result.h"
#include "moor-core/curl/curl_error.h"

namespace moor::s3 {

// libcurl's codes become errors in the curl module's one converter.
using curl::curl_error;

class CurlMulti;

class CurlTransfer {
 public:
  // How the body is kept: all of it in memory up to a limit (replies that
  // are parsed whole), or handed out in pieces with the connection paused
  // while `pause_at` bytes wait to be taken (streamed downloads).
  struct BodyMode {
    bool streamed = false;
    std::size_t limit = 0;  // collected: the most bytes kept; streamed: pause threshold
  };

  enum class Wait { Changed, TimedOut, Aborted };

  // Fails only when libcurl cannot make a handle.
  static Result<std::unique_ptr<CurlTransfer>> create(BodyMode mode);
  ~CurlTransfer();
  CurlTransfer(const CurlTransfer&) = delete;
  CurlTransfer& operator=(const CurlTransfer&) = delete;

  // The easy handle, to set the request's options on before start().
  [[nodiscard]] CURL* easy() const { return m_easy; }
  // Takes ownership of a header list for the request.
  void set_headers(curl_slist* headers);

  // True once the final response's header block has arrived.
  [[nodiscard]] bool headers_done() const { return m_headers_done; }
  [[nodiscard]] long status() const { return m_status; }
  // The final response's header fields in order: names lower-cased, values
  // trimmed of surrounding white space.
  [[nodiscard]] const std::vector<std::pair<std::string, std::string>>& headers() const { return m_headers; }
  // The first value of a header (name in lower case), or null.
  [[nodiscard]] const std::string* header(std::string_view name) const;

  [[nodiscard]] bool finished() const { return m_finished; }
  // libcurl's result once finished (CURLE_WRITE_ERROR after a collected body
  // passed its limit: see body_overflow()).
  [[nodiscard]] CURLcode result() const { return m_result; }
  [[nodiscard]] bool body_overflow() const { return m_overflow; }
  [[nodiscard]] const std::string& error_detail() const { return m_error_buffer; }

  // The body bytes received and not yet taken; taking them resumes a paused
  // connection.
  [[nodiscard]] bool has_body() const { return !m_body.empty(); }
  [[nodiscard]] std::string take_body();

  // Waits until the transfer changes (headers, body bytes, end), the
  // deadline passes, or the operation is cancelled. A change that happened
  // before the call ends it at once.
  boost::asio::awaitable<Wait> wait(MonotonicInstant deadline);

 private:
  friend class CurlMulti;
  explicit CurlTransfer(CURL* easy, BodyMode mode) : m_easy(easy), m_mode(mode) {}

  static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* self);
  static std::size_t on_write(char* data, std::size_t size, std::size_t count, void* self);
  void signal();
  void finish(CURLcode result);

  CURL* m_easy;
  BodyMode m_mode;
  curl_slist* m_request_headers = nullptr;
  CurlMulti* m_multi = nullptr;  // set while added to a multi handle
  std::unique_ptr<boost::asio::steady_timer> m_wake;
  bool m_changed = false;
  bool m_headers_done = false;
  long m_status = 0;
  std::vector<std::pair<std::string, std::string>> m_headers;
  std::string m_body;
  bool m_paused = false;
  bool m_overflow = false;
  bool m_finished = false;
  CURLcode m_result = CURLE_OK;
  std::string m_error_buffer = std::string(CURL_ERROR_SIZE, '\0');
};

class CurlMulti {
 public:
  // Fails only when libcurl cannot make a multi handle.
  static Result<std::unique_ptr<CurlMulti>> create(boost::asio::any_io_executor executor);
  // Every transfer must have been dropped (or have finished) before.
  ~CurlMulti();
  CurlMulti(const CurlMulti&) = delete;
  CurlMulti& operator=(const CurlMulti&) = delete;

  [[nodiscard]] const boost::asio::any_io_executor& executor() const { return m_executor; }

  // Starts a transfer whose options are set. Failure: the libcurl error.
  Result<void> start(CurlTransfer& transfer);
  // Removes a transfer (its connection is closed or returned to the cache).
  void remove(CurlTransfer& transfer);

 private:
  struct Watch;
  CurlMulti(CURLM* multi, boost::asio::any_io_executor executor);

  static int on_socket(CURL* easy, curl_socket_t socket, int what, void* self, void* watch);
  static int on_timer(CURLM* multi, long timeout_ms, void* self);
  void arm(const std::shared_ptr<Watch>& watch);
  void socket_action(curl_socket_t socket, int events);
  void collect_finished();

  CURLM* m_multi;
  boost::asio::any_io_executor m_executor;
  boost::asio::steady_timer m_timer;
  std::map<curl_socket_t, std::shared_ptr<Watch>> m_watches;
};

}  // namespace moor::s3

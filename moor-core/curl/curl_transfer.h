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

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "moor-core/base/clock.h"
#include "moor-core/base/result.h"
#include "moor-core/curl/curl_request.h"

namespace moor::curl {

// A response's header fields in order: names in ASCII lower case, values as
// sent (surrounding blanks trimmed), which may hold any bytes.
using HeaderFields = std::vector<std::pair<std::string, std::string>>;

// libcurl's time-out (kind Curl, transient) with `detail`, for the limits a
// caller keeps itself around a transfer's waits.
[[nodiscard]] Error curl_timeout_error(std::string_view detail = {});

class CurlMulti;

class CurlTransfer {
 public:
  // How the body is kept: all of it in memory up to a limit (replies that
  // are parsed whole), or handed out in pieces with the connection paused
  // while `limit` bytes wait to be taken (streamed downloads).
  struct BodyMode {
    bool streamed = false;
    std::size_t limit = 0;  // collected: the most bytes kept; streamed: pause threshold
  };

  enum class Wait { Changed, TimedOut, Aborted };

  // A transfer of `request`, ready to start. Fails only when libcurl cannot
  // make a handle or hold a header line.
  static Result<std::unique_ptr<CurlTransfer>> create(const CurlRequest& request, BodyMode mode);
  ~CurlTransfer();
  CurlTransfer(const CurlTransfer&) = delete;
  CurlTransfer& operator=(const CurlTransfer&) = delete;

  // True once a status line arrived (an interim 1xx one included).
  [[nodiscard]] bool response_started() const;
  // True once the final response's header block has arrived.
  [[nodiscard]] bool headers_done() const;
  [[nodiscard]] long status() const;
  [[nodiscard]] const HeaderFields& headers() const;
  // The first value of a header (name in lower case), or null.
  [[nodiscard]] const std::string* header(std::string_view lower_name) const;

  [[nodiscard]] bool finished() const;
  // Once finished: libcurl's error (curl_error with its detail), or nothing
  // when the exchange completed. A collected body that passed its limit
  // fails too (see body_overflow()).
  [[nodiscard]] std::optional<Error> failure() const;
  // The failure of a transfer that finished without a final response head:
  // libcurl's error, or its "nothing received" when it reported none.
  [[nodiscard]] Error failure_without_response() const;
  [[nodiscard]] bool body_overflow() const;

  // The body bytes received and not yet taken; taking them resumes a paused
  // connection.
  [[nodiscard]] bool has_body() const;
  [[nodiscard]] std::string take_body();

  // When the transfer last changed (made, headers, body bytes, end).
  [[nodiscard]] MonotonicInstant last_change() const;

  // Waits until the transfer changes (headers, body bytes, end), the
  // deadline passes, or the operation is cancelled. A change that happened
  // before the call ends it at once.
  boost::asio::awaitable<Wait> wait(MonotonicInstant deadline);

  // libcurl's handle and what arrived so far (internal to the bridge).
  struct State;

 private:
  friend class CurlMulti;
  explicit CurlTransfer(std::unique_ptr<State> state);

  std::unique_ptr<State> m_state;
};

class CurlMulti {
 public:
  // Fails only when libcurl cannot make a multi handle.
  static Result<std::unique_ptr<CurlMulti>> create(boost::asio::any_io_executor executor);
  // Every transfer must have been dropped (or have finished) before.
  ~CurlMulti();
  CurlMulti(const CurlMulti&) = delete;
  CurlMulti& operator=(const CurlMulti&) = delete;

  [[nodiscard]] const boost::asio::any_io_executor& executor() const;

  // Starts a transfer. Failure: the libcurl error.
  Result<void> start(CurlTransfer& transfer);

  // The multi handle and its reactor glue (internal to the bridge).
  struct State;

 private:
  explicit CurlMulti(std::unique_ptr<State> state);

  std::unique_ptr<State> m_state;
};

}  // namespace moor::curl

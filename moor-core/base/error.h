#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "moor-core/base/text_pair.h"

namespace moor {

// What an error is, as far as code (not the user) needs to know. The I/O kinds
// mirror the operating system's error classes; retry decisions are made on the
// kinds of a whole cause chain (see the retry module), never on texts.
enum class ErrorKind : std::uint8_t {
  // I/O kinds. Transient on a network path: ConnectionRefused, ConnectionReset,
  // ConnectionAborted, NotConnected, BrokenPipe, TimedOut, UnexpectedEof,
  // WouldBlock, Interrupted. The others are permanent.
  NotFound,
  PermissionDenied,
  ConnectionRefused,
  ConnectionReset,
  ConnectionAborted,
  NotConnected,
  AddrInUse,
  AddrNotAvailable,
  BrokenPipe,
  AlreadyExists,
  WouldBlock,
  InvalidInput,
  InvalidData,
  TimedOut,
  WriteZero,
  Interrupted,
  UnexpectedEof,
  StorageFull,  // ENOSPC and EDQUOT
  Unsupported,
  OutOfMemory,
  Other,

  // Kinds of our own.
  Message,    // a user text and nothing more; permanent
  Cancelled,  // the work was stopped; never retried
  Transport,  // a network transport failure marked retryable; shows the wrapped text
  Json,       // a record document could not be read
  Database,   // SQLite; code() holds the extended result code
  Ssh,        // libssh2 session layer; code() holds the libssh2 error code
  Curl,       // libcurl; code() holds the CURLcode
  Tls,        // OpenSSL; code() holds the first queued error, if any
  Sftp,       // an SFTP status reply; code() holds the SFTP status number (never retried)
  QuotaExceeded,  // a shared download budget ran out; code() holds the bytes that were still available
};

[[nodiscard]] std::string_view error_kind_name(ErrorKind kind);

// An error value: a kind, a finished user text (built in the language of the
// thread that made the error), an optional code, and the chain of its causes.
// Copying is cheap: causes are shared and immutable.
class Error {
 public:
  Error(ErrorKind kind, std::string text);
  explicit Error(const TextPair& text) : Error(ErrorKind::Message, text.str()) {}
  explicit Error(std::string text) : Error(ErrorKind::Message, std::move(text)) {}

  // The text pair chosen by the calling thread's language, filled with args.
  static Error format(ErrorKind kind, const TextPair& templ, std::initializer_list<TextArg> args);
  // An error of the operating system: kind from errno, text as
  // "<system text> (os error N)", os_code() set.
  static Error from_errno(int errnum);
  // "The user stopped the backup" / "Копирование остановлено пользователем".
  static Error cancelled();

  [[nodiscard]] ErrorKind kind() const { return m_kind; }
  [[nodiscard]] const std::string& text() const { return m_text; }
  [[nodiscard]] std::optional<int> os_code() const { return m_os_code; }
  [[nodiscard]] std::optional<long> code() const { return m_code; }
  [[nodiscard]] const Error* cause() const { return m_cause.get(); }

  Error& set_os_code(int errnum);
  Error& set_code(long code);
  // Makes `cause` this error's direct cause (replacing any earlier one).
  Error& set_cause(Error cause);

  // A new error with `text` that has this error as its cause: the way context
  // is added when an error crosses a module boundary.
  [[nodiscard]] Error context(std::string text, ErrorKind kind = ErrorKind::Message) const;
  [[nodiscard]] Error context(const TextPair& text, ErrorKind kind = ErrorKind::Message) const {
    return context(text.str(), kind);
  }

  // The first error in the chain (this one first) that satisfies pred, or null.
  template <class Pred>
  [[nodiscard]] const Error* find(Pred pred) const {
    for (const Error* e = this; e != nullptr; e = e->cause()) {
      if (pred(*e)) return e;
    }
    return nullptr;
  }
  [[nodiscard]] bool chain_has(ErrorKind kind) const {
    return find([kind](const Error& e) { return e.kind() == kind; }) != nullptr;
  }

  // "message: cause: cause ..." (one line).
  [[nodiscard]] std::string chain_text(std::string_view separator = ": ") const;
  // The message, then, when there are causes, an empty line, "Caused by:" and
  // each cause indented by four spaces (numbered from 0 when there are several).
  [[nodiscard]] std::string report() const;

 private:
  ErrorKind m_kind;
  std::string m_text;
  std::optional<int> m_os_code;
  std::optional<long> m_code;
  std::shared_ptr<const Error> m_cause;
};

}  // namespace moor

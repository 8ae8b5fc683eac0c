#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "moor-core/base/text_pair.h"

namespace moor {

// What an error is, as far as code (not the user) needs to know. The I/O kinds
// mirror the operating system's error classes. Each kind says whether trying
// the same operation again may succeed ("retry?"): that is the error's
// transience when it is made (Error::transient()), which the module that owns
// a library may set from the library's own code; the retry kit reads only the
// transience of a cause chain, never a library's codes or texts.
enum class ErrorKind : std::uint8_t {
  // I/O kinds.
  NotFound,           // retry? No: the thing is not there.
  PermissionDenied,   // retry? No: the rights will not change by themselves.
  ConnectionRefused,  // retry? Yes: the peer may be restarting.
  ConnectionReset,    // retry? Yes: the connection broke; a new one may work.
  ConnectionAborted,  // retry? Yes: as a reset (also a TLS session that broke).
  NotConnected,       // retry? Yes: the connection is gone; reconnect and try again.
  AddrInUse,          // retry? No.
  AddrNotAvailable,   // retry? No.
  BrokenPipe,         // retry? Yes: the peer closed its side; reconnect.
  AlreadyExists,      // retry? No.
  WouldBlock,         // retry? No: the caller waits for readiness itself; never surfaces as a failure to repeat.
  InvalidInput,       // retry? No: the same input fails the same way.
  InvalidData,        // retry? No: the same data fails the same way.
  TimedOut,           // retry? Yes: the peer or the path was slow this time.
  WriteZero,          // retry? No.
  Interrupted,        // retry? No: the caller repeats the call itself.
  UnexpectedEof,      // retry? Yes: the stream ended early, as a reset does.
  StorageFull,        // retry? No: ENOSPC and EDQUOT; space does not come back by waiting.
  Unsupported,        // retry? No.
  OutOfMemory,        // retry? No.
  Other,              // retry? No.

  // Kinds of our own.
  Message,    // retry? No: a user text and nothing more.
  Cancelled,  // retry? Never: the work was stopped; a retry walk ends here.
  Transport,  // retry? Yes: a network transport failure marked retryable; shows the wrapped text.
  Json,       // retry? No: a record document could not be read.
  Database,   // retry? No: SQLite; code() holds the extended result code.
  Ssh,        // retry? When the ssh module marks it: a session that broke or stalled; code() holds the libssh2 code.
  Curl,       // retry? When the curl module marks it: time-outs, connects, body reads; code() holds the CURLcode.
  Tls,        // retry? No: OpenSSL refused (a TLS session that broke is ConnectionAborted); code() holds its error.
  Sftp,       // retry? No: an SFTP status reply; code() holds the SFTP status number.
  QuotaExceeded,  // retry? No: a shared download budget ran out; code() holds the bytes that were still available.
};

[[nodiscard]] std::string_view error_kind_name(ErrorKind kind);

// The "retry?" answer of a kind when nothing more is known: true for the
// kinds marked "Yes" above, false for the others (Ssh and Curl included,
// whose owners mark the transient codes on the error itself).
[[nodiscard]] bool is_transient_kind(ErrorKind kind);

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
  // Whether trying the same operation again may succeed: the kind's answer
  // (is_transient_kind) unless the module that made the error set it.
  [[nodiscard]] bool transient() const { return m_transient; }

  Error& set_os_code(int errnum);
  Error& set_code(long code);
  // The owning module's classification of a library code (say, a libssh2
  // session that broke is transient, a refused sign-in is not).
  Error& set_transient(bool transient);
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

  // "message: cause: cause ..." (one line). A Transport marker that carries
  // its wrapped error's text is left out of both forms: the text shows once.
  [[nodiscard]] std::string chain_text(std::string_view separator = ": ") const;
  // The message, then, when there are causes, an empty line, "Caused by:" and
  // each cause indented by four spaces (numbered from 0 when there are several).
  [[nodiscard]] std::string report() const;

 private:
  ErrorKind m_kind;
  std::string m_text;
  std::optional<int> m_os_code;
  std::optional<long> m_code;
  bool m_transient;
  std::shared_ptr<const Error> m_cause;
};

}  // namespace moor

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
  Database,   // retry? No: SQLite; library_code() holds the extended result code.
  Ssh,        // retry? When the ssh module marks it: a session that broke or stalled; library_code() holds libssh2's.
  Curl,  // retry? When the curl module marks it: time-outs, connects, body reads; library_code() holds the CURLcode.
  Tls,  // retry? No: OpenSSL refused (a TLS session that broke is ConnectionAborted); library_code() holds its error.
  Sftp,           // retry? No: an SFTP status reply; library_code() holds the SFTP status number.
  QuotaExceeded,  // retry? No: a shared download budget ran out; bytes_available() holds what was still available.
};

// Which failure an error is, for the few places where code must tell one
// failure from another of the same kind. Closed on purpose: a reason is added
// when some code has to ask for it, set where the error is made and asked
// with Error::has_reason through the cause chain, never by comparing texts.
enum class ErrorReason : std::uint8_t {
  None,
  DiskFull,              // ENOSPC or EDQUOT (set by from_errno), or the fixed disk-full text that replaced them.
  CatalogLockPoisoned,   // a holder of the catalog failed inside; nothing may use the catalog again.
  BrowsingSessionEnded,  // the remote folder browsing session is gone; the editor opens a new one.
  WrongArchiveKey,       // the key of an encrypted archive index does not fit; the backup must stop.
  SourceShrank,          // a source file ended before its announced size.
  BrowserStartFailed,    // Chromium did not start (its own message, said once).
  BrowserTimedOut,       // a DevTools wait passed its deadline (not a socket or connect time-out).
  RobotsStop,            // robots.txt answered a status that ends the crawl.
  RobotsBlocked,         // robots.txt disallows the URL: the crawl leaves it out, nothing went wrong.
  PageLimitReached,      // an HTML response came when the crawl had no page slot left.
};

[[nodiscard]] std::string_view error_reason_name(ErrorReason reason);

// The library (or program) whose own code an error carries. Each is its own
// number space: a code is only ever read together with its library.
enum class CodeLibrary : std::uint8_t {
  Sqlite,      // SQLite extended result code.
  Libssh2,     // LIBSSH2_ERROR_* (negative).
  Curl,        // CURLcode.
  OpenSsl,     // ERR_get_error's packed code.
  OpenSslTls,  // SSL_get_error's SSL_ERROR_* of a TLS call.
  Sftp,        // SSH_FX_* status of an SFTP reply.
  FtpReply,    // the FTP server's three-digit reply code.
  Resolver,    // getaddrinfo's EAI_* (not EAI_SYSTEM: that one is errno).
  GLib,        // GError's code (Secret Service, D-Bus).
  Asio,        // boost::system::error_code of a category other than the system's.
  Url,         // UrlError of the URL parser.
  Age,         // AgeFailure of the age format.
  ExitStatus,  // a program's exit status.
};

struct LibraryCode {
  CodeLibrary library;
  long value;
  friend bool operator==(const LibraryCode&, const LibraryCode&) = default;
};

// The "retry?" answer of a kind when nothing more is known: true for the
// kinds marked "Yes" above, false for the others (Ssh and Curl included,
// whose owners mark the transient codes on the error itself).
[[nodiscard]] bool is_transient_kind(ErrorKind kind);

[[nodiscard]] std::string_view error_kind_name(ErrorKind kind);

// An error value: a kind, a finished user text (built in the language of the
// thread that made the error), a reason, the library's own code when a
// library made it, and the chain of its causes. Copying is cheap: causes are
// shared and immutable, so an error may be handed to another thread.
class Error {
 public:
  Error(ErrorKind kind, std::string text);
  explicit Error(const TextPair& text) : Error(ErrorKind::Message, text.str()) {}
  explicit Error(std::string text) : Error(ErrorKind::Message, std::move(text)) {}

  // The text pair chosen by the calling thread's language, filled with args.
  static Error format(ErrorKind kind, const TextPair& templ, std::initializer_list<TextArg> args);
  // An error of the operating system: kind from errno, text as
  // "<system text> (os error N)", os_code() set (and reason DiskFull for
  // ENOSPC and EDQUOT).
  static Error from_errno(int errnum);
  // "The user stopped the backup" / "Копирование остановлено пользователем".
  static Error cancelled();

  [[nodiscard]] ErrorKind kind() const { return m_kind; }
  [[nodiscard]] const std::string& text() const { return m_text; }
  [[nodiscard]] std::optional<int> os_code() const { return m_os_code; }
  [[nodiscard]] ErrorReason reason() const { return m_reason; }
  // The code of the library that made this error (this error only, not its
  // causes), with the library it belongs to.
  [[nodiscard]] std::optional<LibraryCode> library_code() const { return m_library_code; }
  // library_code()'s value when it belongs to `library`, else nullopt.
  [[nodiscard]] std::optional<long> code_of(CodeLibrary library) const {
    if (!m_library_code || m_library_code->library != library) return std::nullopt;
    return m_library_code->value;
  }
  // QuotaExceeded: the bytes the shared budget still had when it refused.
  [[nodiscard]] std::optional<std::uint64_t> bytes_available() const { return m_bytes_available; }
  [[nodiscard]] const Error* cause() const { return m_cause.get(); }
  // Whether trying the same operation again may succeed: the kind's answer
  // (is_transient_kind) unless the module that made the error set it.
  [[nodiscard]] bool transient() const { return m_transient; }

  // Also sets reason DiskFull for ENOSPC and EDQUOT.
  Error& set_os_code(int errnum);
  Error& set_reason(ErrorReason reason);
  Error& set_library_code(CodeLibrary library, long value);
  Error& set_bytes_available(std::uint64_t bytes);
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
  // Whether this error or any of its causes has `reason`.
  [[nodiscard]] bool has_reason(ErrorReason reason) const {
    return find([reason](const Error& e) { return e.reason() == reason; }) != nullptr;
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
  ErrorReason m_reason = ErrorReason::None;
  std::optional<LibraryCode> m_library_code;
  std::optional<std::uint64_t> m_bytes_available;
  bool m_transient;
  std::shared_ptr<const Error> m_cause;
};

}  // namespace moor

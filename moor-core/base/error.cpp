/*
 * Builds Error values from operating-system error numbers, kinds and texts, and renders an error
 * together with its causes. The constructor takes the transience from the kind; the setters then
 * adjust a finished error in place and return it, so calls can be chained. Causes hang on shared
 * pointers to const errors, filled by set_cause and context. Both chain_text and report walk that
 * chain through shown_chain, so they agree on which errors are left out.
 */
#include "moor-core/base/error.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "moor-core/base/base_texts.h"

namespace moor {
namespace {

// Some numbers fold into one kind (EACCES and EPERM, for example), so from_errno keeps the exact
// number beside it. A number with no case here, such as EIO, becomes Other and is therefore not
// transient.
ErrorKind kind_from_errno(int errnum) {
  switch (errnum) {
    case ENOENT: return ErrorKind::NotFound;
    case EACCES:
    case EPERM: return ErrorKind::PermissionDenied;
    case ECONNREFUSED: return ErrorKind::ConnectionRefused;
    case ECONNRESET: return ErrorKind::ConnectionReset;
    case ECONNABORTED: return ErrorKind::ConnectionAborted;
    case ENOTCONN: return ErrorKind::NotConnected;
    case EADDRINUSE: return ErrorKind::AddrInUse;
    case EADDRNOTAVAIL: return ErrorKind::AddrNotAvailable;
    case EPIPE: return ErrorKind::BrokenPipe;
    case EEXIST: return ErrorKind::AlreadyExists;
    // On Linux EWOULDBLOCK has the same value as EAGAIN, so adding it as a second label would not
    // compile there.
    case EAGAIN: return ErrorKind::WouldBlock;
    case EINVAL: return ErrorKind::InvalidInput;
    case ETIMEDOUT: return ErrorKind::TimedOut;
    case EINTR: return ErrorKind::Interrupted;
    case ENOSPC:
    case EDQUOT: return ErrorKind::StorageFull;
    case ENOSYS:
    case EOPNOTSUPP: return ErrorKind::Unsupported;
    case ENOMEM: return ErrorKind::OutOfMemory;
    default: return ErrorKind::Other;
  }
}

}  // namespace

// There is no default label, so a compiler that warns about unhandled enumerators can point at a
// kind added without a name. The views refer to string literals and stay valid for the whole run.
std::string_view error_kind_name(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::NotFound: return "NotFound";
    case ErrorKind::PermissionDenied: return "PermissionDenied";
    case ErrorKind::ConnectionRefused: return "ConnectionRefused";
    case ErrorKind::ConnectionReset: return "ConnectionReset";
    case ErrorKind::ConnectionAborted: return "ConnectionAborted";
    case ErrorKind::NotConnected: return "NotConnected";
    case ErrorKind::AddrInUse: return "AddrInUse";
    case ErrorKind::AddrNotAvailable: return "AddrNotAvailable";
    case ErrorKind::BrokenPipe: return "BrokenPipe";
    case ErrorKind::AlreadyExists: return "AlreadyExists";
    case ErrorKind::WouldBlock: return "WouldBlock";
    case ErrorKind::InvalidInput: return "InvalidInput";
    case ErrorKind::InvalidData: return "InvalidData";
    case ErrorKind::TimedOut: return "TimedOut";
    case ErrorKind::WriteZero: return "WriteZero";
    case ErrorKind::Interrupted: return "Interrupted";
    case ErrorKind::UnexpectedEof: return "UnexpectedEof";
    case ErrorKind::StorageFull: return "StorageFull";
    case ErrorKind::Unsupported: return "Unsupported";
    case ErrorKind::OutOfMemory: return "OutOfMemory";
    case ErrorKind::Other: return "Other";
    case ErrorKind::Message: return "Message";
    case ErrorKind::Cancelled: return "Cancelled";
    case ErrorKind::Transport: return "Transport";
    case ErrorKind::Json: return "Json";
    case ErrorKind::Database: return "Database";
    case ErrorKind::Ssh: return "Ssh";
    case ErrorKind::Curl: return "Curl";
    case ErrorKind::Tls: return "Tls";
    case ErrorKind::Sftp: return "Sftp";
    case ErrorKind::QuotaExceeded: return "QuotaExceeded";
  }
  // Reached by a value outside the enumerators, such as one cast from a number; running off the
  // end of the function would be undefined behaviour.
  return "Unknown";
}

std::string_view error_reason_name(ErrorReason reason) {
  switch (reason) {
    case ErrorReason::None: return "None";
    case ErrorReason::DiskFull: return "DiskFull";
    case ErrorReason::CatalogLockPoisoned: return "CatalogLockPoisoned";
    case ErrorReason::BrowsingSessionEnded: return "BrowsingSessionEnded";
    case ErrorReason::WrongArchiveKey: return "WrongArchiveKey";
    case ErrorReason::SourceShrank: return "SourceShrank";
    case ErrorReason::BrowserStartFailed: return "BrowserStartFailed";
    case ErrorReason::BrowserTimedOut: return "BrowserTimedOut";
    case ErrorReason::RobotsStop: return "RobotsStop";
    case ErrorReason::RobotsBlocked: return "RobotsBlocked";
    case ErrorReason::PageLimitReached: return "PageLimitReached";
  }
  return "Unknown";
}

// The kinds that answer false are spelled out rather than left to a default, so a new kind has to
// be classified here on purpose.
bool is_transient_kind(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::ConnectionRefused:
    case ErrorKind::ConnectionReset:
    case ErrorKind::ConnectionAborted:
    case ErrorKind::NotConnected:
    case ErrorKind::BrokenPipe:
    case ErrorKind::TimedOut:
    case ErrorKind::UnexpectedEof:
    case ErrorKind::Transport: return true;
    case ErrorKind::NotFound:
    case ErrorKind::PermissionDenied:
    case ErrorKind::AddrInUse:
    case ErrorKind::AddrNotAvailable:
    case ErrorKind::AlreadyExists:
    case ErrorKind::WouldBlock:
    case ErrorKind::InvalidInput:
    case ErrorKind::InvalidData:
    case ErrorKind::WriteZero:
    case ErrorKind::Interrupted:
    case ErrorKind::StorageFull:
    case ErrorKind::Unsupported:
    case ErrorKind::OutOfMemory:
    case ErrorKind::Other:
    case ErrorKind::Message:
    case ErrorKind::Cancelled:
    case ErrorKind::Json:
    case ErrorKind::Database:
    case ErrorKind::Ssh:
    case ErrorKind::Curl:
    case ErrorKind::Tls:
    case ErrorKind::Sftp:
    case ErrorKind::QuotaExceeded: return false;
  }
  return false;
}

// For example, an error made with TimedOut starts out transient, while one made with Ssh does not
// until set_transient(true) is called on it.
Error::Error(ErrorKind kind, std::string text)
    : m_kind(kind), m_text(std::move(text)), m_transient(is_transient_kind(kind)) {}

Error Error::format(ErrorKind kind, const TextPair& templ, std::initializer_list<TextArg> args) {
  return Error(kind, format_text(templ, args));
}

// For example, ENOSPC on Linux gives kind StorageFull, a text ending in "(os error 28)", os_code()
// 28 and reason DiskFull.
Error Error::from_errno(int errnum) {
  char buffer[256];
  // GNU strerror_r returns the text, which may or may not live in buffer.
  const char* text = strerror_r(errnum, buffer, sizeof buffer);
  // The formatting copies the system text into the error's own string, so nothing points into the
  // local buffer after the return.
  Error e(kind_from_errno(errnum), fmt::format("{} (os error {})", text, errnum));
  // Goes through the setter rather than the field because the setter also derives the DiskFull
  // reason.
  e.set_os_code(errnum);
  return e;
}

// Code recognises a stop by the kind, not the text; chain_has(ErrorKind::Cancelled) still finds it
// after context() has wrapped it.
Error Error::cancelled() { return Error(ErrorKind::Cancelled, texts::kUserStoppedBackup.str()); }

// The two disk-full numbers overwrite a reason set earlier, and other numbers leave the reason
// alone, so a different reason must be set after this call. Kind and transience do not change
// here.
Error& Error::set_os_code(int errnum) {
  m_os_code = errnum;
  if (errnum == ENOSPC || errnum == EDQUOT) m_reason = ErrorReason::DiskFull;
  return *this;
}

Error& Error::set_reason(ErrorReason reason) {
  m_reason = reason;
  return *this;
}

Error& Error::set_library_code(CodeLibrary library, long value) {
  m_library_code = LibraryCode{library, value};
  return *this;
}

Error& Error::set_bytes_available(std::uint64_t bytes) {
  m_bytes_available = bytes;
  return *this;
}

// Changes this error alone: its kind and the flags of its causes stay as they were.
Error& Error::set_transient(bool transient) {
  m_transient = transient;
  return *this;
}

// The cause arrives by value and moves into a new shared object, so even an error given itself as
// cause gets a separate copy and the chain cannot loop.
Error& Error::set_cause(Error cause) {
  m_cause = std::make_shared<const Error>(std::move(cause));
  return *this;
}

// The wrapper starts with no codes and reason None, and its transience follows its own kind, so a
// Message around a TimedOut is not transient although its cause is. Callers that need the inner
// facts must search the chain, as has_reason does.
Error Error::context(std::string text, ErrorKind kind) const {
  Error outer(kind, std::move(text));
  // Copies this one level; the deeper causes are shared through the copied pointer.
  outer.m_cause = std::make_shared<const Error>(*this);
  return outer;
}

namespace {

// The errors of a chain as they are shown, outermost first. A Transport
// marker carries its wrapped error's text only to classify it as retryable;
// shown beside that error, the same text would stand twice in a row.
std::vector<const Error*> shown_chain(const Error& top) {
  // Borrowed pointers into the chain, valid as long as top lives.
  std::vector<const Error*> shown;
  for (const Error* e = &top; e != nullptr; e = e->cause()) {
    // A marker is skipped in favour of its cause, so the last error of a chain is kept and the
    // list has at least one entry, which the callers' front() relies on. A Transport whose text
    // differs from its cause's is shown as well.
    if (e->kind() == ErrorKind::Transport && e->cause() != nullptr && e->cause()->text() == e->text()) continue;
    shown.push_back(e);
  }
  return shown;
}

}  // namespace

// For example, "read failed" caused by "timed out" gives "read failed: timed out" with the default
// separator.
std::string Error::chain_text(std::string_view separator) const {
  const std::vector<const Error*> shown = shown_chain(*this);
  std::string out = shown.front()->text();
  for (std::size_t i = 1; i < shown.size(); ++i) {
    out += separator;
    out += shown[i]->text();
  }
  return out;
}

std::string Error::report() const {
  const std::vector<const Error*> shown = shown_chain(*this);
  std::string out = shown.front()->text();
  // The first entry is the headline, so the causes are the rest; 0 means the headline stands
  // alone.
  const std::size_t count = shown.size() - 1;
  if (count == 0) return out;
  out += "\n\nCaused by:";
  for (std::size_t index = 0; index < count; ++index) {
    out += '\n';
    if (count == 1) {
      out += "    ";
    } else {
      // The index is right-aligned in five columns: 0 gives four spaces and "0: ", 10 gives three
      // spaces and "10: ", so the texts line up.
      out += fmt::format("{:>5}: ", index);
    }
    out += shown[index + 1]->text();
  }
  return out;
}

}  // namespace moor

#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "moor-core/base/result.h"
#include "moor-core/base/secret_buffer.h"
#include "moor-core/ftp/ftp_stream.h"

namespace moor::ftp {

// One reply of the server: its three-digit code and its text (the lines of a
// multi-line reply joined by "\n", each without its code prefix).
struct FtpReply {
  int code = 0;
  std::string text;
};

// The longest reply line and whole reply the client reads; a server that
// sends more is broken or hostile.
inline constexpr std::size_t kMaxReplyLine = 8 * 1024;
inline constexpr std::size_t kMaxReplyBytes = 64 * 1024;

// The error of a reply that is not one of `expected`: kind Message (an
// answer, not a transport failure: permanent), the reply's code as its CodeLibrary::FtpReply code, text
// "Unexpected FTP reply to {command}: {code} {text}".
[[nodiscard]] Error unexpected_reply(std::string_view command, const FtpReply& reply);

// The control channel of the FTP client: commands out, replies in, over an
// FtpStream (plain until AUTH TLS). One thread at a time.
//
// Failures of the connection are I/O errors (see FtpStream; a server that
// closes the connection gives UnexpectedEof "The FTP server closed the
// connection"), which the retry rule treats as transient; a reply that is
// not a well-formed FTP reply is InvalidData (permanent).
class FtpControl {
 public:
  explicit FtpControl(FtpStream stream) : m_stream(std::move(stream)) {}

  [[nodiscard]] FtpStream& stream() { return m_stream; }
  [[nodiscard]] int fd() const { return m_stream.fd(); }

  // Reads the next complete reply.
  Result<FtpReply> read_reply();
  // Sends "command\r\n". Commands holding CR, LF or NUL are refused
  // (InvalidInput) so outside text can never add a command.
  Result<void> send(std::string_view command);
  // send, then read_reply; a reply whose code is not in `expected` fails
  // with unexpected_reply.
  Result<FtpReply> command(std::string_view command, std::initializer_list<int> expected);
  // The same for a command that carries a secret (PASS): the line is built
  // in a wiping buffer and `shown` names the command in errors.
  Result<FtpReply> secret_command(std::string_view verb, const SecretBuffer& secret,
                                  std::initializer_list<int> expected);
  // A reply already read, checked against `expected`.
  static Result<FtpReply> expect(std::string_view command, FtpReply reply, std::initializer_list<int> expected);

 private:
  Result<std::string> read_line();

  FtpStream m_stream;
  std::string m_buffer;
};

}  // namespace moor::ftp

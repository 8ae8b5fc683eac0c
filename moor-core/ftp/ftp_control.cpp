/*
 * Holds the FTP command dialogue: one command line goes out, one reply comes in and its code is
 * checked. read_reply assembles a reply from read_line, which keeps surplus bytes in m_buffer for
 * the next call. Replies carry no link to their command, so a reply left unread would be taken as
 * the answer to the next one.
 */
#include "moor-core/ftp/ftp_control.h"

#include <algorithm>
#include <array>

#include "moor-core/base/secret_buffer.h"

namespace moor::ftp {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The explicit length 3 keeps NUL in the searched set; without it the literal would end after
// "\r\n".
bool has_line_break(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

std::string_view first_word(std::string_view command) { return command.substr(0, command.find(' ')); }

}  // namespace

Error unexpected_reply(std::string_view command, const FtpReply& reply) {
  // Server text is cut to 512 bytes and its line joins become spaces, which keeps the error to one
  // line of bounded length.
  std::string text = reply.text.substr(0, 512);
  std::replace(text.begin(), text.end(), '\n', ' ');
  Error error(ErrorKind::Message,
              "Unexpected FTP reply to " + std::string(command) + ": " + std::to_string(reply.code) + " " + text);
  error.set_library_code(CodeLibrary::FtpReply, reply.code);
  return error;
}

Result<std::string> FtpControl::read_line() {
  for (;;) {
    if (const std::size_t end = m_buffer.find('\n'); end != std::string::npos) {
      // The limit counts the '\n': a line of 8192 bytes with it passes, one of 8193 fails even
      // when it is already buffered whole.
      if (end + 1 > kMaxReplyLine) break;
      std::string line = m_buffer.substr(0, end);
      m_buffer.erase(0, end + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    // Without this check a server that never sends '\n' could grow the buffer forever; as it is,
    // 8192 + 4096 bytes is the most it holds.
    if (m_buffer.size() > kMaxReplyLine) break;
    std::array<std::byte, 4096> chunk{};
    const std::size_t got = TRY(m_stream.read(chunk));
    if (got == 0) return Error(ErrorKind::UnexpectedEof, "The FTP server closed the connection");
    m_buffer.append(reinterpret_cast<const char*>(chunk.data()), got);
  }
  return Error(ErrorKind::InvalidData, "The FTP server sent a reply line that is too long");
}

Result<FtpReply> FtpControl::read_reply() {
  std::string first = TRY(read_line());
  // "220", "220 text" and "220-text" pass; "22" and "2200" are malformed.
  if (first.size() < 3 || !is_digit(first[0]) || !is_digit(first[1]) || !is_digit(first[2]) ||
      (first.size() > 3 && first[3] != ' ' && first[3] != '-')) {
    return Error(ErrorKind::InvalidData, "The FTP server sent a malformed reply");
  }
  FtpReply reply;
  reply.code = (first[0] - '0') * 100 + (first[1] - '0') * 10 + (first[2] - '0');
  reply.text = first.size() > 4 ? first.substr(4) : std::string();
  if (first.size() > 3 && first[3] == '-') {
    // A multi-line reply ends at the line that starts with the same code and a space.
    const std::string end_prefix = first.substr(0, 3) + " ";
    std::size_t total = first.size();
    for (;;) {
      std::string line = TRY(read_line());
      total += line.size() + 1;
      if (total > kMaxReplyBytes) {
        return Error(ErrorKind::InvalidData, "The FTP server sent a reply that is too long");
      }
      // After "230-Hello", the line "230 Done" or a bare "230" ends the reply, while "230-more"
      // and "231 x" are body lines kept whole.
      const bool last = line.compare(0, 4, end_prefix) == 0 || line == first.substr(0, 3);
      reply.text += '\n';
      reply.text += last ? (line.size() > 4 ? line.substr(4) : std::string()) : line;
      if (last) break;
    }
  }
  return reply;
}

Result<void> FtpControl::send(std::string_view command) {
  if (has_line_break(command)) return Error(ErrorKind::InvalidInput, "An FTP command cannot contain line breaks");
  std::string line(command);
  line += "\r\n";
  return m_stream.write_all(line);
}

Result<FtpReply> FtpControl::expect(std::string_view command, FtpReply reply, std::initializer_list<int> expected) {
  if (std::find(expected.begin(), expected.end(), reply.code) == expected.end()) {
    return unexpected_reply(command, reply);
  }
  return reply;
}

Result<FtpReply> FtpControl::command(std::string_view command, std::initializer_list<int> expected) {
  TRY(send(command));
  FtpReply reply = TRY(read_reply());
  // Only the verb goes into the error: "RETR /a/b" is named "RETR".
  return expect(first_word(command), std::move(reply), expected);
}

Result<FtpReply> FtpControl::secret_command(std::string_view verb, const SecretBuffer& secret,
                                            std::initializer_list<int> expected) {
  // This path writes to the stream without going through send, so it needs the line break check of
  // its own.
  if (has_line_break(secret.view()))
    return Error(ErrorKind::InvalidInput, "An FTP command cannot contain line breaks");
  SecretBuffer line;
  line.append(verb);
  line.append(" ");
  line.append(secret.view());
  line.append("\r\n");
  TRY(m_stream.write_all(line.view()));
  FtpReply reply = TRY(read_reply());
  return expect(verb, std::move(reply), expected);
}

}  // namespace moor::ftp

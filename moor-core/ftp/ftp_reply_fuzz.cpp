// libFuzzer target: what an FTP server sends. The input is the control
// connection's bytes, read as replies (with the PASV and MDTM parsers run on
// each reply's text), and the same bytes read as LIST lines. Any bytes must
// give values or errors, never a crash or a hang, and a listed name must be
// part of its line.

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "moor-core/ftp/ftp_control.h"
#include "moor-core/ftp/ftp_list_parser.h"
#include "moor-core/ftp/ftp_session.h"
#include "moor-core/net/socket_fd.h"

namespace {

void read_replies(std::string_view bytes) {
  int ends[2] = {-1, -1};
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) std::abort();
  moor::SocketFd server(ends[1]);
  // The server's bytes go in before the client reads; whatever does not fit
  // into the socket's buffer is left out.
  ::fcntl(server.get(), F_SETFL, O_NONBLOCK);
  while (!bytes.empty()) {
    const ssize_t sent = ::send(server.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) break;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  server.reset();
  moor::ftp::FtpControl control{moor::ftp::FtpStream(moor::SocketFd(ends[0]))};
  for (int replies = 0; replies < 64; ++replies) {
    auto reply = control.read_reply();
    if (!reply) return;
    (void)moor::ftp::parse_pasv_port(reply->text);
    (void)moor::ftp::parse_mdtm_time(reply->text);
    (void)moor::ftp::FtpControl::expect("LIST", *reply, {125, 150});
  }
}

void read_listing(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t end = bytes.find('\n');
    std::string_view line = bytes.substr(0, end);
    bytes = end == std::string_view::npos ? std::string_view() : bytes.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (auto entry = moor::ftp::parse_list_line(line)) {
      if (line.find(entry->name) == std::string_view::npos) std::abort();
    }
    if (auto name = moor::ftp::match_special_list_line(line)) {
      if (line.find(*name) == std::string_view::npos) std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  read_replies(bytes);
  read_listing(bytes);
  return 0;
}

/*
 * Runs HTTP servers as child processes for tests: nginx serving a folder over plain HTTP and TLS,
 * and a Python script that answers from a scenario file. Both constructors write their files into
 * a temporary folder, spawn the server and keep its process id for the destructor; a failure to
 * make the TLS files ends them early with no process. Reading the nginx log first polls a status
 * page, so that the lines of finished requests are in the file.
 */
#include "moor-core/testing/http_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "moor-core/testing/free_port.h"
#include "moor-core/testing/ftp_peer.h"
#include "moor-core/testing/peer_process.h"

namespace moor::testing {

NginxPeer::NginxPeer() : m_dir("moor-nginx-") {
  const std::filesystem::path dir = m_dir.path();
  std::filesystem::create_directories(dir / "site");
  std::filesystem::create_directories(dir / "temp");
  if (!make_test_tls_files(dir)) return;
  m_http_port = free_loopback_port();
  m_https_port = free_loopback_port();
  const std::string d = dir.string();
  // All paths, including the temp folders for request bodies and proxying, point into the test's
  // own folder instead of nginx's built-in locations. With daemon and master process off, the
  // spawned process is itself the one that serves. The server block's access_log replaces the
  // http-level one, so lines use the plain format, and the status location logs nothing, so
  // polling it adds no lines.
  write_file(dir / "nginx.conf",
             "daemon off;\nmaster_process off;\nworker_processes 1;\npid " + d + "/nginx.pid;\nerror_log " + d +
                 "/error.log;\nevents { worker_connections 64; }\nhttp {\n"
                 "  types { text/html html; text/css css; image/png png; application/octet-stream bin; }\n"
                 "  default_type application/octet-stream;\n"
                 "  access_log " +
                 d +
                 "/access.log;\n"
                 "  log_format plain '$server_protocol $status $request_uri range=$http_range';\n"
                 "  client_body_temp_path " +
                 d + "/temp;\n  proxy_temp_path " + d +
                 "/temp;\n"
                 "  fastcgi_temp_path " +
                 d + "/temp;\n  uwsgi_temp_path " + d +
                 "/temp;\n"
                 "  scgi_temp_path " +
                 d +
                 "/temp;\n"
                 "  server {\n    listen 127.0.0.1:" +
                 std::to_string(m_http_port) +
                 ";\n"
                 "    listen 127.0.0.1:" +
                 std::to_string(m_https_port) +
                 " ssl http2;\n"
                 "    ssl_certificate " +
                 d + "/server.pem;\n    ssl_certificate_key " + d +
                 "/server.key;\n"
                 "    access_log " +
                 d +
                 "/access.log plain;\n"
                 "    root " +
                 d +
                 "/site;\n"
                 "    location = /.peer-status { stub_status; access_log off; }\n  }\n}\n");
  // Only the plain port is passed on to spawn_peer(); the TLS port is opened by the same server
  // block.
  m_pid = spawn_peer({"/usr/sbin/nginx", "-c", d + "/nginx.conf", "-p", d}, dir / "nginx.out", m_http_port);
}

NginxPeer::~NginxPeer() { stop_peer(m_pid); }

namespace {

// One plain GET of the peer's status page; empty when it could not be read.
std::string fetch_status(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return {};
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string reply;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
    const std::string request = "GET /.peer-status HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
    // MSG_NOSIGNAL turns a connection closed by the peer into an error return instead of a SIGPIPE
    // that would end the test program.
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
      char buffer[4096];
      // The request is HTTP/1.0 without keep-alive, so the server closes the connection after the
      // answer and recv() returning 0 marks its end.
      for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
        reply.append(buffer, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  return reply;
}

}  // namespace

// nginx writes a request's log line only after the response went out, so a
// client can hold the whole answer before its line exists. The single worker
// handles the status request only between other requests' events: once it
// reports no request but its own in progress, every earlier line is written.
std::string NginxPeer::access_log() const {
  // If the idle state is not seen within 30 seconds, the log is returned as it stands.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < limit) {
    const std::string status = fetch_status(m_http_port);
    // The one request being written is the status request itself. The space after the 1 keeps
    // "Writing: 12 " from matching, and idle keep-alive connections do not matter because nginx
    // counts them under Waiting.
    if (status.find("Reading: 0 Writing: 1 ") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return read_file(m_dir / "access.log");
}

ScriptedHttpPeer::ScriptedHttpPeer(const std::string& scenario_json, bool tls)
    : m_dir("moor-http-script-"), m_tls(tls) {
  const std::filesystem::path dir = m_dir.path();
  write_file(dir / "scenario.json", scenario_json);
  std::vector<std::string> args{"/usr/bin/python3", (source_dir() / "testing/peers/http_scripted.py").string(),
                                "--scenario",       (dir / "scenario.json").string(),
                                "--requests",       (dir / "requests.log").string()};
  if (tls) {
    if (!make_test_tls_files(dir)) return;
    args.insert(args.end(),
                {"--tls-cert", (dir / "server.pem").string(), "--tls-key", (dir / "server.key").string()});
  }
  // Chosen after the certificates are made, so the time openssl takes does not fall between
  // releasing the port and the server binding it.
  m_port = free_loopback_port();
  args.insert(args.end(), {"--port", std::to_string(m_port)});
  m_pid = spawn_peer(std::move(args), dir / "server.log", m_port);
}

// Stops the server before m_dir, which holds its scenario and request log, is destroyed.
ScriptedHttpPeer::~ScriptedHttpPeer() { stop_peer(m_pid); }

std::string ScriptedHttpPeer::requests() const { return read_file(m_dir / "requests.log"); }

}  // namespace moor::testing

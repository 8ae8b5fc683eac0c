#include "moor-core/testing/http_peer.h"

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
  write_file(dir / "nginx.conf",
             "daemon off;\nmaster_process off;\nworker_processes 1;\npid " + d + "/nginx.pid;\nerror_log " + d +
                 "/error.log;\nevents { worker_connections 64; }\nhttp {\n"
                 "  types { text/html html; text/css css; image/png png; application/octet-stream bin; }\n"
                 "  default_type application/octet-stream;\n"
                 "  access_log " + d + "/access.log;\n"
                 "  log_format plain '$server_protocol $status $request_uri range=$http_range';\n"
                 "  client_body_temp_path " + d + "/temp;\n  proxy_temp_path " + d + "/temp;\n"
                 "  fastcgi_temp_path " + d + "/temp;\n  uwsgi_temp_path " + d + "/temp;\n"
                 "  scgi_temp_path " + d + "/temp;\n"
                 "  server {\n    listen 127.0.0.1:" + std::to_string(m_http_port) + ";\n"
                 "    listen 127.0.0.1:" + std::to_string(m_https_port) + " ssl http2;\n"
                 "    ssl_certificate " + d + "/server.pem;\n    ssl_certificate_key " + d + "/server.key;\n"
                 "    access_log " + d + "/access.log plain;\n"
                 "    root " + d + "/site;\n  }\n}\n");
  m_pid = spawn_peer({"/usr/sbin/nginx", "-c", d + "/nginx.conf", "-p", d}, dir / "nginx.out", m_http_port);
}

NginxPeer::~NginxPeer() { stop_peer(m_pid); }

std::string NginxPeer::access_log() const { return read_file(m_dir / "access.log"); }

ScriptedHttpPeer::ScriptedHttpPeer(const std::string& scenario_json, bool tls)
    : m_dir("moor-http-script-"), m_tls(tls) {
  const std::filesystem::path dir = m_dir.path();
  write_file(dir / "scenario.json", scenario_json);
  std::vector<std::string> args{"/usr/bin/python3", (source_dir() / "testing/peers/http_scripted.py").string(),
                                "--scenario", (dir / "scenario.json").string(), "--requests",
                                (dir / "requests.log").string()};
  if (tls) {
    if (!make_test_tls_files(dir)) return;
    args.insert(args.end(), {"--tls-cert", (dir / "server.pem").string(), "--tls-key", (dir / "server.key").string()});
  }
  m_port = free_loopback_port();
  args.insert(args.end(), {"--port", std::to_string(m_port)});
  m_pid = spawn_peer(std::move(args), dir / "server.log", m_port);
}

ScriptedHttpPeer::~ScriptedHttpPeer() { stop_peer(m_pid); }

std::string ScriptedHttpPeer::requests() const { return read_file(m_dir / "requests.log"); }

}  // namespace moor::testing

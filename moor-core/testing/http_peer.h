#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "moor-core/testing/temp_dir.h"

namespace moor::testing {

// A real nginx on 127.0.0.1 for one test, serving site_dir() with ETags,
// Last-Modified and byte ranges: plain HTTP on http_port(), HTTP/2 over TLS
// on https_port() with a server certificate for localhost/127.0.0.1 signed by
// a test CA made per run (ca_file()). Stopped by process id when dropped.
class NginxPeer {
 public:
  NginxPeer();
  ~NginxPeer();
  NginxPeer(const NginxPeer&) = delete;
  NginxPeer& operator=(const NginxPeer&) = delete;

  [[nodiscard]] bool started() const { return m_pid > 0; }
  [[nodiscard]] std::uint16_t http_port() const { return m_http_port; }
  [[nodiscard]] std::uint16_t https_port() const { return m_https_port; }
  [[nodiscard]] std::filesystem::path site_dir() const { return m_dir / "site"; }
  [[nodiscard]] std::filesystem::path ca_file() const { return m_dir / "ca.pem"; }
  // The access log: one line per request with its protocol, status and Range.
  [[nodiscard]] std::string access_log() const;

 private:
  TempDir m_dir;
  pid_t m_pid = -1;
  std::uint16_t m_http_port = 0;
  std::uint16_t m_https_port = 0;
};

// testing/peers/http_scripted.py on 127.0.0.1: answers by a JSON scenario
// (see the script) and logs every request as a JSON line. With `tls` it
// speaks HTTPS only, with a certificate for localhost/127.0.0.1 signed by a
// test CA made per run (ca_file()).
class ScriptedHttpPeer {
 public:
  explicit ScriptedHttpPeer(const std::string& scenario_json, bool tls = false);
  ~ScriptedHttpPeer();
  ScriptedHttpPeer(const ScriptedHttpPeer&) = delete;
  ScriptedHttpPeer& operator=(const ScriptedHttpPeer&) = delete;

  [[nodiscard]] bool started() const { return m_pid > 0; }
  [[nodiscard]] std::uint16_t port() const { return m_port; }
  [[nodiscard]] std::string base() const {
    return m_tls ? "https://localhost:" + std::to_string(m_port) : "http://127.0.0.1:" + std::to_string(m_port);
  }
  [[nodiscard]] std::filesystem::path ca_file() const { return m_dir / "ca.pem"; }
  // The request log, one JSON line {"path", "headers"} per request.
  [[nodiscard]] std::string requests() const;

 private:
  TempDir m_dir;
  pid_t m_pid = -1;
  std::uint16_t m_port = 0;
  bool m_tls = false;
};

}  // namespace moor::testing

#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "moor-core/testing/temp_dir.h"

namespace moor::testing {

// A test CA and a server certificate for "localhost" and 127.0.0.1 signed
// by it, made with the openssl tool in `dir`: ca.pem, server.pem, server.key.
// False (with a test failure added) when openssl fails.
bool make_test_tls_files(const std::filesystem::path& dir);

// A real vsftpd on 127.0.0.1 for one test: anonymous sign-in (user
// "anonymous", any password) into data_dir(), explicit TLS with a test CA
// (require_ssl_reuse left at its default YES, so data connections must
// resume the control session), passive ports announced as 127.0.0.1. Must
// run as root. Stopped by process id when dropped.
class VsftpdPeer {
 public:
  VsftpdPeer();
  ~VsftpdPeer();
  VsftpdPeer(const VsftpdPeer&) = delete;
  VsftpdPeer& operator=(const VsftpdPeer&) = delete;

  [[nodiscard]] bool started() const { return m_pid > 0; }
  [[nodiscard]] std::uint16_t port() const { return m_port; }
  // The served folder (made read-only for the server's anonymous user).
  [[nodiscard]] std::filesystem::path data_dir() const { return m_dir / "root"; }
  [[nodiscard]] std::filesystem::path ca_file() const { return m_dir / "ca.pem"; }
  [[nodiscard]] std::string log() const;

 private:
  TempDir m_dir;
  pid_t m_pid = -1;
  std::uint16_t m_port = 0;
};

// pyftpdlib (testing/peers/ftp_server.py) on 127.0.0.1: user "tester" with
// password "secret" in data_dir(), plain FTP or explicit TLS with the test
// CA, Unix listings with named owners and zero-padded days. `extra` adds
// options of the script (faults: --no-mdtm, --grow-on-retr, ...).
class PyftpdlibPeer {
 public:
  explicit PyftpdlibPeer(bool tls, std::vector<std::string> extra = {});
  ~PyftpdlibPeer();
  PyftpdlibPeer(const PyftpdlibPeer&) = delete;
  PyftpdlibPeer& operator=(const PyftpdlibPeer&) = delete;

  [[nodiscard]] bool started() const { return m_pid > 0; }
  [[nodiscard]] std::uint16_t port() const { return m_port; }
  [[nodiscard]] std::filesystem::path data_dir() const { return m_dir / "root"; }
  [[nodiscard]] std::filesystem::path ca_file() const { return m_dir / "ca.pem"; }
  [[nodiscard]] std::string log() const;

 private:
  TempDir m_dir;
  pid_t m_pid = -1;
  std::uint16_t m_port = 0;
};

// The project's scripted FTP server (testing/peers/ftp_scripted.py): plain
// FTP, user "tester", replies scripted by `scenario` (a JSON file the test
// writes: listings per folder, file contents, a PWD answer, silence after the
// greeting, a PASV host). Only for broken or unusual replies no real server
// gives.
class ScriptedFtpPeer {
 public:
  explicit ScriptedFtpPeer(const std::string& scenario_json);
  ~ScriptedFtpPeer();
  ScriptedFtpPeer(const ScriptedFtpPeer&) = delete;
  ScriptedFtpPeer& operator=(const ScriptedFtpPeer&) = delete;

  [[nodiscard]] bool started() const { return m_pid > 0; }
  [[nodiscard]] std::uint16_t port() const { return m_port; }
  // The commands the server received, one a line (PASS hidden).
  [[nodiscard]] std::string commands() const;

 private:
  TempDir m_dir;
  pid_t m_pid = -1;
  std::uint16_t m_port = 0;
};

}  // namespace moor::testing

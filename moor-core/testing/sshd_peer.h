#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "moor-core/records/database_config.h"
#include "moor-core/records/profile.h"
#include "moor-core/testing/require.h"
#include "moor-core/testing/temp_dir.h"

namespace moor::testing {

// A real OpenSSH server on 127.0.0.1 for one test: its own host key, one
// authorized ed25519 client key, a private configuration, internal-sftp and
// TCP forwarding allowed. The user is the account running the tests. Stopped
// (by process id) when the object is dropped.
//
// In CI a server that does not come up fails the test; elsewhere started()
// tells the test to skip (MOOR_REQUIRE). A fixture whose tests share one
// server derives from SshdSuite below.
struct SshdOptions {
  // Also let the throwaway account "moorpass" sign in with password(). The
  // account (no home, no login shell) is made once by
  // scripts/install-test-tools.sh; without it the server does not start.
  bool password_user = false;
  // sshd_config lines placed before the test defaults (sshd keeps the first
  // value of a keyword), e.g. "AllowTcpForwarding no\n" or
  // "SetEnv PATH=/some/bin:/usr/bin:/bin\n".
  std::string extra_config{};
};

class SshdPeer {
 public:
  SshdPeer() : SshdPeer(SshdOptions{}) {}
  explicit SshdPeer(const SshdOptions& options);
  ~SshdPeer();
  SshdPeer(const SshdPeer&) = delete;
  SshdPeer& operator=(const SshdPeer&) = delete;

  [[nodiscard]] bool started() const { return m_pid > 0; }
  [[nodiscard]] std::uint16_t port() const { return m_port; }
  [[nodiscard]] const std::string& user() const { return m_user; }
  // The client's private key (OpenSSH format) and its file.
  [[nodiscard]] std::string client_private_key() const;
  [[nodiscard]] std::filesystem::path client_key_path() const { return m_dir / "client_key"; }
  // "SHA256:" and the unpadded base64 digest of the host key, as ssh-keygen -lf shows it.
  [[nodiscard]] const std::string& host_key_fingerprint() const { return m_fingerprint; }
  // A folder the tests may fill and read over SFTP (absolute path).
  [[nodiscard]] std::filesystem::path data_dir() const { return m_dir / "data"; }
  [[nodiscard]] std::string log() const;
  // The throwaway account of SshdOptions::password_user and its password.
  [[nodiscard]] static std::string password_user() { return "moorpass"; }
  [[nodiscard]] static std::string password() { return "moor-test-Пароль-1"; }
  // A new ed25519 key pair in the server's folder (OpenSSH format, no
  // passphrase unless given); returns the private key's path. With
  // `authorize`, the server accepts it from now on.
  std::filesystem::path make_client_key(const std::string& name, bool authorize, const std::string& passphrase = {});
  // The process id of sshd (the listener; each session runs in a child).
  [[nodiscard]] pid_t pid() const { return m_pid; }

 private:
  TempDir m_dir;
  pid_t m_pid = -1;
  std::uint16_t m_port = 0;
  std::string m_user;
  std::string m_fingerprint;
};

// The settings that reach `sshd` at 127.0.0.1 as its user, trusting its host
// key and signing in with the authorized client key: an SFTP connection whose
// folder is `root` (other keys at their defaults), and the SSH server of a
// database dump.
[[nodiscard]] SourceConfig sftp_source_of(const SshdPeer& sshd, std::string root);
[[nodiscard]] SshConfig ssh_config_of(const SshdPeer& sshd);

// An OpenSSH ssh-agent on a socket in its own temporary folder, stopped by
// process id when dropped.
class SshAgentPeer {
 public:
  SshAgentPeer();
  ~SshAgentPeer();
  SshAgentPeer(const SshAgentPeer&) = delete;
  SshAgentPeer& operator=(const SshAgentPeer&) = delete;

  [[nodiscard]] bool started() const { return m_pid > 0; }
  [[nodiscard]] std::string socket_path() const { return (m_dir.path() / "agent.sock").string(); }
  // Loads a private key file (ssh-add); false with a test failure otherwise.
  bool add(const std::filesystem::path& private_key);

 private:
  TempDir m_dir;
  pid_t m_pid = -1;
};

// The sshd that the running suite's tests share: started by the suite's
// SetUpTestSuite and stopped by its TearDownTestSuite. Suites run one after
// another, so one slot serves every suite of a test program.
void start_suite_sshd(const SshdOptions& options = {});
void stop_suite_sshd();
// The suite's server, or null when none was started.
[[nodiscard]] SshdPeer* suite_sshd();
// True when the suite's server was started and came up.
[[nodiscard]] inline bool suite_sshd_started() { return suite_sshd() != nullptr && suite_sshd()->started(); }

// A fixture whose tests share one sshd, started before the suite's first test
// and stopped after its last; each test is skipped (failed in CI) when the
// server did not come up. A suite that needs other server options or more
// peers writes its own SetUpTestSuite and calls start_suite_sshd(options)
// there. A derived SetUp calls this one first and returns when
// IsSkipped() || HasFatalFailure().
template <class Base = ::testing::Test>
class SshdSuite : public Base {
 public:
  static void SetUpTestSuite() { start_suite_sshd(); }
  static void TearDownTestSuite() { stop_suite_sshd(); }

 protected:
  void SetUp() override {
    Base::SetUp();
    if (Base::IsSkipped() || Base::HasFatalFailure()) return;
    MOOR_REQUIRE(suite_sshd_started(), "sshd did not start");
  }
  // Valid from the suite's start to its end.
  [[nodiscard]] static SshdPeer& sshd() { return *suite_sshd(); }
};

}  // namespace moor::testing

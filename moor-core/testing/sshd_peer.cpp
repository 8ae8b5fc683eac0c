#include "moor-core/testing/sshd_peer.h"

#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

#include "moor-core/testing/free_port.h"
#include "moor-core/testing/run_process.h"

namespace moor::testing {

bool in_ci() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string(ci) == "true";
}

SshdPeer::SshdPeer() : m_dir("moor-sshd-") {
  const std::filesystem::path dir = m_dir.path();
  if (struct passwd* pw = getpwuid(getuid())) m_user = pw->pw_name;
  std::filesystem::create_directories(dir / "data");
  for (const char* key : {"host_key", "client_key"}) {
    ProcessOutput made = run_process({"/usr/bin/ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "moor-test",
                                      "-f", (dir / key).string()});
    if (made.exit_status != 0) {
      ADD_FAILURE() << "ssh-keygen: " << made.err;
      return;
    }
  }
  std::filesystem::copy_file(dir / "client_key.pub", dir / "authorized_keys");
  ProcessOutput fp = run_process({"/usr/bin/ssh-keygen", "-l", "-f", (dir / "host_key.pub").string()});
  // "256 SHA256:abc… moor-test (ED25519)"
  if (auto start = fp.out.find("SHA256:"); start != std::string::npos) {
    m_fingerprint = fp.out.substr(start, fp.out.find(' ', start) - start);
  }
  m_port = free_loopback_port();
  write_file(dir / "sshd_config",
             "ListenAddress 127.0.0.1\n"
             "Port " + std::to_string(m_port) + "\n"
             "HostKey " + (dir / "host_key").string() + "\n"
             "PidFile " + (dir / "sshd.pid").string() + "\n"
             "AuthorizedKeysFile " + (dir / "authorized_keys").string() + "\n"
             "StrictModes no\nUsePAM no\nPasswordAuthentication no\nKbdInteractiveAuthentication no\n"
             "PubkeyAuthentication yes\nPermitRootLogin yes\nAllowTcpForwarding yes\n"
             "Subsystem sftp internal-sftp\nLogLevel VERBOSE\n");
  mkdir("/run/sshd", 0755);  // privilege separation folder sshd insists on
  ProcessOutput check = run_process({"/usr/sbin/sshd", "-t", "-f", (dir / "sshd_config").string()});
  if (check.exit_status != 0) {
    ADD_FAILURE() << "sshd -t: " << check.err;
    return;
  }
  std::vector<std::string> args{"/usr/sbin/sshd", "-D", "-f", (dir / "sshd_config").string(), "-E",
                                (dir / "sshd.log").string()};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
    ADD_FAILURE() << "cannot start sshd";
    return;
  }
  if (!wait_for_port(m_port, 10000)) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    ADD_FAILURE() << "sshd did not listen on " << m_port << ": " << log();
    return;
  }
  m_pid = pid;
}

SshdPeer::~SshdPeer() {
  if (m_pid > 0) {
    kill(m_pid, SIGTERM);
    waitpid(m_pid, nullptr, 0);
  }
}

std::string SshdPeer::client_private_key() const { return read_file(m_dir / "client_key"); }

std::string SshdPeer::log() const { return read_file(m_dir / "sshd.log"); }

}  // namespace moor::testing

/*
 * Runs OpenSSH programs as child processes for tests: an sshd with its own keys and configuration
 * in a temporary folder, and an ssh-agent on a socket in another. The SshdPeer constructor makes
 * the keys, reads the fingerprint, writes the configuration and starts sshd, setting m_pid once
 * both the log and the port show it is up. One static slot holds the server a suite shares, filled
 * by start_suite_sshd and emptied by stop_suite_sshd. Two builders at the end turn a peer into
 * client settings.
 */
#include "moor-core/testing/sshd_peer.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "moor-core/testing/free_port.h"
#include "moor-core/testing/peer_process.h"
#include "moor-core/testing/run_process.h"

namespace moor::testing {

namespace {

// Empty until start_suite_sshd fills it. A server still in the slot is stopped when the program
// exits normally.
std::unique_ptr<SshdPeer>& suite_slot() {
  static std::unique_ptr<SshdPeer> peer;
  return peer;
}

pid_t spawn(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // sshd logs to its own file; its standard streams go to /dev/null so that a
  // server left behind by a crashed test never holds the test runner's pipes.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd : {0, 1, 2})
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns an error number and leaves pid unspecified when it fails, so failure
  // becomes -1 for the callers' pid <= 0 checks.
  return spawned == 0 ? pid : -1;
}

}  // namespace

SshdPeer::SshdPeer(const SshdOptions& options) : m_dir("moor-sshd-") {
  const std::filesystem::path dir = m_dir.path();
  if (struct passwd* pw = getpwuid(getuid())) m_user = pw->pw_name;
  if (options.password_user && getpwnam(password_user().c_str()) == nullptr) {
    // The account is made once by scripts/install-test-tools.sh; a test never
    // edits the system's account files.
    if (in_ci())
      ADD_FAILURE() << "the account " << password_user() << " is missing: run scripts/install-test-tools.sh";
    return;
  }
  std::filesystem::create_directories(dir / "data");
  for (const char* key : {"host_key", "client_key"}) {
    ProcessOutput made = run_process(
        {"/usr/bin/ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "moor-test", "-f", (dir / key).string()});
    if (made.exit_status != 0) {
      ADD_FAILURE() << "ssh-keygen: " << made.err;
      return;
    }
  }
  // The list starts with the one client key; make_client_key appends others to it later.
  std::filesystem::copy_file(dir / "client_key.pub", dir / "authorized_keys");
  ProcessOutput fp = run_process({"/usr/bin/ssh-keygen", "-l", "-f", (dir / "host_key.pub").string()});
  // "256 SHA256:abc… moor-test (ED25519)"
  if (auto start = fp.out.find("SHA256:"); start != std::string::npos) {
    // In "256 SHA256:abc moor-test (ED25519)" the match starts at 4 and the next space is at 14,
    // so substr(4, 10) gives "SHA256:abc". Without a match the fingerprint stays empty.
    m_fingerprint = fp.out.substr(start, fp.out.find(' ', start) - start);
  }
  mkdir("/run/sshd", 0755);  // privilege separation folder sshd insists on
  // The port is chosen before sshd binds it, so another server may take it
  // in between; then this sshd ends and the port answers for someone else.
  // The server counts as started once its own log says it listens, and one
  // that ended is started again on another port.
  for (int attempt = 0; attempt < 3 && m_pid <= 0; ++attempt) {
    m_port = free_loopback_port();
    // Written again on each attempt, because the port changes.
    write_file(dir / "sshd_config", options.extra_config +
                                        "ListenAddress 127.0.0.1\n"
                                        "Port " +
                                        std::to_string(m_port) +
                                        "\n"
                                        "HostKey " +
                                        (dir / "host_key").string() +
                                        "\n"
                                        "PidFile " +
                                        (dir / "sshd.pid").string() +
                                        "\n"
                                        "AuthorizedKeysFile " +
                                        (dir / "authorized_keys").string() +
                                        "\n"
                                        "StrictModes no\nUsePAM no\nKbdInteractiveAuthentication no\n" +
                                        std::string(options.password_user ? "PasswordAuthentication yes\n"
                                                                          : "PasswordAuthentication no\n") +
                                        "PubkeyAuthentication yes\nPermitRootLogin yes\nAllowTcpForwarding yes\n"
                                        "Subsystem sftp internal-sftp\nLogLevel VERBOSE\n");
    // The -t run checks the configuration and keys without serving, so a bad extra_config line
    // fails at once with sshd's own message and is not retried.
    ProcessOutput check = run_process({"/usr/sbin/sshd", "-t", "-f", (dir / "sshd_config").string()});
    if (check.exit_status != 0) {
      ADD_FAILURE() << "sshd -t: " << check.err;
      return;
    }
    // The log is kept across attempts, so the search starts at its present end and cannot match a
    // line from an earlier server.
    const std::uintmax_t log_start = log_end(dir / "sshd.log");
    // -D keeps sshd from detaching, so the spawned pid is the listener itself and can be stopped
    // by it.
    std::vector<std::string> args{"/usr/sbin/sshd",           "-D", "-f", (dir / "sshd_config").string(), "-E",
                                  (dir / "sshd.log").string()};
    const pid_t pid = spawn(std::move(args));
    if (pid <= 0) {
      ADD_FAILURE() << "cannot start sshd";
      return;
    }
    const std::string listening = "Server listening on 127.0.0.1 port " + std::to_string(m_port) + ".";
    const PeerStart start = wait_for_log_line(pid, dir / "sshd.log", log_start, listening);
    if (start == PeerStart::Ready && wait_for_port(m_port, 10000)) {
      m_pid = pid;
    } else if (start != PeerStart::Ended) {
      // Reached when the log line did not come, or when it came but the port did not answer. The
      // child is still ours to stop before the next attempt picks a new port.
      stop_peer(pid, SIGKILL);
    }
  }
  if (m_pid <= 0) ADD_FAILURE() << "sshd did not listen on " << m_port << ": " << log();
}

SshdPeer::~SshdPeer() { stop_peer(m_pid); }

// The pair is written beside the server's own keys, so name must not match a file already there,
// such as client_key.
std::filesystem::path SshdPeer::make_client_key(const std::string& name, bool authorize,
                                                const std::string& passphrase) {
  const std::filesystem::path key = m_dir.path() / name;
  ProcessOutput made =
      run_process({"/usr/bin/ssh-keygen", "-q", "-t", "ed25519", "-N", passphrase, "-C", name, "-f", key.string()});
  if (made.exit_status != 0) ADD_FAILURE() << "ssh-keygen: " << made.err;
  if (authorize) {
    // sshd reads this file at each sign-in, so the new key counts without a restart. Each .pub
    // file ends with a newline, which keeps one key per line.
    write_file(m_dir.path() / "authorized_keys",
               read_file(m_dir.path() / "authorized_keys") + read_file(key.string() + ".pub"));
  }
  return key;
}

SshAgentPeer::SshAgentPeer() : m_dir("moor-agent-") {
  const pid_t pid = spawn({"/usr/bin/ssh-agent", "-D", "-a", socket_path()});
  if (pid <= 0) {
    ADD_FAILURE() << "cannot start ssh-agent";
    return;
  }
  // Set before the wait, so the destructor stops the agent even when no socket appears.
  m_pid = pid;
  // Checks every 10 ms, 200 times at most, so about 2 seconds.
  for (int i = 0; i < 200 && !std::filesystem::exists(socket_path()); ++i) usleep(10000);
  if (!std::filesystem::exists(socket_path())) ADD_FAILURE() << "ssh-agent made no socket";
}

SshAgentPeer::~SshAgentPeer() {
  if (m_pid > 0) {
    kill(m_pid, SIGTERM);
    waitpid(m_pid, nullptr, 0);
  }
}

bool SshAgentPeer::add(const std::filesystem::path& private_key) {
  // The override applies to this ssh-add alone, so the key goes to this agent and not to one named
  // in the test's own environment.
  ProcessOutput added =
      run_process({"/usr/bin/ssh-add", "-q", private_key.string()}, {}, {{"SSH_AUTH_SOCK", socket_path()}});
  if (added.exit_status != 0) ADD_FAILURE() << "ssh-add: " << added.err;
  return added.exit_status == 0;
}

// The new server is started before the assignment drops an old one, so both run for a moment if
// the slot was full.
void start_suite_sshd(const SshdOptions& options) { suite_slot() = std::make_unique<SshdPeer>(options); }

void stop_suite_sshd() { suite_slot().reset(); }

SshdPeer* suite_sshd() { return suite_slot().get(); }

std::string SshdPeer::client_private_key() const { return read_file(m_dir / "client_key"); }

std::string SshdPeer::log() const { return read_file(m_dir / "sshd.log"); }

SourceConfig sftp_source_of(const SshdPeer& sshd, std::string root) {
  SourceConfig c;
  c.kind = SourceKind::Sftp;
  c.root = std::move(root);
  c.host = "127.0.0.1";
  c.port = sshd.port();
  c.username = sshd.user();
  c.host_key = sshd.host_key_fingerprint();
  // The client gets the path of the private key, not its content.
  c.auth = SshAuth{SshAuthMethod::Key, sshd.client_key_path().string()};
  return c;
}

SshConfig ssh_config_of(const SshdPeer& sshd) {
  // Built from the SFTP settings so that both agree on host, port, user and key; the root is not
  // used here.
  const SourceConfig s = sftp_source_of(sshd, {});
  return SshConfig{s.host, s.port, s.username, s.host_key, s.auth};
}

}  // namespace moor::testing

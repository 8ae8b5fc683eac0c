/*
 * Runs FTP servers as child processes for tests. Each constructor prepares a temporary folder with
 * the files its server needs, picks a free loopback port and hands both to spawn_peer(), keeping
 * the process id for the destructor. If the TLS files cannot be made, the constructor returns
 * early and m_pid stays -1, which started() reports as false. The log and command readers load
 * their file afresh on each call.
 */
#include "moor-core/testing/ftp_peer.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "moor-core/testing/free_port.h"
#include "moor-core/testing/peer_process.h"
#include "moor-core/testing/run_process.h"

namespace moor::testing {
bool make_test_tls_files(const std::filesystem::path& dir) {
  const std::string d = dir.string() + "/";
  write_file(dir / "server.ext", "subjectAltName=DNS:localhost,IP:127.0.0.1\n");
  // The steps build on each other and && stops at the first failure: a self-signed CA, then a
  // server key with its signing request, then the certificate signed by that CA. The extension
  // file is passed at signing, which is where the subject alternative names enter the certificate.
  // -nodes leaves the keys without a passphrase, so a server can start unattended.
  return run_ok({"/usr/bin/openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", d + "ca.key", "-out",
                 d + "ca.pem", "-days", "2", "-subj", "/CN=Quillmoor Test CA"}) &&
         run_ok({"/usr/bin/openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", d + "server.key", "-out",
                 d + "server.csr", "-subj", "/CN=localhost"}) &&
         run_ok({"/usr/bin/openssl", "x509", "-req", "-in", d + "server.csr", "-CA", d + "ca.pem", "-CAkey",
                 d + "ca.key", "-CAcreateserial", "-out", d + "server.pem", "-days", "2", "-extfile",
                 d + "server.ext"});
}

VsftpdPeer::VsftpdPeer() : m_dir("moor-vsftpd-") {
  const std::filesystem::path dir = m_dir.path();
  std::filesystem::create_directories(dir / "root");
  // vsftpd refuses an anonymous root that its user could write to.
  chmod((dir / "root").c_str(), 0555);
  if (!make_test_tls_files(dir)) return;
  m_port = free_loopback_port();
  // Start of a passive range of 21 ports: 40000 would give 40000 to 40020.
  const std::uint16_t pasv = free_loopback_port();
  // The configuration names the inner folder as secure_chroot_dir. The results are ignored, as the
  // folders may exist from an earlier run.
  mkdir("/var/run/vsftpd", 0755);
  mkdir("/var/run/vsftpd/empty", 0755);
  write_file(dir / "vsftpd.conf",
             "listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\nlisten_port=" + std::to_string(m_port) +
                 "\nbackground=NO\n"
                 "anonymous_enable=YES\nanon_root=" +
                 (dir / "root").string() +
                 "\nno_anon_password=YES\nallow_anon_ssl=YES\nlocal_enable=NO\nwrite_enable=NO\n"
                 "ssl_enable=YES\nforce_anon_logins_ssl=YES\nforce_anon_data_ssl=YES\n"
                 "rsa_cert_file=" +
                 (dir / "server.pem").string() + "\nrsa_private_key_file=" + (dir / "server.key").string() +
                 "\npasv_enable=YES\npasv_address=127.0.0.1\npasv_min_port=" + std::to_string(pasv) +
                 "\npasv_max_port=" + std::to_string(pasv + 20) +
                 "\nseccomp_sandbox=NO\nsecure_chroot_dir=/var/run/vsftpd/empty\n"
                 "xferlog_enable=NO\n");
  // background=NO keeps vsftpd in the foreground, so the spawned process stays the server that
  // m_pid names.
  m_pid = spawn_peer({"/usr/sbin/vsftpd", (dir / "vsftpd.conf").string()}, dir / "vsftpd.log", m_port);
}

// The destructor body runs before the members are destroyed, so the server is stopped while m_dir
// still exists.
VsftpdPeer::~VsftpdPeer() { stop_peer(m_pid); }

std::string VsftpdPeer::log() const { return read_file(m_dir / "vsftpd.log"); }

PyftpdlibPeer::PyftpdlibPeer(bool tls, std::vector<std::string> extra) : m_dir("moor-pyftpd-") {
  const std::filesystem::path dir = m_dir.path();
  std::filesystem::create_directories(dir / "root");
  m_port = free_loopback_port();
  std::vector<std::string> args{"/usr/bin/python3", (source_dir() / "testing/peers/ftp_server.py").string(),
                                "--port",           std::to_string(m_port),
                                "--root",           (dir / "root").string()};
  if (tls) {
    if (!make_test_tls_files(dir)) return;
    args.insert(args.end(), {"--cert", (dir / "server.pem").string(), "--key", (dir / "server.key").string()});
  }
  // The caller's options come last, after the fixed ones and the TLS pair.
  args.insert(args.end(), extra.begin(), extra.end());
  m_pid = spawn_peer(std::move(args), dir / "server.log", m_port);
}

PyftpdlibPeer::~PyftpdlibPeer() { stop_peer(m_pid); }

std::string PyftpdlibPeer::log() const { return read_file(m_dir / "server.log"); }

ScriptedFtpPeer::ScriptedFtpPeer(const std::string& scenario_json) : m_dir("moor-ftp-script-") {
  const std::filesystem::path dir = m_dir.path();
  // Written before the spawn, since the script gets this path on its command line.
  write_file(dir / "scenario.json", scenario_json);
  m_port = free_loopback_port();
  m_pid = spawn_peer({"/usr/bin/python3", (source_dir() / "testing/peers/ftp_scripted.py").string(), "--port",
                      std::to_string(m_port), "--scenario", (dir / "scenario.json").string(), "--commands",
                      (dir / "commands.log").string()},
                     dir / "server.log", m_port);
}

ScriptedFtpPeer::~ScriptedFtpPeer() { stop_peer(m_pid); }

std::string ScriptedFtpPeer::commands() const { return read_file(m_dir / "commands.log"); }

}  // namespace moor::testing

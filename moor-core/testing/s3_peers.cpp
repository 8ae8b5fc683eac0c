/*
 * Runs two kinds of S3 server as child processes, reached over TLS on a loopback port with a
 * certificate made for that one peer. Both constructors make the certificate, pick a port, spawn
 * the server and wait for the port before they set m_pid, which started() reads and the destructor
 * stops. An early return leaves m_pid at -1, so nothing is killed later. The scripted server is
 * steered by HTTPS requests through libcurl, while s3rver is filled by running a Python script.
 */
#include "moor-core/testing/s3_peers.h"

#include <curl/curl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include <gtest/gtest.h>

#include "moor-core/testing/free_port.h"
#include "moor-core/testing/require.h"
#include "moor-core/testing/run_process.h"

namespace moor::testing {
namespace {

// args is a copy because posix_spawn takes mutable char pointers; both pointer arrays point into
// strings that live here until the call returns.
pid_t spawn(std::vector<std::string> args, const std::vector<std::string>& extra_env = {}) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_strings;
  for (char** e = environ; *e != nullptr; ++e) env_strings.emplace_back(*e);
  for (const std::string& e : extra_env) env_strings.push_back(e);
  std::vector<char*> envp;
  // The pointers are taken after the last push_back, since a growing vector moves its strings and
  // would leave earlier pointers dangling.
  for (std::string& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
  return pid;
}

void stop(pid_t pid) {
  // kill with 0 or -1 would signal a whole set of processes, so the -1 of an unstarted peer must
  // stop here.
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  // Waiting reaps the child, and it has ended before the peer's m_dir is removed.
  waitpid(pid, nullptr, 0);
}

std::size_t append_body(char* data, std::size_t size, std::size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  // libcurl takes any other count as a write error and ends the transfer.
  return size * count;
}

// One plain request to a peer's control path.
std::string control_request(const std::string& url, const std::filesystem::path& ca, const std::string* post) {
  std::string body;
  CURL* easy = curl_easy_init();
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  // The peer's certificate is self-signed, so it serves as its own authority and verification can
  // stay on.
  curl_easy_setopt(easy, CURLOPT_CAINFO, ca.c_str());
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &append_body);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  if (post != nullptr) {
    // libcurl keeps this pointer without copying the bytes, so *post must outlive the transfer.
    // Setting it also makes the request a POST; with a null post it stays a GET.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, post->c_str());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, static_cast<long>(post->size()));
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  }
  const CURLcode code = curl_easy_perform(easy);
  long status = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(easy);
  // The handle refers to the list without owning it, so the list is freed after the handle.
  curl_slist_free_all(headers);
  EXPECT_EQ(code, CURLE_OK) << url;
  EXPECT_EQ(status, 200) << url;
  return body;
}

}  // namespace

bool make_loopback_certificate(const std::filesystem::path& folder, LoopbackCertificate& out) {
  out.cert = folder / "cert.pem";
  out.key = folder / "key.pem";
  ProcessOutput made =
      run_process({"/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                   "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                   "-keyout", out.key.string(), "-out", out.cert.string()});
  if (made.exit_status != 0) ADD_FAILURE() << "openssl req: " << made.err;
  return made.exit_status == 0;
}

std::filesystem::path test_tools_dir() {
  // An empty variable counts as unset. With HOME=/home/t the fallback is
  // /home/t/.cache/quillmoor-tools.
  if (const char* dir = std::getenv("QUILLMOOR_TOOLS"); dir != nullptr && *dir != '\0') return dir;
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home != nullptr ? home : "/root") / ".cache" / "quillmoor-tools";
}

FakeS3Peer::FakeS3Peer() : m_dir("moor-fake-s3-") {
  if (!make_loopback_certificate(m_dir.path(), m_cert)) return;
  m_port = free_loopback_port();
  const pid_t pid = spawn({"/usr/bin/python3", (source_dir() / "testing/peers/fake_s3.py").string(), "--port",
                           std::to_string(m_port), "--cert", m_cert.cert.string(), "--key", m_cert.key.string()});
  if (pid <= 0) {
    ADD_FAILURE() << "cannot start fake_s3.py";
    return;
  }
  if (!wait_for_port(m_port, 15000)) {
    // m_pid is not set yet, so the destructor would not stop this child.
    stop(pid);
    ADD_FAILURE() << "fake_s3.py did not listen on " << m_port;
    return;
  }
  m_pid = pid;
}

FakeS3Peer::~FakeS3Peer() { stop(m_pid); }

void FakeS3Peer::set_scenario(const std::string& json) {
  (void)control_request(endpoint() + "/__scenario", m_cert.cert, &json);
}

std::string FakeS3Peer::requests() { return control_request(endpoint() + "/__requests", m_cert.cert, nullptr); }

S3rverPeer::S3rverPeer(const std::string& bucket) : m_dir("moor-s3rver-"), m_bucket(bucket) {
  const std::filesystem::path program = test_tools_dir() / "s3rver/node_modules/.bin/s3rver";
  if (!std::filesystem::exists(program)) {
    if (in_ci()) ADD_FAILURE() << "s3rver is missing; run scripts/install-test-tools.sh";
    return;
  }
  if (!make_loopback_certificate(m_dir.path(), m_cert)) return;
  std::filesystem::create_directories(m_dir.path() / "data");
  m_port = free_loopback_port();
  const pid_t pid = spawn({"/usr/bin/node", program.string(), "-d", (m_dir.path() / "data").string(), "-a",
                           "127.0.0.1", "-p", std::to_string(m_port), "--silent", "--key", m_cert.key.string(),
                           "--cert", m_cert.cert.string(), "--no-vhost-buckets"},
                          {"NODE_OPTIONS=--openssl-legacy-provider"});
  if (pid <= 0) {
    ADD_FAILURE() << "cannot start s3rver";
    return;
  }
  if (!wait_for_port(m_port, 20000)) {
    stop(pid);
    ADD_FAILURE() << "s3rver did not listen on " << m_port;
    return;
  }
  // Set before the bucket is made, so the destructor stops s3rver even if that step fails;
  // started() is then true with a test failure recorded.
  m_pid = pid;
  ProcessOutput made = run_process({"/usr/bin/python3", (source_dir() / "testing/peers/s3_put.py").string(),
                                    endpoint(), m_cert.cert.string(), "S3RVER", "S3RVER", m_bucket});
  if (made.exit_status != 0) ADD_FAILURE() << "creating the bucket: " << made.err;
}

S3rverPeer::~S3rverPeer() { stop(m_pid); }

bool S3rverPeer::put_object(const std::string& key, const std::string& body, const std::string& content_type) {
  // The body goes through a file, as a program argument cannot hold NUL bytes. Each call
  // overwrites the same file, so calls on one peer must not overlap.
  const std::filesystem::path file = m_dir.path() / "upload";
  write_file(file, body);
  ProcessOutput made =
      run_process({"/usr/bin/python3", (source_dir() / "testing/peers/s3_put.py").string(), endpoint(),
                   m_cert.cert.string(), "S3RVER", "S3RVER", m_bucket, key, file.string(), content_type});
  if (made.exit_status != 0) ADD_FAILURE() << "putting " << key << ": " << made.err;
  return made.exit_status == 0;
}

}  // namespace moor::testing

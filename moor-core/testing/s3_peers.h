#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "moor-core/testing/temp_dir.h"

namespace moor::testing {

// A self-signed certificate for 127.0.0.1 (ECDSA P-256), which the S3 tests
// give their client as its extra trusted authority.
struct LoopbackCertificate {
  std::filesystem::path cert;
  std::filesystem::path key;
};
[[nodiscard]] bool make_loopback_certificate(const std::filesystem::path& folder, LoopbackCertificate& out);

// The project's scripted S3 server (testing/peers/fake_s3.py) on 127.0.0.1
// over TLS: it checks every SigV4 signature with botocore and serves the
// scenario the test posts (objects, versions, delete markers, faults).
// Stopped by process id when dropped. In CI a server that does not come up
// fails the test; elsewhere started() tells the test to skip.
class FakeS3Peer {
 public:
  FakeS3Peer();
  ~FakeS3Peer();
  FakeS3Peer(const FakeS3Peer&) = delete;
  FakeS3Peer& operator=(const FakeS3Peer&) = delete;

  [[nodiscard]] bool started() const { return m_pid > 0; }
  [[nodiscard]] std::string endpoint() const { return "https://127.0.0.1:" + std::to_string(m_port); }
  [[nodiscard]] const std::filesystem::path& ca_file() const { return m_cert.cert; }
  // Replaces the scenario (JSON, see fake_s3.py) and forgets the requests seen.
  void set_scenario(const std::string& json);
  // The requests seen since the scenario was set, as the server's JSON list.
  [[nodiscard]] std::string requests();

 private:
  TempDir m_dir;
  LoopbackCertificate m_cert;
  pid_t m_pid = -1;
  std::uint16_t m_port = 0;
};

// s3rver 3.7.1 (installed by scripts/install-test-tools.sh) on 127.0.0.1
// over TLS, with its default key pair S3RVER / S3RVER and one bucket filled
// by put_object before the test runs.
class S3rverPeer {
 public:
  explicit S3rverPeer(const std::string& bucket);
  ~S3rverPeer();
  S3rverPeer(const S3rverPeer&) = delete;
  S3rverPeer& operator=(const S3rverPeer&) = delete;

  [[nodiscard]] bool started() const { return m_pid > 0; }
  [[nodiscard]] std::string endpoint() const { return "https://127.0.0.1:" + std::to_string(m_port); }
  [[nodiscard]] const std::filesystem::path& ca_file() const { return m_cert.cert; }
  // Stores an object (a signed PUT through botocore); false on failure.
  bool put_object(const std::string& key, const std::string& body, const std::string& content_type = "");

 private:
  TempDir m_dir;
  LoopbackCertificate m_cert;
  std::string m_bucket;
  pid_t m_pid = -1;
  std::uint16_t m_port = 0;
};

// The folder where scripts/install-test-tools.sh puts its tools.
[[nodiscard]] std::filesystem::path test_tools_dir();

}  // namespace moor::testing

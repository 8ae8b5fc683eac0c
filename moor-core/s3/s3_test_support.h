/*
 * Gives tests the pieces for running the S3 client: a source configuration, short client waits, a
 * byte source over a string and a hashed file list of a folder. The helpers share no state, so a
 * test can combine them freely.
 */
#pragma once

// Helpers shared by the S3 module's tests (header only; tests include it).

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "moor-core/crypto/sha256.h"
#include "moor-core/records/archive_summaries.h"
#include "moor-core/records/profile.h"
#include "moor-core/s3/s3_client.h"
#include "moor-core/snapshot/byte_stream.h"
#include "moor-core/testing/require.h"
#include "moor-core/testing/s3_peers.h"
#include "moor-core/testing/temp_dir.h"

namespace moor::s3::test {

inline constexpr std::string_view kAccessKey = "AKIDTEST";
inline constexpr std::string_view kSecret = "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY";

// The bucket travels in host and the prefix in root. Only the access key is put in the
// configuration; a test has to supply kSecret separately.
inline SourceConfig s3_source(const std::string& endpoint, std::string bucket = "bucket-one", std::string prefix = "",
                              bool versions = false) {
  SourceConfig c;
  c.kind = SourceKind::S3;
  c.host = std::move(bucket);
  c.root = std::move(prefix);
  c.username = std::string(kAccessKey);
  c.s3.region = "us-east-1";
  c.s3.endpoint = endpoint;
  c.s3.include_versions = versions;
  return c;
}

// Short waits so that retries and stalls do not slow the tests.
inline S3ClientTuning quick_tuning(const std::filesystem::path& ca) {
  S3ClientTuning t;
  t.ca_file = ca;
  t.first_backoff = std::chrono::milliseconds(10);
  t.max_backoff = std::chrono::milliseconds(20);
  t.attempt_timeout = std::chrono::milliseconds(5000);
  t.operation_timeout = std::chrono::milliseconds(15000);
  return t;
}

// A snapshot byte source over memory.
class StringSource final : public snapshot::ByteSource {
 public:
  explicit StringSource(std::string data) : m_data(std::move(data)) {}
  Result<std::size_t> read(std::span<std::byte> buffer) override {
    // m_pos never passes the end, so the subtraction cannot wrap. Ten bytes read through a
    // four-byte buffer come back as 4, 4, 2 and then 0.
    const std::size_t n = std::min(buffer.size(), m_data.size() - m_pos);
    std::memcpy(buffer.data(), m_data.data() + m_pos, n);
    m_pos += n;
    return n;
  }

 private:
  std::string m_data;
  std::size_t m_pos = 0;
};

// The manifest's file list of a staging folder: every regular file, by path.
inline std::vector<FileRecord> file_records(const std::filesystem::path& folder) {
  std::vector<FileRecord> out;
  // The walk's order is unspecified, so tests must not rely on the order of the records.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    FileRecord r;
    // Paths are relative to the folder and use forward slashes, whatever the platform's separator.
    r.path = std::filesystem::relative(entry.path(), folder).generic_string();
    const std::string content = testing::read_file(entry.path());
    r.size = content.size();
    r.sha256 = crypto::sha256_hex(content);
    out.push_back(std::move(r));
  }
  return out;
}

}  // namespace moor::s3::test

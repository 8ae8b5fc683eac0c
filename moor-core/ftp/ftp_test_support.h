#pragma once

// Shared pieces of the FTP tests: the settings of a test peer, whether the
// peer runs, and an archive assembly of an FTP source into a temporary
// archive folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "moor-core/base/process_setup.h"
#include "moor-core/base/secret_buffer.h"
#include "moor-core/ftp/ftp_snapshot_source.h"
#include "moor-core/records/profile.h"
#include "moor-core/snapshot/archive_assembly.h"
#include "moor-core/source/archive_check_table.h"
#include "moor-core/testing/require.h"
#include "moor-core/testing/temp_dir.h"

namespace moor::ftp::test {

inline SourceConfig ftp_settings(SourceKind kind, std::uint16_t port, std::string user = "tester",
                                 std::string ca_file = {}) {
  SourceConfig settings;
  settings.kind = kind;
  settings.host = "localhost";
  settings.port = port;
  settings.username = std::move(user);
  settings.root = "/";
  settings.ftp.ca_certificate = std::move(ca_file);
  settings.ftp.allow_insecure = settings.kind == SourceKind::Ftp;
  settings.parallel_downloads = 3;
  return settings;
}

// Whether the test's FTP peer runs, for MOOR_REQUIRE. Ignores SIGPIPE first,
// as the program does at its start: a peer that drops a connection must give
// the client EPIPE, not end the test process.
template <class Peer>
bool ftp_peer_ready(const Peer& peer) {
  moor::setup_process();
  return peer.started();
}

// Assembles the source's archive (retried as a whole like the snapshot step).
inline Result<snapshot::StagedArchive> assemble_ftp(FtpSnapshotSource& source, const std::filesystem::path& archives,
                                                    const RetryPolicy& policy = RetryPolicy()) {
  snapshot::SnapshotProgress progress;
  return snapshot::assemble_with_retry_rule(
      source,
      [&] {
        return snapshot::assemble_snapshot_archive(source, "profile-ftp", source.connection().settings.kind, archives,
                                                   "9d1c0f3e-2a4b-4c6d-8e0f-1a2b3c4d5e6f", false, progress,
                                                   source::archive_check_table());
      },
      policy);
}

}  // namespace moor::ftp::test

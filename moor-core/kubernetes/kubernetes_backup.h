#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "moor-core/base/byte_stream.h"
#include "moor-core/base/result.h"
#include "moor-core/crypto/age_x25519.h"
#include "moor-core/kubernetes/cluster_walk.h"
#include "moor-core/records/profile.h"
#include "moor-core/scratch/scratch_dir.h"
#include "moor-core/snapshot/archive_reader.h"

namespace moor::kubernetes {

// The project's previous Kubernetes archive, as the dispatch names it, and
// the checks its read applies (the caller's table; it outlives the backup).
struct PreviousArchive {
  std::filesystem::path path;
  std::string snapshot_id;
  std::string profile_id;
  const snapshot::ArchiveCheckTable& checks;
};

// Test seams; the program leaves them at their defaults.
struct BackupOptions {
  WalkLimits limits;
  int index_work_factor = 18;  // tests lower it: scrypt at 18 costs most of a second
  KubectlTiming timing;
  storage::FreeSpaceProbe probe;
  // Where the staging folder is made (the job's folder); empty: the system
  // temporary folder.
  std::filesystem::path work_dir;
};

// The source step of a "kubernetes" project: checks the settings, creates
// the staging folder ("kubernetes" + 6 random characters in the options'
// work folder) with its "kubernetes-objects", reads the previous archive's
// index when one is given (any failure there but a bad key is dropped and
// the backup runs as a first backup: new identity, nothing reused), walks
// the cluster into one age file per object (X25519, the previous archive's
// key when its index opened, so unchanged objects are copied as they are),
// then checks the password and writes "00-kubernetes-config.age" (scrypt,
// work factor 18) around the index. Returns the staging folder, which the
// caller packs and then drops (removing it). Failures, each ending the
// backup with the staging folder removed: the settings and password texts,
// the folder errors, "Invalid Kubernetes archive key", the walk's errors,
// the index file's write errors, the cancellation error. The identity and
// the plain index are wiped. Job thread only; blocks for the whole walk.
[[nodiscard]] Result<ScratchDir> backup_kubernetes_config(const SourceConfig& source, std::string_view password,
                                                          const std::optional<PreviousArchive>& previous,
                                                          const WalkProgress& progress,
                                                          const BackupOptions& options = {});

// The X25519 identity of a previous index's `identity` text, or "Invalid
// Kubernetes archive key".
[[nodiscard]] Result<crypto::X25519Identity> parse_archive_identity(std::string_view text);

// A reader of the previous archive's entry `path` (relative to "files/"), or
// "Kubernetes archive entry is missing"; else open_archive_member_reader's
// errors. The reader owns its file.
[[nodiscard]] Result<std::unique_ptr<ByteSource>> open_previous_entry(const snapshot::ArchiveContents& previous,
                                                                      std::string_view path);

}  // namespace moor::kubernetes

#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "moor-core/records/profile.h"
#include "moor-core/records/snapshot.h"

// Short texts that the project list, the project page and the dialogs share.
// Each is built in the calling thread's interface language; none fails.
namespace quillmoor {

// "HTTP / HTTPS", "SSH / SFTP", ... by the connection's kind; "Connection"
// for a kind the window does not know.
[[nodiscard]] std::string connection_kind_label(const moor::Profile& project);
// The same for a connection kind.
[[nodiscard]] std::string connection_kind_label(moor::SourceKind kind);

// "{size} · file count {n}", then " · partial backup" for a partial crawl,
// " · skipped {n}" when files were skipped and " · database {name}" with a
// dump, in that order.
[[nodiscard]] std::string archive_summary_text(const moor::Snapshot& archive);

}  // namespace quillmoor

#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

#include "moor-core/base/result.h"
#include "moor-core/snapshot/byte_stream.h"
#include "moor-core/snapshot/source_listing.h"

namespace moor::snapshot {

struct LocalListingOptions {
  Checkpoint checkpoint;                        // before every entry; empty: the thread's token
  std::function<void(std::uint64_t)> progress;  // files found so far, after every file
};

// Lists a local folder recursively (the root itself is no entry; symbolic
// links are never followed; at most one folder is open at a time). Each entry,
// in walk order: the checkpoint; a walk error (unreadable folder, vanished
// entry) ends the listing with the system error; an entry deeper than 64
// fails with "Directory nesting limit exceeded"; its path must be UTF-8
// ("Non-UTF-8 filenames are unsupported in MVP") and pass
// check_remote_entry_path; a symbolic link, FIFO, socket or device is
// reported with report_scan_skip (reason "Symbolic link" / "Special file" in
// the thread's language) and its path added to `excluded`; a folder is walked;
// anything else is a file (a modification time before 1970 is an error);
// after every entry, files plus excluded over 100000 fail with "File count
// limit exceeded". Then finish_source_listing. Runs on the calling thread.
Result<SourceListing> list_local_folder(const std::filesystem::path& root, const LocalListingOptions& options);

// list_local_folder without progress (skipped entries are still reported).
Result<SourceListing> list_folder_files(const std::filesystem::path& root, const Checkpoint& checkpoint = {});

}  // namespace moor::snapshot

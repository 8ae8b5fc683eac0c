#pragma once

// The checkpoint file "crawl.json" of a crawl workspace: the crawl state from
// which an interrupted crawl continues. The crawl engine decides when to save.
//
// Threads: the workspace's thread, under its lock file.

#include <optional>

#include "moor-core/base/result.h"
#include "moor-core/records/crawl_checkpoint.h"
#include "moor-core/web/persistence/crawl_workspace.h"

namespace moor::web {

// The saved checkpoint; nothing when there is no "crawl.json" or when it does
// not decode (it is then removed, and a failure to remove it is the error).
// Other read failures are returned. No size limit.
[[nodiscard]] Result<std::optional<crawl::Checkpoint>> load_checkpoint(const CrawlWorkspace& workspace);

// Replaces "crawl.json" atomically (a crash leaves the old or the new one).
// Failure: the writer's error (the file stays as it was) or the file error.
[[nodiscard]] Result<void> save_checkpoint(const CrawlWorkspace& workspace, const crawl::Checkpoint& checkpoint);

}  // namespace moor::web

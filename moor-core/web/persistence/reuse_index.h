#pragma once

// The project's previous HTTP archive, opened for the reuse of unchanged
// resources: which previous resource may answer a conditional request, by
// request key, and how a reused body is copied out of the archive. The
// reuse step that reads the previous archive fills it once, before the
// crawl starts; the fetch only reads it.
//
// Threads: the crawl's job thread only.

#include <filesystem>
#include <functional>
#include <unordered_map>

#include "moor-core/base/result.h"
#include "moor-core/records/crawl_report.h"
#include "moor-core/records/crawl_request.h"

namespace moor::web {

struct ReuseIndex {
  // Copies the archive's body of `resource` into `part`, a file that must
  // not exist yet, flushes it and checks its size and SHA-256 against the
  // resource ("HTTP archive resource changed"); Cancelled between pieces.
  // On failure what was written stays: the caller removes it.
  using BodyCopier = std::function<Result<void>(const crawl::Resource& resource, const std::filesystem::path& part)>;

  // The previous report's reusable resources, keyed by their final URL and
  // request headers.
  std::unordered_map<crawl::SavedRequestKey, crawl::Resource> resources;
  BodyCopier copy_body;
};

}  // namespace moor::web

#pragma once

// The crawl state from which an interrupted crawl resumes: the whole of
// "crawl.json" in the crawl workspace, written compact through a staging
// file. A "crawl.json" that does not decode is deleted by the crawl, which
// then starts afresh; these errors never reach the user.
//
// Threads: a plain value; stateless codecs, any thread.

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_set>

#include "moor-core/base/result.h"
#include "moor-core/json/record.h"
#include "moor-core/records/crawl_report.h"
#include "moor-core/records/crawl_request.h"

namespace moor::crawl {

using SeenRequests = std::unordered_set<SavedRequestKey>;

// The `seen` set: read element by element in array order (a key equal to an
// earlier one collapses into it); written in the object form, sorted by
// request_key_less so that equal sets give equal bytes. Readers never depend
// on that order.
struct SeenRequestsCodec {
  bool read(json::Reader& r, SeenRequests& seen) const;
  void write(json::Writer& w, const SeenRequests& seen) const;
};

struct Checkpoint {
  Report report;
  std::deque<CrawlJob> queue;  // front: the next entry to take
  SeenRequests seen;           // every key ever added to the queue
  std::uint64_t attempted = 0;
  bool finished = false;  // written after the crawl loop ended

  friend bool operator==(const Checkpoint&, const Checkpoint&) = default;

  static constexpr auto json_record() {
    using namespace json;  // NOLINT
    using C = Checkpoint;
    return record<C>("Checkpoint", field("report", &C::report),
                     field("queue", &C::queue, list(default_codec<CrawlJob>())),
                     field("seen", &C::seen, SeenRequestsCodec{}), field("attempted", &C::attempted, usize),
                     field("finished", &C::finished));
  }
};

// The whole of "crawl.json"; a JsonError (kind Json) on failure.
Result<Checkpoint> decode_crawl_checkpoint(std::string_view document);
// The compact form. Fails only for a text that is not UTF-8 (kind Json).
Result<std::string> encode_crawl_checkpoint(const Checkpoint& checkpoint);

}  // namespace moor::crawl

/*
 * Reads and writes a whole checkpoint through the codec its record declares, and supplies the one
 * codec written by hand, for the seen set.
 */
#include "moor-core/records/crawl_checkpoint.h"

#include <algorithm>
#include <vector>

#include "moor-core/json/record_registry.h"

namespace moor::crawl {

bool SeenRequestsCodec::read(json::Reader& r, SeenRequests& seen) const {
  return json::list(json::default_codec<SavedRequestKey>()).read(r, seen);
}

void SeenRequestsCodec::write(json::Writer& w, const SeenRequests& seen) const {
  // Sorting pointers leaves the const set alone and copies no key. They stay valid because nothing
  // is inserted or erased before the array ends, and the set holds no equal keys, so the order has
  // no ties.
  std::vector<const SavedRequestKey*> sorted;
  sorted.reserve(seen.size());
  for (const auto& key : seen) sorted.push_back(&key);
  std::sort(sorted.begin(), sorted.end(), [](const auto* a, const auto* b) { return request_key_less(*a, *b); });
  constexpr auto key_codec = json::default_codec<SavedRequestKey>();
  w.begin_array();
  for (const auto* key : sorted) {
    w.element();
    key_codec.write(w, *key);
  }
  w.end_array();
}

Result<Checkpoint> decode_crawl_checkpoint(std::string_view document) { return json::decode<Checkpoint>(document); }

Result<std::string> encode_crawl_checkpoint(const Checkpoint& checkpoint) { return json::encode(checkpoint); }

MOOR_JSON_REGISTER_RECORD(Checkpoint, "Checkpoint");

}  // namespace moor::crawl

// Fuzzes the readers of the crawl and S3 index records, whose codecs go
// beyond the plain record rules (the untagged request key, the sorted seen
// set, the flattened object part of an index entry): any bytes must give a
// record or a JsonError, and what reads must write and read back to the same
// bytes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "moor-core/records/crawl_checkpoint.h"
#include "moor-core/records/crawl_store.h"
#include "moor-core/records/s3_index.h"

namespace {

template <class T>
void check_round_trip(std::string_view bytes) {
  auto value = moor::json::decode<T>(bytes);
  if (!value) {
    if (value.error().text().empty()) std::abort();
    return;
  }
  // Every text that reads is UTF-8, so whatever reads can be written.
  auto written = moor::json::encode(*value);
  if (!written) std::abort();
  auto again = moor::json::decode<T>(*written);
  if (!again) std::abort();
  auto rewritten = moor::json::encode(*again);
  if (!rewritten || *rewritten != *written) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  check_round_trip<moor::crawl::Checkpoint>(bytes);
  check_round_trip<moor::crawl::SavedRequestKey>(bytes);
  check_round_trip<moor::crawl::StoredBody>(bytes);
  check_round_trip<moor::crawl::RenderedPage>(bytes);
  check_round_trip<moor::s3::IndexEntry>(bytes);
  return 0;
}

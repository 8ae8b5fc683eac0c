// libFuzzer target: the XML replies of an S3 service (both listings and the
// error document), the date-times in them and the checks every listed entry
// goes through. Any bytes must give a value or an error, never a crash.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "moor-core/s3/listed_object.h"
#include "moor-core/s3/s3_xml.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view xml(reinterpret_cast<const char*>(data), size);
  if (auto listing = moor::s3::parse_list_objects_v2(xml)) {
    for (const moor::s3::ListedContents& entry : listing->contents) {
      for (const bool url_encoded : {false, true}) (void)moor::s3::check_s3_listing_entry(entry, url_encoded);
    }
  }
  (void)moor::s3::parse_list_object_versions(xml);
  (void)moor::s3::parse_error_code(xml);
  (void)moor::s3::parse_s3_timestamp(xml.substr(0, 64));
  return 0;
}

// libFuzzer target: the names an SFTP server lists. The input is one name a
// line (at most 8, a folder path and a file). Any bytes must be refused or
// accepted without a crash, and names that pass must join into a path that
// the archive writer takes as it is and the archive reader accepts.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "moor-core/sftp/sftp_listing.h"
#include "moor-core/snapshot/archive_path.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  std::string joined;
  for (int names = 0; names < 8 && !rest.empty(); ++names) {
    const std::size_t end = rest.find('\n');
    const std::string_view name = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (!moor::sftp::check_sftp_entry_name(name)) return 0;
    if (!joined.empty()) joined += '/';
    joined += name;
  }
  if (joined.empty()) return 0;
  auto archived = moor::snapshot::archive_path_from_name(joined);
  if (!archived || *archived != joined) std::abort();
  if (!moor::snapshot::check_portable_path("files/" + joined)) std::abort();
  return 0;
}

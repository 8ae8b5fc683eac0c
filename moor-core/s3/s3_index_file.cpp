/*
 * Encodes a header or entry record to its text line first and hands it to the writer after that,
 * so a record that fails to encode writes nothing.
 */
#include "moor-core/s3/s3_index_file.h"

namespace moor::s3 {

Result<void> write_index_header_line(storage::BufferedCheckedWriter& writer, const IndexHeader& header) {
  const std::string line = TRY(encode_s3_index_header(header));
  return writer.write(line);
}

Result<void> write_index_entry_line(storage::BufferedCheckedWriter& writer, const IndexEntry& entry) {
  const std::string line = TRY(encode_s3_index_entry(entry));
  return writer.write(line);
}

}  // namespace moor::s3

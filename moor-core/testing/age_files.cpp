/*
 * Decrypts an age file into a string for tests; the overload taking bytes and one identity wraps
 * them and calls the streaming one.
 */
#include "moor-core/testing/age_files.h"

#include <cstdint>
#include <vector>

namespace moor::testing {

Result<std::string> decrypt_age(ByteSource& source, std::span<const crypto::AgeIdentity* const> identities) {
  auto reader = TRY(crypto::open_age_reader(source, identities));
  std::string out;
  // An odd size, so that reads end inside chunks.
  std::vector<std::uint8_t> buf(7777);
  while (true) {
    // A read error returns at once and drops the plaintext gathered so far.
    const std::size_t n = TRY(reader->read(buf));
    if (n == 0) return out;
    out.append(reinterpret_cast<const char*>(buf.data()), n);
  }
}

Result<std::string> decrypt_age(std::string_view file, const crypto::AgeIdentity& identity) {
  MemorySource source(file);
  const crypto::AgeIdentity* identities[] = {&identity};
  return decrypt_age(source, identities);
}

}  // namespace moor::testing

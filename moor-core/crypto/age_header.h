#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "moor-core/base/byte_stream.h"
#include "moor-core/crypto/age_recipient.h"

namespace moor::crypto {

// The first line of every age file (version 1), without its line feed.
constexpr std::string_view kAgeVersionLine = "age-encryption.org/v1";
// Limits on a header read from outside: a longer line or header is refused.
constexpr std::size_t kAgeMaxHeaderLine = 8 * 1024;
constexpr std::size_t kAgeMaxHeaderSize = 1024 * 1024;

struct AgeHeader {
  std::vector<AgeStanza> stanzas;
  std::string mac_input;  // the header bytes the MAC covers (through "---")
  std::array<std::uint8_t, 32> mac{};
};

// Buffered reading over a ByteSource: lines for the header, then the bytes
// that follow it. Owns nothing but its buffer.
class AgeInput {
 public:
  explicit AgeInput(ByteSource& source) : m_source(&source) {}
  // The next line without its line feed; nullopt when the data ends or no
  // line feed comes within `max` bytes.
  Result<std::optional<std::string>> line(std::size_t max);
  // Reads buffered bytes first, then from the source; 0 at the end.
  Result<std::size_t> read(std::span<std::uint8_t> out);

 private:
  ByteSource* m_source;
  std::vector<std::uint8_t> m_buf;
  std::size_t m_pos = 0;
};

// Reads and checks the header's syntax: version line, stanzas (arguments of
// visible ASCII, canonical unpadded base64 bodies in 64-column lines closed by
// a shorter line), the MAC line, and that an "scrypt" stanza stands alone.
// Fails with age_error(Header), or the source's own error.
Result<AgeHeader> read_age_header(AgeInput& input);

// The whole header text, MAC line included, for these stanzas under this key.
Result<std::string> encode_age_header(std::span<const AgeStanza> stanzas, const SecretBuffer& file_key);

// Checks the header MAC with the file key; age_error(Mac) when it differs.
Result<void> verify_age_header_mac(const AgeHeader& header, const SecretBuffer& file_key);

}  // namespace moor::crypto

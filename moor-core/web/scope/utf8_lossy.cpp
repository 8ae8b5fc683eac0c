#include "moor-core/web/scope/utf8_lossy.h"

namespace moor::web {
namespace {

// The sequence length a lead byte announces, 0 for a byte that cannot lead.
std::size_t sequence_length(unsigned char b) {
  if (b < 0x80) return 1;
  if (b >= 0xC2 && b <= 0xDF) return 2;
  if (b >= 0xE0 && b <= 0xEF) return 3;
  if (b >= 0xF0 && b <= 0xF4) return 4;
  return 0;
}

// Whether `n` may follow lead byte `lead` as the second byte of a sequence.
bool valid_second(unsigned char lead, unsigned char n) {
  if ((n & 0xC0) != 0x80) return false;
  if (lead == 0xE0) return n >= 0xA0;
  if (lead == 0xED) return n <= 0x9F;
  if (lead == 0xF0) return n >= 0x90;
  if (lead == 0xF4) return n <= 0x8F;
  return true;
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    auto lead = static_cast<unsigned char>(bytes[i]);
    std::size_t len = sequence_length(lead);
    if (len == 1) {
      out += static_cast<char>(lead);
      ++i;
      continue;
    }
    // Count the bytes that still fit the sequence.
    std::size_t good = 1;
    if (len > 1) {
      while (good < len && i + good < bytes.size()) {
        auto n = static_cast<unsigned char>(bytes[i + good]);
        bool fits = good == 1 ? valid_second(lead, n) : (n & 0xC0) == 0x80;
        if (!fits) break;
        ++good;
      }
    }
    if (len > 1 && good == len) {
      out.append(bytes.substr(i, len));
    } else {
      out += "\xEF\xBF\xBD";
    }
    i += good;
  }
  return out;
}

}  // namespace moor::web

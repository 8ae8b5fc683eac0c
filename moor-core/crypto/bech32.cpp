/*
 * Turns bytes into checksummed Bech32 text and back. Encoding regroups the bytes into 5-bit words
 * and appends six checksum words computed over the expanded prefix and the data. Decoding maps
 * characters back to words, verifies the checksum, and only then regroups them into bytes. Both
 * compute the checksum over the lower-case prefix, so upper-case and lower-case forms of a text
 * agree.
 */
#include "moor-core/crypto/bech32.h"

#include <vector>

namespace moor::crypto {

namespace {

// A character's position is its 5-bit value: q is 0, p is 1 and l is 31.
constexpr char kCharset[] = "qpzry9x8gf2tvdw0s3jn54khce6mua7l";

// The checksum state is 30 bits wide. Each step shifts in one 5-bit word, and the five bits pushed
// out at the top select which generators are mixed in.
std::uint32_t polymod(const std::vector<std::uint8_t>& values) {
  constexpr std::uint32_t kGen[5] = {0x3b6a57b2, 0x26508e6d, 0x1ea119fa, 0x3d4233dd, 0x2a1462b3};
  std::uint32_t chk = 1;
  for (std::uint8_t v : values) {
    std::uint32_t top = chk >> 25;
    chk = (chk & 0x1ffffff) << 5 ^ v;
    for (int i = 0; i < 5; ++i) {
      if ((top >> i) & 1) chk ^= kGen[i];
    }
  }
  return chk;
}

// High three bits of each character, a zero, then the low five bits: "age" becomes 3 3 3 0 1 7 5.
std::vector<std::uint8_t> hrp_expand(std::string_view hrp) {
  std::vector<std::uint8_t> out;
  out.reserve(hrp.size() * 2 + 1);
  for (char c : hrp) out.push_back(static_cast<std::uint8_t>(static_cast<unsigned char>(c) >> 5));
  out.push_back(0);
  for (char c : hrp) out.push_back(static_cast<std::uint8_t>(static_cast<unsigned char>(c) & 31));
  return out;
}

char to_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char to_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Regroups bits; with `pad` the last group is zero-filled, without it leftover
// bits must be fewer than `from` and zero.
bool convert_bits(std::span<const std::uint8_t> in, int from, int to, bool pad, std::vector<std::uint8_t>& out) {
  std::uint32_t acc = 0;
  int bits = 0;
  const std::uint32_t max = (1u << to) - 1;
  for (std::uint8_t v : in) {
    if ((v >> from) != 0) return false;
    // Twelve bits are enough: at most 4 bits wait when 8 more arrive, or 7 when 5 more arrive.
    acc = (acc << from | v) & 0xfff;
    bits += from;
    while (bits >= to) {
      bits -= to;
      out.push_back(static_cast<std::uint8_t>(acc >> bits & max));
    }
  }
  if (pad) {
    // The byte 0xff gives the word 31 and leaves three one bits, which are padded to 11100, or 28.
    if (bits > 0) out.push_back(static_cast<std::uint8_t>(acc << (to - bits) & max));
  } else if (bits >= from || ((acc << (to - bits)) & max) != 0) {
    // For a 32-byte key, 52 words carry 260 bits, so four are left over. Requiring zeros there
    // stops several texts from decoding to one key.
    return false;
  }
  return true;
}

}  // namespace

SecretBuffer bech32_encode(std::string_view hrp, std::span<const std::uint8_t> data) {
  bool upper = false;
  std::string lower_hrp;
  for (char c : hrp) {
    if (c >= 'A' && c <= 'Z') upper = true;
    lower_hrp += to_lower(c);
  }
  std::vector<std::uint8_t> words;
  // Room for the checksum as well, so that growth never leaves a copy of the words behind: 32
  // bytes need 52 + 6 = 58 and get 59.
  words.reserve(data.size() * 8 / 5 + 8);
  convert_bits(data, 8, 5, true, words);
  std::vector<std::uint8_t> values = hrp_expand(lower_hrp);
  values.reserve(values.size() + words.size() + 6);
  values.insert(values.end(), words.begin(), words.end());
  // Six zero words hold the checksum's place. The result is XORed with 1 so that the decoder's
  // polymod over the full text comes out as 1.
  values.insert(values.end(), 6, 0);
  std::uint32_t mod = polymod(values) ^ 1;
  for (int i = 0; i < 6; ++i) words.push_back(static_cast<std::uint8_t>(mod >> (5 * (5 - i)) & 31));
  SecretBuffer out;
  // A 32-byte identity takes 15 + 1 + 52 + 6 = 74 characters.
  out.reserve(hrp.size() + 1 + words.size());
  for (char c : hrp) out.push_back(upper ? to_upper(c) : c);
  out.push_back('1');
  for (std::uint8_t w : words) out.push_back(upper ? to_upper(kCharset[w]) : kCharset[w]);
  wipe_memory(words.data(), words.size());
  wipe_memory(values.data(), values.size());
  return out;
}

std::optional<Bech32Decoded> bech32_decode(std::string_view text) {
  bool has_lower = false;
  bool has_upper = false;
  for (char c : text) {
    if (c < 33 || c > 126) return std::nullopt;
    if (c >= 'a' && c <= 'z') has_lower = true;
    if (c >= 'A' && c <= 'Z') has_upper = true;
  }
  if (has_lower && has_upper) return std::nullopt;
  // The last '1' is the separator: the prefix may contain that digit, but the data alphabet does
  // not.
  std::size_t sep = text.rfind('1');
  // At least six characters must follow the separator, which makes dropping six checksum words
  // below valid.
  if (sep == std::string_view::npos || sep == 0 || sep + 7 > text.size()) return std::nullopt;
  Bech32Decoded decoded;
  for (char c : text.substr(0, sep)) decoded.hrp += to_lower(c);
  // Reserved up front so that no reallocation leaves key bits behind.
  std::vector<std::uint8_t> words;
  words.reserve(text.size());
  std::vector<std::uint8_t> values;
  values.reserve(text.size() * 3);
  std::vector<std::uint8_t> bytes;
  bytes.reserve(text.size());
  for (char c : text.substr(sep + 1)) {
    const char* at = nullptr;
    for (const char* p = kCharset; *p != 0; ++p) {
      if (*p == to_lower(c)) at = p;
    }
    if (at == nullptr) return std::nullopt;
    words.push_back(static_cast<std::uint8_t>(at - kCharset));
  }
  std::vector<std::uint8_t> prefix = hrp_expand(decoded.hrp);
  values.insert(values.end(), prefix.begin(), prefix.end());
  values.insert(values.end(), words.begin(), words.end());
  bool valid = polymod(values) == 1;
  if (valid) {
    words.resize(words.size() - 6);
    valid = convert_bits(words, 5, 8, false, bytes);
  }
  if (valid) decoded.data.append(std::span<const std::uint8_t>(bytes));
  // The verdict waits in `valid` so that these buffers are wiped after a bad checksum too.
  wipe_memory(words.data(), words.size());
  wipe_memory(values.data(), values.size());
  wipe_memory(bytes.data(), bytes.size());
  if (!valid) return std::nullopt;
  return decoded;
}

}  // namespace moor::crypto

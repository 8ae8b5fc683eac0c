/*
 * Writes and reads single 512-byte TAR header blocks. The builders start from a zeroed block, put
 * each field at its fixed offset and compute the checksum last, because it covers all the other
 * fields. The parser goes the other way: it compares the checksum first and only then reads the
 * type, size, name and mtime. Both sides use checksum_of, so a header built here passes the
 * parser's check.
 */
#include "moor-core/snapshot/tar_header.h"

#include <algorithm>
#include <cstring>

namespace moor::snapshot {
namespace {

constexpr std::size_t kModeOffset = 100;
constexpr std::size_t kUidOffset = 108;
constexpr std::size_t kGidOffset = 116;
constexpr std::size_t kSizeOffset = 124;
constexpr std::size_t kMtimeOffset = 136;
constexpr std::size_t kChecksumOffset = 148;
constexpr std::size_t kChecksumSize = 8;
constexpr std::size_t kTypeOffset = 156;
constexpr std::size_t kMagicOffset = 257;
constexpr std::size_t kVersionOffset = 263;
constexpr std::size_t kPrefixOffset = 345;
constexpr std::size_t kPrefixSize = 155;

// Does no bounds check and adds no NUL: the caller must make sure that the bytes fit the field.
// What follows them keeps its old value, which is zero in a fresh block.
void put(TarBlock& block, std::size_t offset, std::string_view bytes) {
  std::memcpy(block.data() + offset, bytes.data(), bytes.size());
}

// Right-aligned octal digits filling width-1 bytes with '0', then one NUL.
void put_octal(TarBlock& block, std::size_t offset, std::size_t width, std::uint64_t value) {
  std::byte* field = block.data() + offset;
  field[width - 1] = std::byte{0};
  // The decrement runs before the body, so the first digit written is at width-2, next to the NUL.
  // Digits beyond width-1 places are dropped silently. Width 8 and value 420 give "0000644".
  for (std::size_t i = width - 1; i-- > 0;) {
    field[i] = static_cast<std::byte>('0' + (value & 7));
    value >>= 3;
  }
}

// A 12-byte number field: octal below 8^11, else 0x80, three zero bytes and
// the value as 8 bytes big-endian.
void put_number12(TarBlock& block, std::size_t offset, std::uint64_t value) {
  // Eleven octal digits reach 8589934591 at most; one more would need a twelfth digit, where the
  // NUL goes.
  if (value < kTarBase256From) {
    put_octal(block, offset, 12, value);
    return;
  }
  std::byte* field = block.data() + offset;
  field[0] = std::byte{0x80};
  field[1] = field[2] = field[3] = std::byte{0};
  for (std::size_t i = 0; i < 8; ++i) {
    // For 8589934593 (0x200000001) field[7] becomes 2 and field[11] becomes 1, with zeros in the
    // other value bytes.
    field[4 + i] = static_cast<std::byte>((value >> (8 * (7 - i))) & 0xff);
  }
}

std::uint64_t checksum_of(const TarBlock& block) {
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < kTarBlockSize; ++i) {
    // The checksum field counts as eight spaces whatever it holds. So the sum can be recomputed
    // over a finished header without clearing the old one first, and the parser can compare it
    // with the stored value.
    const bool in_field = i >= kChecksumOffset && i < kChecksumOffset + kChecksumSize;
    sum += in_field ? static_cast<std::uint64_t>(' ') : std::to_integer<std::uint64_t>(block[i]);
  }
  return sum;
}

// The sum is at most 504 * 255 + 8 * 32 = 128776, which fits the seven octal digits.
void put_checksum(TarBlock& block) { put_octal(block, kChecksumOffset, kChecksumSize, checksum_of(block)); }

void put_gnu_magic(TarBlock& block) {
  put(block, kMagicOffset, "ustar ");
  // The length is given because a plain literal would end at its NUL.
  put(block, kVersionOffset, std::string_view(" \0", 2));
}

std::string field_text(const TarBlock& block, std::size_t offset, std::size_t size) {
  const char* begin = reinterpret_cast<const char*>(block.data() + offset);
  // A name that fills its whole field has no NUL, so the search must stop at the field's size.
  return std::string(begin, strnlen(begin, size));
}

Error bad_number() { return Error(ErrorKind::InvalidData, "Invalid number in archive header"); }

}  // namespace

std::string_view tar_name_field(std::string_view name) {
  if (name.size() <= kTarNameFieldSize) return name;
  std::size_t cut = kTarNameFieldSize;
  // name[cut] is the first byte left out; while it continues a character, the
  // character started inside the field and must go too.
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  // For 99 ASCII bytes and a two-byte character, name[100] is the second byte of that character,
  // so cut drops to 99. The result is a view into the caller's name and lives no longer than it.
  return name.substr(0, cut);
}

TarBlock make_file_header(std::string_view name, std::uint64_t size, std::uint64_t mtime) {
  TarBlock block{};
  put(block, 0, tar_name_field(name));
  put(block, kModeOffset, std::string_view("0000600\0", 8));
  put_number12(block, kSizeOffset, size);
  put_number12(block, kMtimeOffset, mtime);
  // Headers built here therefore come back from parse_tar_header with type_flag NUL, not
  // kTarTypeRegular.
  block[kTypeOffset] = std::byte{0};
  put_gnu_magic(block);
  put_checksum(block);
  return block;
}

TarBlock make_long_name_header(std::size_t name_length) {
  TarBlock block{};
  put(block, 0, "././@LongLink");
  put(block, kModeOffset, std::string_view("0000644\0", 8));
  put(block, kUidOffset, std::string_view("0000000\0", 8));
  put(block, kGidOffset, std::string_view("0000000\0", 8));
  // The extra byte is the NUL that ends the name: a 101-byte name is announced as 102 bytes of
  // data.
  put_number12(block, kSizeOffset, static_cast<std::uint64_t>(name_length) + 1);
  put_number12(block, kMtimeOffset, 0);
  block[kTypeOffset] = static_cast<std::byte>(kTarTypeLongName);
  put_gnu_magic(block);
  put_checksum(block);
  return block;
}

void set_header_mtime(TarBlock& header, std::uint64_t mtime) {
  put_number12(header, kMtimeOffset, mtime);
  put_checksum(header);
}

bool is_zero_block(std::span<const std::byte> block) {
  return std::all_of(block.begin(), block.end(), [](std::byte b) { return b == std::byte{0}; });
}

Result<std::uint64_t> parse_tar_number(std::span<const std::byte> field) {
  if (field.empty()) return bad_number();
  const auto first = std::to_integer<unsigned>(field[0]);
  if ((first & 0x80) != 0) {
    // Base-256: only positive values (0x80) whose value fits the last 8 bytes.
    if (first != 0x80) return bad_number();
    std::uint64_t value = 0;
    // In a 12-byte field high is 4: bytes 1 to 3 must be zero and bytes 4 to 11 hold the value. A
    // field of 8 bytes or less has no such gap and its value starts at byte 1.
    const std::size_t high = field.size() > 8 ? field.size() - 8 : 1;
    for (std::size_t i = 1; i < high; ++i) {
      if (field[i] != std::byte{0}) return bad_number();
    }
    for (std::size_t i = high; i < field.size(); ++i) {
      value = (value << 8) | std::to_integer<std::uint64_t>(field[i]);
    }
    return value;
  }
  std::size_t end = 0;
  while (end < field.size() && field[end] != std::byte{0}) ++end;
  std::size_t begin = 0;
  while (begin < end && field[begin] == std::byte{' '}) ++begin;
  while (end > begin && field[end - 1] == std::byte{' '}) --end;
  // A field with only spaces or NULs is an error, not zero.
  if (begin == end) return bad_number();
  std::uint64_t value = 0;
  for (std::size_t i = begin; i < end; ++i) {
    const auto c = std::to_integer<unsigned>(field[i]);
    if (c < '0' || c > '7') return bad_number();
    // Above this bound the shift by 3 would push set bits out of the top and give a wrong, smaller
    // number.
    if (value > (UINT64_MAX >> 3)) return bad_number();
    value = (value << 3) | (c - '0');
  }
  return value;
}

Result<TarHeaderView> parse_tar_header(const TarBlock& header) {
  const std::uint64_t stored = TRY(parse_tar_number(std::span(header).subspan(kChecksumOffset, kChecksumSize)));
  if (stored != checksum_of(header)) {
    return Error(ErrorKind::InvalidData, "Archive header checksum mismatch");
  }
  TarHeaderView view;
  view.type_flag = static_cast<char>(header[kTypeOffset]);
  view.size = TRY(parse_tar_number(std::span(header).subspan(kSizeOffset, 12)));
  view.name = field_text(header, 0, kTarNameFieldSize);
  // Unlike a bad size, an mtime that can't be read leaves view.mtime empty and does not fail the
  // header.
  if (auto mtime = parse_tar_number(std::span(header).subspan(kMtimeOffset, 12))) view.mtime = *mtime;
  // The literal is split because "\000" in one piece would be a single octal escape. Headers built
  // here carry "ustar " with a space, so they don't match and their prefix bytes are ignored.
  const bool posix_ustar = std::memcmp(header.data() + kMagicOffset,
                                       "ustar\0"
                                       "00",
                                       8) == 0;
  if (posix_ustar) {
    std::string prefix = field_text(header, kPrefixOffset, kPrefixSize);
    if (!prefix.empty()) view.name = prefix + "/" + view.name;
  }
  return view;
}

}  // namespace moor::snapshot

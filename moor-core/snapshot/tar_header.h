#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "moor-core/base/result.h"

namespace moor::snapshot {

// The GNU TAR header block of the snapshot archives: the exact bytes every
// archive of ours carries, and the parsing the strict reader needs.

inline constexpr std::size_t kTarBlockSize = 512;
inline constexpr std::size_t kTarNameFieldSize = 100;
// Sizes from here on do not fit 11 octal digits and use the base-256 form.
inline constexpr std::uint64_t kTarBase256From = 8589934592ULL;
inline constexpr char kTarTypeRegular = '0';
inline constexpr char kTarTypeLongName = 'L';

using TarBlock = std::array<std::byte, kTarBlockSize>;

// The name field of an entry: the name itself when it fits 100 bytes, else its
// first 100 bytes cut back to the last whole UTF-8 character.
[[nodiscard]] std::string_view tar_name_field(std::string_view name);
[[nodiscard]] inline bool tar_needs_long_name(std::string_view name) { return name.size() > kTarNameFieldSize; }

// The header of a regular file (also of manifest.json): cut name, mode
// "0000600", uid and gid NUL, size (octal, or base-256 from 8 GiB), mtime,
// type NUL, magic "ustar " and version " \0", checksum.
[[nodiscard]] TarBlock make_file_header(std::string_view name, std::uint64_t size, std::uint64_t mtime);
// The GNU long-name header ("././@LongLink", type 'L', mode "0000644", uid and
// gid "0000000") announcing a name of name_length bytes; its data is the name
// and one NUL.
[[nodiscard]] TarBlock make_long_name_header(std::size_t name_length);
// Replaces the mtime of a header and recomputes its checksum.
void set_header_mtime(TarBlock& header, std::uint64_t mtime);

// Zero bytes that follow `size` bytes of data up to the next block.
[[nodiscard]] inline std::size_t tar_padding(std::uint64_t size) {
  return static_cast<std::size_t>((kTarBlockSize - size % kTarBlockSize) % kTarBlockSize);
}

// The bytes an entry of `size` bytes of data whose name is `name_size` bytes
// long takes in an archive: a long-name entry where the name needs one, the
// header, the data and its padding (0 data bytes: up to where its data begins).
[[nodiscard]] inline std::uint64_t tar_entry_bytes(std::size_t name_size, std::uint64_t size) {
  std::uint64_t bytes = kTarBlockSize + size + tar_padding(size);
  if (name_size > kTarNameFieldSize) bytes += kTarBlockSize + name_size + 1 + tar_padding(name_size + 1);
  return bytes;
}

// --- Parsing (the reader's side) ---

// The fields of a raw header that the reader looks at.
struct TarHeaderView {
  char type_flag = 0;
  // The name bytes: the name field up to its first NUL; for a POSIX ustar
  // header with a prefix, prefix + "/" + name. Not checked for UTF-8.
  std::string name;
  std::uint64_t size = 0;
  // The mtime field; none when it holds no number we read (it is not needed
  // to accept an entry, only to compare it with a manifest).
  std::optional<std::uint64_t> mtime;
};

[[nodiscard]] bool is_zero_block(std::span<const std::byte> block);
// Checks the checksum and reads the fields. Fails with "Archive header
// checksum mismatch" or "Invalid number in archive header" (kind InvalidData).
Result<TarHeaderView> parse_tar_header(const TarBlock& header);
// Reads an octal field (leading and trailing spaces, text after the first NUL
// ignored) or a positive GNU base-256 field whose value fits 64 bits.
Result<std::uint64_t> parse_tar_number(std::span<const std::byte> field);

}  // namespace moor::snapshot

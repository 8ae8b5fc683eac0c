/*
 * Picks the sub-folder names out of one remote folder's entries, going by the permission bits and
 * the last part of each name.
 */
#include "moor-core/sftp/sftp_subfolders.h"

#include "moor-core/json/reader.h"

namespace moor::sftp {
namespace {

constexpr unsigned long kFileTypeMask = 0xF000;
constexpr unsigned long kFolderType = 0x4000;

bool is_folder(const LIBSSH2_SFTP_ATTRIBUTES& attrs) {
  // The whole type field is compared: 040755 masks to 0x4000 and passes, a link's 0120777 masks to
  // 0xA000 and does not.
  return (attrs.flags & LIBSSH2_SFTP_ATTR_PERMISSIONS) != 0 && (attrs.permissions & kFileTypeMask) == kFolderType;
}

std::string_view last_component(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  // With trailing slashes gone, "/srv/site/nested/" gives "nested" and "/" gives an empty name.
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::vector<std::string> collect_listing_entries(const std::vector<RemoteEntry>& entries) {
  std::vector<std::string> names;
  for (const RemoteEntry& entry : entries) {
    if (!is_folder(entry.attrs)) continue;
    const std::string_view name = last_component(entry.name);
    // A server may list the folder itself and its parent; neither is a sub-folder.
    if (name.empty() || name == "." || name == ".." || !json::is_valid_utf8(name)) continue;
    names.emplace_back(name);
  }
  return names;
}

}  // namespace moor::sftp

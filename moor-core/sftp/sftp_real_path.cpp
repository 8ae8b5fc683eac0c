/*
 * Asks the server to resolve a folder to its real path, using the listing's time-out guard so that
 * the wait stays bounded.
 */
#include "moor-core/sftp/sftp_real_path.h"

#include <vector>

#include "moor-core/sftp/sftp_listing.h"

namespace moor::sftp {
namespace {

// A server's real path is at most this long; longer answers are cut by libssh2.
constexpr std::size_t kMaxRealPathBytes = 4096 * 4;

}  // namespace

Result<std::string> sftp_real_path(const SftpConnection& connection, std::string_view folder,
                                   const snapshot::ListingLimits& limits) {
  std::vector<char> target(kMaxRealPathBytes);
  int length = 0;
  {
    SftpTimeoutGuard timeout(connection.session.raw());
    // The listing's own deadline serves as the operation deadline too, so the 30 s folder limit
    // does not apply here.
    TRY(timeout.bound(limits, limits.deadline));
    length = libssh2_sftp_symlink_ex(connection.channel->raw(), folder.data(), static_cast<unsigned>(folder.size()),
                                     target.data(), static_cast<unsigned>(target.size()), LIBSSH2_SFTP_REALPATH);
  }
  if (length < 0) return sftp_error(*connection.channel, length);
  // Built from the returned length, not up to a terminator.
  return std::string(target.data(), static_cast<std::size_t>(length));
}

}  // namespace moor::sftp

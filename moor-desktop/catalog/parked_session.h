#pragma once

#include <string>
#include <variant>

#include "moor-core/ftp/ftp_connection.h"
#include "moor-core/sftp/sftp_connection.h"

namespace moor::desktop {

// A signed-in remote session kept for one project between a project save
// and the next backup of that project, so that the backup does not sign in
// twice. Dropping it closes the session.
struct ParkedSession {
  std::string project_id;
  std::variant<sftp::SftpConnection, ftp::FtpConnection> session;
};

}  // namespace moor::desktop

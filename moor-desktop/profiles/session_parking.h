#pragma once

#include <optional>
#include <string_view>

#include "moor-core/base/secret_buffer.h"
#include "moor-core/json/uuid.h"
#include "moor-core/records/profile.h"

namespace moor::desktop {

class DesktopCatalog;

// After a project save: keeps the editor's browsing session open for the
// project's next backup when it can serve it, and drops a parked session
// the save made useless.
//  - With `session_id`: a slot holding that session, opened for
//    `saved_with_id` (the id the save was called with), is emptied. Its
//    session (when nobody lists with it, its lock is sound) is kept only
//    when it is an SFTP session, same_sftp_connection holds with the saved
//    source, and the secret agrees: none typed for the session and none now,
//    or the one typed now equals the one it signed in with. A kept session
//    replaces what was parked.
//  - Without a kept session, a session parked for the saved project stays
//    only when it is SFTP, same_sftp_connection holds, and no `typed_source`
//    was given or it equals the session's secret.
// Whatever is not kept is closed on the quillmoor-folder-close thread. A
// poisoned slot lock leaves that slot alone. The caller holds the catalog
// connection; the two slot locks are taken one after the other.
void park_browsing_session(DesktopCatalog& catalog, const std::optional<Uuid>& session_id,
                           std::string_view saved_with_id, const Profile& saved,
                           const std::optional<SecretBuffer>& typed_source);

}  // namespace moor::desktop

#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "moor-core/base/result.h"
#include "moor-core/base/secret_buffer.h"
#include "moor-core/json/uuid.h"
#include "moor-core/platform/credential_store.h"
#include "moor-core/records/profile.h"
#include "moor-core/source/remote_browser.h"

namespace moor::desktop {

class DesktopCatalog;

// The editor's folder browsing. All three run on operation threads; every
// failure is an error whose texts are in the thread's language.

// Opens a browsing session for the project with the edited settings and the
// typed secret (else the stored one) and makes it the one session of the
// catalog, replacing (and closing) the one before. Takes a place among the
// four credential and server requests first ("Previous credential or server
// requests are still finishing. Try again later." when none is free; the
// slot is then unchanged). Cancelled before the slot is written: the
// cancellation, slot unchanged. The sign-in failure (storage::job_error: the
// disk-full error for a full disk, else the error itself) empties the slot. A newer
// opening or a close while signing in: "The remote folder browsing session
// ended" (the new session is closed). Returns the new session's id.
[[nodiscard]] Result<Uuid> open_remote_browser(DesktopCatalog& catalog,
                                               std::shared_ptr<platform::CredentialStore> store,
                                               std::string_view project_id, const SourceConfig& edited,
                                               std::optional<SecretBuffer> typed_secret);

// The sign-in part: reads the saved project (it may be absent) through a
// read-only connection of its own, the secret to use, and opens the session
// (source::open_folder_browser). The secret is wiped on every path.
[[nodiscard]] Result<source::RemoteBrowser> open_remote_browser_session(
    const std::filesystem::path& data_folder, platform::CredentialStore& store, std::string_view project_id,
    const SourceConfig& edited, const std::optional<SecretBuffer>& typed_secret);

// Lists one folder (absent: the session's starting folder) of the session
// named `session_id`; "The remote folder browsing session ended" (reason
// BrowsingSessionEnded) when the slot holds another session or none. Listings of one session run one after
// another; a close or replacement during a listing lets it finish.
[[nodiscard]] Result<source::RemoteFolderListing> list_remote_folder(DesktopCatalog& catalog, const Uuid& session_id,
                                                                     std::optional<std::string_view> folder);

// Empties the slot when it holds `session_id` (otherwise leaves it alone);
// the session is closed on the quillmoor-folder-close thread once nobody
// lists with it. Failure: only the poisoned slot lock.
Result<void> close_remote_browser(DesktopCatalog& catalog, const Uuid& session_id);

}  // namespace moor::desktop

#include "moor-desktop/profiles/session_parking.h"

#include "moor-desktop/catalog/desktop_catalog.h"
#include "moor-desktop/profiles/folder_close_thread.h"

namespace moor::desktop {
namespace {

std::string_view secret_of(const sftp::SftpConnection& session) {
  return session.secret ? session.secret->view() : std::string_view();
}

// The browsing session of `session_id` opened for `saved_with_id`, taken out
// of the slot, and whether its secret was typed.
std::optional<RemoteBrowserSlot> take_browsing_slot(DesktopCatalog& catalog, const Uuid& session_id,
                                                    std::string_view saved_with_id) {
  auto slot = catalog.remote_browser_slot().lock();
  if (!slot || !**slot) return std::nullopt;
  const RemoteBrowserSlot& held = ***slot;
  if (held.session_id != session_id || held.profile_id != saved_with_id) return std::nullopt;
  return std::exchange(**slot, std::nullopt);
}

// The SFTP connection to park out of a taken browsing session, or none (what
// is not kept is closed off this thread).
std::optional<sftp::SftpConnection> keepable_session(RemoteBrowserSlot taken, const SourceConfig& saved,
                                                     const std::optional<SecretBuffer>& typed_source) {
  if (!taken.session || taken.session.use_count() > 1) return std::nullopt;  // others let go of it later
  std::optional<sftp::SftpConnection> kept;
  {
    auto browser = taken.session->lock();
    if (!browser) return std::nullopt;  // poisoned: dropped here, nothing else can use it
    auto* sftp_session = std::get_if<sftp::SftpConnection>(&**browser);
    const bool secret_agrees =
        sftp_session != nullptr &&
        (taken.secret_typed ? typed_source && typed_source->view() == secret_of(*sftp_session) : !typed_source);
    if (secret_agrees && sftp::same_sftp_connection(sftp_session->config, saved)) kept = std::move(*sftp_session);
  }
  if (!kept) close_on_folder_thread(std::move(taken.session));
  return kept;
}

bool parked_still_fits(const ParkedSession& parked, const SourceConfig& saved,
                       const std::optional<SecretBuffer>& typed_source) {
  const auto* session = std::get_if<sftp::SftpConnection>(&parked.session);
  return session != nullptr && sftp::same_sftp_connection(session->config, saved) &&
         (!typed_source || typed_source->view() == secret_of(*session));
}

}  // namespace

void park_browsing_session(DesktopCatalog& catalog, const std::optional<Uuid>& session_id,
                           std::string_view saved_with_id, const Profile& saved,
                           const std::optional<SecretBuffer>& typed_source) {
  std::optional<sftp::SftpConnection> kept;
  if (session_id) {
    if (std::optional<RemoteBrowserSlot> taken = take_browsing_slot(catalog, *session_id, saved_with_id)) {
      kept = keepable_session(std::move(*taken), saved.source, typed_source);
    }
  }
  std::optional<ParkedSession> dropped;
  {
    auto slot = catalog.parked_session().lock();
    if (!slot) return;
    std::optional<ParkedSession>& parked = **slot;
    if (kept) {
      dropped = std::exchange(parked, ParkedSession{saved.id, std::move(*kept)});
    } else if (parked && parked->project_id == saved.id && !parked_still_fits(*parked, saved.source, typed_source)) {
      dropped = std::exchange(parked, std::nullopt);
    }
  }
  if (dropped) close_on_folder_thread(std::move(*dropped));
}

}  // namespace moor::desktop

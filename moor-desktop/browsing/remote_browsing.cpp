/*
 * Keeps at most one remote browsing session in the catalog's slot. Opening first writes a fresh id
 * with no session, signs in without holding the slot lock, then locks again and stores the session
 * only if its id is still there. Listing and closing use the same id to tell whether the slot is
 * still theirs. Sessions that are replaced, cancelled or closed go to close_on_folder_thread
 * instead of being closed in place.
 */
#include "moor-desktop/browsing/remote_browsing.h"

#include "moor-core/cancel/cancel_token.h"
#include "moor-core/storage/disk_full.h"
#include "moor-core/texts/remote_texts.h"
#include "moor-core/threads/auxiliary_thread_slot.h"
#include "moor-desktop/catalog/desktop_catalog.h"
#include "moor-desktop/catalog/profile_rows.h"
#include "moor-desktop/profiles/folder_close_thread.h"
#include "moor-desktop/profiles/project_secrets.h"

namespace moor::desktop {
namespace {

Error session_ended() {
  return Error(texts::kRemoteFolderBrowsingSessionEnded).set_reason(ErrorReason::BrowsingSessionEnded);
}

// Writes the slot for a new opening and hands back what it held before.
Result<std::optional<RemoteBrowserSlot>> claim_slot(DesktopCatalog& catalog, std::string_view project_id,
                                                    const Uuid& session_id, bool secret_typed) {
  auto slot = TRY(catalog.remote_browser_slot().lock());
  // Checked once the lock is held and before the write, so a cancellation that arrives during the
  // wait leaves the slot as it was.
  TRY(check_cancelled());
  // The null session marks an opening still signing in. The old content is returned so that the
  // caller can dispose of its session after the lock is released.
  std::optional<RemoteBrowserSlot> previous =
      std::exchange(*slot, RemoteBrowserSlot{std::string(project_id), session_id, nullptr, secret_typed});
  return previous;
}

}  // namespace

Result<source::RemoteBrowser> open_remote_browser_session(const std::filesystem::path& data_folder,
                                                          platform::CredentialStore& store,
                                                          std::string_view project_id, const SourceConfig& edited,
                                                          const std::optional<SecretBuffer>& typed_secret) {
  SecretBuffer secret;
  {
    // The lambda limits the life of the database connection: it is closed before the sign-in
    // begins.
    auto read = [&]() -> Result<SecretBuffer> {
      sql::Connection db = TRY(sql::Connection::open(data_folder / "catalog.sqlite", sql::OpenMode::ReadOnly));
      const std::optional<Profile> saved = TRY(load_profile(db, project_id));
      return resolve_source_secret(db, store, project_id, edited, typed_secret, reads_earlier_secret_service(saved));
    };
    Result<SecretBuffer> resolved = read();
    if (!resolved) return Error(resolved.error().kind(), resolved.error().chain_text());
    secret = std::move(resolved).value();
  }
  TRY(check_cancelled());
  Result<source::RemoteBrowser> opened = source::open_folder_browser(edited, &secret);
  if (!opened) return storage::job_error(opened.error());
  // Cancellation may arrive while the sign-in is succeeding. The caller then gets only the error,
  // so the live session has to be handed off here.
  if (Result<void> stopped = check_cancelled(); !stopped) {
    close_on_folder_thread(std::move(opened).value());
    return std::move(stopped).error();
  }
  return opened;
}

Result<Uuid> open_remote_browser(DesktopCatalog& catalog, std::shared_ptr<platform::CredentialStore> store,
                                 std::string_view project_id, const SourceConfig& edited,
                                 std::optional<SecretBuffer> typed_secret) {
  // Held until the function returns, so the place covers the whole sign-in. It is taken before the
  // slot is touched, so a refusal does not disturb the current session.
  AuxiliaryThreadSlot admitted = TRY(take_auxiliary_thread_slot());
  TRY(check_cancelled());
  const Uuid session_id = Uuid::random();
  std::optional<RemoteBrowserSlot> previous =
      TRY(claim_slot(catalog, project_id, session_id, typed_secret.has_value()));
  // The session is null when the earlier opening is still signing in. That call will later find
  // its id gone and close its own session.
  if (previous && previous->session) close_on_folder_thread(std::move(previous->session));
  previous.reset();

  Result<source::RemoteBrowser> opened =
      open_remote_browser_session(catalog.data_folder(), *store, project_id, edited, typed_secret);
  typed_secret.reset();

  auto slot = TRY(catalog.remote_browser_slot().lock());
  // If opening B claims the slot while A signs in, A finds B's id here, gives up its own session
  // and leaves B's entry alone.
  if (!*slot || (*slot)->session_id != session_id) {
    if (opened) close_on_folder_thread(std::move(opened).value());
    return session_ended();
  }
  if (!opened) {
    // Reached only while the id still matches, so a failed sign-in cannot empty a newer opening's
    // slot.
    slot->reset();
    return std::move(opened).error();
  }
  (*slot)->session = std::make_shared<Guarded<source::RemoteBrowser>>(std::move(opened).value());
  return session_id;
}

Result<source::RemoteFolderListing> list_remote_folder(DesktopCatalog& catalog, const Uuid& session_id,
                                                       std::optional<std::string_view> folder) {
  SharedRemoteBrowser session;
  {
    auto slot = TRY(catalog.remote_browser_slot().lock());
    if (!*slot || (*slot)->session_id != session_id || !(*slot)->session) return session_ended();
    // Copying the shared pointer keeps the session alive after the lock is dropped, so a slow
    // listing does not block an opening or a close.
    session = (*slot)->session;
  }
  Result<source::RemoteFolderListing> listed =
      session->with([&](source::RemoteBrowser& browser) { return source::list_remote_subfolders(browser, folder); });
  // When the slot let go meanwhile, this is the last holder: close off this thread.
  if (session.use_count() == 1) close_on_folder_thread(std::move(session));
  // Tested after the hand-off above, so a failed listing also lets go of a session it was the last
  // to hold.
  if (!listed) return storage::job_error(listed.error());
  return listed;
}

Result<void> close_remote_browser(DesktopCatalog& catalog, const Uuid& session_id) {
  std::optional<RemoteBrowserSlot> taken;
  {
    auto slot = TRY(catalog.remote_browser_slot().lock());
    // A late close with an old id changes nothing and still succeeds. With a matching id, emptying
    // the slot also ends an opening that is still signing in.
    if (*slot && (*slot)->session_id == session_id) taken = std::exchange(*slot, std::nullopt);
  }
  if (taken && taken->session) close_on_folder_thread(std::move(taken->session));
  return ok();
}

}  // namespace moor::desktop

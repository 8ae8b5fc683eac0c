/*
 * Carries out the project editor's longer jobs and packs each outcome, good or bad, into a
 * message. The preview, fingerprint and folder workers first put their cancel token in force for
 * the thread, then call the library, and send back the request id they were given. That id lets
 * the receiver match an answer to the RequestSlot still waiting for it. Submitting a project has
 * neither token nor id; its answer repeats the save flag instead, so a save and a connection test
 * can be told apart.
 */
#include "quillmoor/app/editor_operations.h"

#include <system_error>

#include "moor-core/ssh/ssh_session.h"
#include "moor-core/storage/disk_full.h"
#include "moor-core/texts/remote_texts.h"
#include "moor-desktop/backup_management/project_check.h"
#include "moor-desktop/browsing/remote_browsing.h"
#include "moor-desktop/credentials/connection_secrets.h"
#include "moor-desktop/read_model/catalog_overview.h"
#include "quillmoor/app/operations.h"

namespace quillmoor {

Message submit_project_worker(CatalogPtr catalog, StorePtr store, ProjectDraft draft, bool save,
                              std::optional<moor::Uuid> browse_session, const moor::s3::S3ClientTuning& s3_client) {
  using Submitted = moor::Result<ProjectSubmission>;
  auto failed = [save](const moor::Error& e) { return msg::ProjectSubmitted{save, Submitted(e)}; };
  moor::desktop::SecretInputs secrets{std::move(draft.source_secret), std::move(draft.database_password),
                                      std::move(draft.database_ssh_password)};
  // Copied before draft.project is moved away in either branch below. A connection test reports
  // this id, while a save replaces it with the one save_project returns.
  std::string id = draft.project.id;
  moor::desktop::ProjectCheckOptions check;
  check.s3_client = s3_client;
  if (save) {
    auto saved =
        moor::desktop::save_project(*catalog, store, std::move(draft.project), std::move(secrets), browse_session);
    if (!saved) return failed(saved.error());
    id = *saved;
  } else if (auto checked =
                 moor::desktop::check_project_connection(*catalog, *store, std::move(draft.project), secrets, check);
             !checked) {
    return failed(checked.error());
  }
  // Read after the save, so that the overview is not older than the project just written. Both
  // paths need it, and failing to load it turns the whole answer into an error.
  auto overview = moor::desktop::load_catalog_overview(*catalog);
  if (!overview) return failed(overview.error());
  return msg::ProjectSubmitted{save, Submitted(ProjectSubmission{std::move(id), std::move(*overview)})};
}

Message crawl_preview_worker(CatalogPtr catalog, StorePtr store, std::string project_id, moor::SourceConfig source,
                             std::optional<moor::SecretBuffer> http_secrets, moor::CancelTokenPtr token,
                             moor::Uuid request_id) {
  // The scope must be a named local: it has to last until preview_crawl returns, and that call
  // runs inside the return statement below.
  moor::CancelScope scope(std::move(token));
  return msg::PreviewFinished{request_id,
                              moor::desktop::preview_crawl(*catalog, *store, project_id, source, http_secrets)};
}

// Success is a message without an error, so the receiver learns of a working store too.
Message credential_store_check_worker(StorePtr store) {
  moor::Result<void> answered = moor::desktop::probe_credential_store(*store);
  if (answered) return msg::CredentialStoreChecked{};
  return msg::CredentialStoreChecked{answered.error()};
}

Message fingerprint_worker(SshTarget target, std::string host, std::uint16_t port, moor::CancelTokenPtr token,
                           moor::Uuid request_id) {
  moor::CancelScope scope(std::move(token));
  moor::Result<std::string> fingerprint = moor::ssh::fetch_ssh_fingerprint(host, port);
  if (!fingerprint) fingerprint = moor::storage::job_error(fingerprint.error());
  return msg::FingerprintFetched{request_id, target, std::move(fingerprint)};
}

// Ends in one of three ways: an error when no session could be opened or the read was cancelled, a
// listing with folders, or a listing that carries its own error. Only the last two hand a session
// id back for later reads.
Message browse_worker(BrowseRequest request, moor::CancelTokenPtr token, moor::Uuid request_id) {
  using Listed = moor::Result<RemoteListing>;
  // Set before the session is opened, so that the token covers opening as well as listing, and
  // still in force for the check_cancelled call further down.
  moor::CancelScope scope(std::move(token));
  moor::Uuid session;
  if (request.reuse_session) {
    session = *request.reuse_session;
  } else {
    auto opened = moor::desktop::open_remote_browser(*request.catalog, request.store, request.project_id,
                                                     request.source, std::move(request.secret));
    if (!opened) return msg::RemoteFolderListed{request_id, Listed(opened.error())};
    session = *opened;
  }
  // A view into request.folder, which lives until the worker returns. It stays empty when no
  // folder was asked for, which is different from asking for an empty path.
  std::optional<std::string_view> folder;
  if (request.folder) folder = *request.folder;
  auto listed = moor::desktop::list_remote_folder(*request.catalog, session, folder);
  // A read cancelled meanwhile ends its session, whatever the listing gave:
  // nobody will show the listing or list in that session again.
  if (moor::Result<void> wanted = moor::check_cancelled(); !wanted) {
    (void)moor::desktop::close_remote_browser(*request.catalog, session);
    return msg::RemoteFolderListed{request_id, Listed(wanted.error())};
  }
  RemoteListing listing;
  listing.session_id = session;
  if (listed) {
    listing.path = std::move(listed->path);
    listing.folders = std::move(listed->folders);
  } else {
    // The session outlives a failed listing, so its id goes back with the path that was asked for,
    // and another folder can be tried through reuse_session without signing in again.
    listing.path = request.folder.value_or("");
    listing.error = listed.error();
  }
  return msg::RemoteFolderListed{request_id, Listed(std::move(listing))};
}

}  // namespace quillmoor

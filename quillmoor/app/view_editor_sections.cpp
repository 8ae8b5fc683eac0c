/*
 * Fills the part of the editor form that depends on the kind of source, and the database part
 * below it. connection_section switches on the kind and appends to the caller's column;
 * database_section returns one element and is called separately. Several kinds share the same
 * editor fields under different labels, so a field's meaning depends on the kind. Checkboxes and
 * choices decide which further inputs are drawn, and since the form is rebuilt from the state, a
 * changed toggle shows its inputs on the next draw.
 */
#include "moor-core/source/source_kinds.h"
#include "moor-core/texts/app_texts.h"
#include "moor-core/texts/archive_texts.h"
#include "moor-core/texts/database_texts.h"
#include "moor-core/texts/job_texts.h"
#include "moor-core/texts/kubernetes_texts.h"
#include "moor-core/texts/project_texts.h"
#include "moor-core/texts/remote_texts.h"
#include "moor-core/texts/s3_texts.h"
#include "moor-core/texts/web_texts.h"
#include "quillmoor/app/editor_conversion.h"
#include "quillmoor/app/view_editor.h"

// The connection sections by kind and the database section of the editor.
namespace quillmoor::editor_view {
namespace {

// The same text in both languages.
constexpr moor::TextPair kTlsLabel{"TLS", "TLS"};

Element pair_row(std::vector<Element> children) { return row(std::move(children)).with_spacing(10).fill_width(); }

// Appends its rows straight to the form's column, unlike the server and S3 sections, which return
// one nested column with spacing of its own.
void http_section(const Form& f, std::vector<Element>& out) {
  const moor::HttpOptions& h = f.editor.project.source.http;
  out.push_back(labelled_input(f, Field::StartUrl, moor::texts::kSiteUrl, "https://example.com/"));
  out.push_back(editor_checkbox(f, moor::texts::kDownloadOnlyStartingURLsSection, h.restrict_to_section,
                                Toggle::RestrictToSection));
  // The limits are text inputs like the rest; the numbers here are placeholders, shown as examples
  // and not written into the project.
  out.push_back(pair_row({labelled_input(f, Field::MaxPages, moor::texts::kPageLimit, "200"),
                          labelled_input(f, Field::MaxDepth, moor::texts::kLinkDepth, "3"),
                          labelled_input(f, Field::MaxMegabytes, moor::texts::kDownloadLimitMiB, "250")}));
  out.push_back(labelled_input(f, Field::ParallelDownloads, moor::texts::kParallelDownloads, "4"));
  out.push_back(editor_checkbox(f, moor::texts::kRespectRobotsTxt, h.respect_robots, Toggle::RespectRobots));
  out.push_back(editor_checkbox(f, moor::texts::kDiscoverPagesThroughSitemapXml, h.use_sitemap, Toggle::UseSitemap));
  out.push_back(
      labelled_input(f, Field::AdditionalUrls, moor::texts::kAdditionalStartURLs, "https://example.com/docs/"));
  out.push_back(pair_row({labelled_input(f, Field::IncludePaths, moor::texts::kIncludePagesUnderPaths, "/docs /blog"),
                          labelled_input(f, Field::ExcludePaths, moor::texts::kExcludePaths, "/cart /search")}));
  out.push_back(
      labelled_input(f, Field::CdnOrigins, moor::texts::kAllowedCdnOriginsForAssets, "https://cdn.example.com"));
  out.push_back(
      labelled_input(f, Field::ResourceTypes, moor::texts::kMimeTypesOfAssetsToDownload, "text/css image/* font/*"));
  // One hint for the list inputs above it, which take several entries in a single line.
  out.push_back(hint(moor::texts::kSeparateEntriesWithSpacesPathsMatchEntireSegments));
  out.push_back(editor_checkbox(f, moor::texts::kHttpBasicOverHttps, h.basic_auth, Toggle::BasicAuth));
  // The sign-in inputs are drawn only while the toggle is on.
  if (h.basic_auth) {
    // An empty id marks a project that has not been saved, so there is no stored password to keep
    // and the placeholder stays blank.
    const bool saved = !f.editor.project.id.empty();
    out.push_back(pair_row({labelled_input(f, Field::Username, moor::texts::kHttpBasicUsername, ""),
                            labelled_input(f, Field::Password, moor::texts::kHttpBasicPassword,
                                           saved ? moor::texts::kLeaveBlankToKeepSavedPassword.str() : "")}));
  }
  out.push_back(editor_checkbox(f, moor::texts::kSendProfileCookies, h.use_cookies, Toggle::UseCookies));
  if (h.use_cookies) {
    out.push_back(
        labelled_input(f, Field::Cookies, moor::texts::kCookiesInCookieHeaderFormat, "session=…; locale=ru"));
  }
  // Shown once even when both toggles are on, because the rule is the same for the password and
  // the cookies.
  if (h.basic_auth || h.use_cookies) out.push_back(hint(moor::texts::kBlankFieldKeepsSavedValueForSameAddress));
  out.push_back(editor_checkbox(f, moor::texts::kBrowserMode, h.browser_render, Toggle::BrowserRender));
  if (h.browser_render) out.push_back(hint(moor::texts::kChromeOrChromiumRunsJavaScriptAndScrollsPages));
}

// Serves FTP, FTPS and SFTP: they share address, folder and database checkbox and differ in how
// the user signs in and how the server is verified.
Element server_section(const Form& f) {
  const moor::SourceConfig& s = f.editor.project.source;
  std::vector<Element> items;
  items.push_back(pair_row({labelled_input(f, Field::Host, moor::texts::kServer, "files.example.com"),
                            labelled_input(f, Field::Port, moor::texts::kPort, "22"),
                            labelled_input(f, Field::Username, moor::texts::kUsername, "")}));
  items.push_back(labelled_input(f, Field::ParallelDownloads, moor::texts::kParallelDownloads, "4"));
  // SFTP gets the SSH sign-in and the host key panel; the other two get a plain password input.
  const bool over_sftp = s.kind == moor::SourceKind::Sftp;
  if (over_sftp) {
    items.push_back(ssh_auth_block(f, SshTarget::Site));
    items.push_back(host_key_panel(f, SshTarget::Site));
  } else {
    items.push_back(
        labelled_input(f, Field::Password, moor::texts::kFtpFtpsPassword, saved_password_placeholder(f.editor)));
    // Plain FTP shows the checkbox that allows an unencrypted connection. The other branch is
    // FTPS, the one kind left here, which takes a CA certificate instead.
    if (s.kind == moor::SourceKind::Ftp) {
      items.push_back(
          editor_checkbox(f, moor::texts::kAllowUnencryptedFtp, s.ftp.allow_insecure, Toggle::FtpAllowInsecure));
    } else {
      items.push_back(
          file_input(f, Field::FtpCaCertificate, moor::texts::kCaCertificate, moor::texts::kSystemTrustStore.str()));
    }
  }
  std::optional<Message> browse;
  // Browsing connects to the server, so over SFTP the host key must be trusted first; FTP and FTPS
  // need only an enabled form. The message has no path, so it does not start from what is typed in
  // the folder input.
  if (f.enabled && (!over_sftp || f.editor.source_host_key_trusted)) browse = msg::BrowseRemoteFolder{};
  items.push_back(
      row({labelled_input(f, Field::Root, moor::texts::kServerFolder, moor::texts::kChooseFolderOrEnterPath.str()),
           action_button(moor::texts::kBrowseEllipsis.str(), std::move(browse)).with_id("browse")})
          .with_spacing(9)
          .fill_width());
  // The checkbox mirrors whether the project holds a database at all. Its inputs are not drawn
  // here but by database_section, after the whole connection part.
  items.push_back(
      editor_checkbox(f, moor::texts::kAddDatabase, f.editor.project.database.has_value(), Toggle::Database));
  return column(std::move(items)).with_spacing(11).fill_width();
}

// Reuses the general source fields: Host holds the bucket, Root the key prefix, Username the
// access key id and Password the secret key. Code that reads these fields has to look at the kind
// first.
Element s3_section(const Form& f) {
  return column(
             {pair_row({labelled_input(f, Field::Host, moor::texts::kBucket, "example-bucket"),
                        labelled_input(f, Field::S3Region, moor::texts::kRegion, "us-east-1")}),
              labelled_input(f, Field::S3Endpoint, moor::texts::kS3CompatibleEndpoint,
                             moor::texts::kLeaveBlankForAmazonS3.str()),
              labelled_input(f, Field::Root, moor::texts::kKeyPrefixOptional, "media/"),
              labelled_input(f, Field::Username, moor::texts::kAccessKeyId, ""),
              labelled_input(f, Field::Password, moor::texts::kSecretAccessKey, saved_password_placeholder(f.editor)),
              editor_checkbox(f, moor::texts::kBackUpObjectVersionsAndDeleteMarkers,
                              f.editor.project.source.s3.include_versions, Toggle::S3IncludeVersions)})
      .with_spacing(12)
      .fill_width();
}

// Here Root is the local kubeconfig file, Username the context and Host the path to kubectl.
// Password is not a sign-in: it is the password that encrypts the backup.
void kubernetes_section(const Form& f, std::vector<Element>& out) {
  // Root and Host get file buttons because they name local files for this kind, but neither is in
  // is_path, so their text is shown as stored.
  out.push_back(file_input(f, Field::Root, moor::texts::kLocalKubeconfig, ""));
  out.push_back(labelled_input(f, Field::Username, moor::texts::kKubernetesContext, ""));
  out.push_back(file_input(f, Field::Host, moor::texts::kPathToKubectlIfNotFoundAutomatically, ""));
  out.push_back(labelled_input(f, Field::Password, moor::texts::kBackupEncryptionPasswordAtLeast12Characters,
                               saved_password_placeholder(f.editor)));
}

}  // namespace

void connection_section(const Form& f, std::vector<Element>& out) {
  switch (f.editor.project.source.kind) {
    case moor::SourceKind::Http: http_section(f, out); break;
    case moor::SourceKind::Ftp:
    case moor::SourceKind::Ftps:
    case moor::SourceKind::Sftp: out.push_back(server_section(f)); break;
    case moor::SourceKind::S3: out.push_back(s3_section(f)); break;
    case moor::SourceKind::Kubernetes: kubernetes_section(f, out); break;
    // A local source has no connection to fill in, so a text points to the backups tab instead.
    case moor::SourceKind::Local:
      out.push_back(text(moor::texts::kFindEarlierBackupsOnBackupsTabChooseNetwork.str())
                        .with_size(13)
                        .with_tone(Tone::Muted)
                        .wrapped());
      break;
    // These kinds append nothing; the form then goes straight from the kind row to what follows
    // it.
    case moor::SourceKind::Database:
    case moor::SourceKind::Unknown: break;
  }
}

Element database_section(const Form& f) {
  // Dereferenced without a check: view_project_editor calls this only when the project has a
  // database.
  const moor::DatabaseConfig& d = *f.editor.project.database;
  using T = moor::DatabaseTransport;
  using E = moor::DatabaseEngine;
  // Engine and transport are read once here and steer the rest: the engine decides on the tunnel
  // button, the port example and the routine and event checkboxes, the transport on the TLS and
  // SSH parts.
  const bool postgres = d.engine == E::Postgresql;
  const bool over_ssh = moor::transport_uses_ssh(d.transport);
  std::vector<ChoiceItem> transports = choice_items<ChooseDatabaseTransport, T>(
      {{T::Direct, moor::texts::kDirectDatabaseConnection}, {T::Ssh, moor::texts::kViaSsh}});
  // The tunnel is offered for PostgreSQL alone; for MySQL and MariaDB the row ends after the
  // direct and SSH buttons.
  if (postgres) transports.push_back({ChooseDatabaseTransport{T::SshTunnel}, moor::texts::kThroughSshTunnel.str()});
  std::vector<Element> items;
  items.push_back(text(moor::texts::kDatabase.str()).with_face(Face::InterBold).with_size(18));
  items.push_back(choice_row(f, moor::texts::kDatabaseConnection, ChooseDatabaseTransport{d.transport}, transports));
  items.push_back(choice_row(f, moor::texts::kDatabaseEngine, ChooseDatabaseEngine{d.engine},
                             {{ChooseDatabaseEngine{E::Mysql}, "MySQL"},
                              {ChooseDatabaseEngine{E::Mariadb}, "MariaDB"},
                              {ChooseDatabaseEngine{E::Postgresql}, "PostgreSQL"}}));
  items.push_back(pair_row({labelled_input(f, Field::DbName, moor::texts::kDatabaseName, "site_database"),
                            labelled_input(f, Field::DbUsername, moor::texts::kDatabaseUser, "db_user")}));
  items.push_back(pair_row(
      {labelled_input(f, Field::DbHost,
                      over_ssh ? moor::texts::kDatabaseHostAsSeenFromSshServer : moor::texts::kDatabaseServer,
                      "127.0.0.1"),
       labelled_input(f, Field::DbPort, moor::texts::kDatabasePort, postgres ? "5432" : "3306")}));
  // The offer to keep the saved password is made only while the connection is unchanged, because a
  // stored password belongs to the server it was entered for.
  items.push_back(labelled_input(
      f, Field::DbPassword, moor::texts::kDatabasePassword,
      database_connection_unchanged(f.editor) ? moor::texts::kLeaveBlankToKeepSavedPassword.str() : std::string()));
  if (!postgres) {
    items.push_back(
        row({editor_checkbox(f, moor::texts::kProceduresAndFunctions, d.include_routines, Toggle::IncludeRoutines),
             editor_checkbox(f, moor::texts::kEvents, d.include_events, Toggle::IncludeEvents)})
            .with_spacing(10));
  }
  // TLS and the path of the dump program matter only when the dump runs on this computer;
  // otherwise these inputs are left out.
  if (moor::transport_runs_local_dump(d.transport)) {
    using M = moor::DatabaseTlsMode;
    items.push_back(choice_row(f, kTlsLabel, ChooseDatabaseTlsMode{d.tls_mode},
                               choice_items<ChooseDatabaseTlsMode, M>(
                                   {{M::VerifyFull, moor::texts::kVerifyCertificateAndServerName},
                                    {M::Disable, moor::texts::kNoTls}})));
    // A CA certificate has no use without TLS, so its input goes away. The comparison is with
    // Disable, so a mode that matches neither button still shows the input.
    if (d.tls_mode != M::Disable) {
      items.push_back(file_input(f, Field::DbCaCertificate, moor::texts::kCaCertificate,
                                 moor::texts::kPathToPemCertificate.str()));
    }
    items.push_back(file_input(f, Field::DbClientPath, moor::texts::kLocalDumpUtility,
                               moor::texts::kSearchPathAndHomebrewAutomatically.str()));
  }
  if (over_ssh) {
    // Whether the site's SSH connection can be shared depends on the source kind, not on the
    // database settings.
    const bool source_ssh_offered =
        moor::source::source_kind_row(f.editor.project.source.kind).database_may_use_source_ssh;
    if (source_ssh_offered) {
      items.push_back(
          editor_checkbox(f, moor::texts::kReuseThisSitesSshSftpConnection, d.use_source_ssh, Toggle::UseSourceSsh));
    }
    // Both parts are needed to hide the separate SSH inputs. If use_source_ssh is still set after
    // a change to a kind that cannot share its connection, the flag is ignored here and the
    // database's own server, sign-in and host key are asked for.
    if (!(source_ssh_offered && d.use_source_ssh)) {
      items.push_back(
          pair_row({labelled_input(f, Field::DbSshHost, moor::texts::kDatabaseSshServer, "ssh.example.com"),
                    labelled_input(f, Field::DbSshPort, moor::texts::kSshPort, "22"),
                    labelled_input(f, Field::DbSshUsername, moor::texts::kSshUser, "")}));
      items.push_back(ssh_auth_block(f, SshTarget::Database));
      items.push_back(host_key_panel(f, SshTarget::Database));
    }
  }
  // The size and time limits close the section for all engines and transports, as they apply to
  // the dump wherever it runs.
  items.push_back(pair_row({labelled_input(f, Field::DbMaxMegabytes, moor::texts::kDumpLimitMiB, "2048"),
                            labelled_input(f, Field::DbTimeoutMinutes, moor::texts::kDumpTimeoutMinutes, "30")}));
  return column(std::move(items)).with_spacing(11).fill_width();
}

}  // namespace quillmoor::editor_view

/*
 * Turns the update endpoint's JSON into a typed manifest and decides from it whether there is an
 * update to offer. A body goes through parse_update_manifest first and then select_update_asset,
 * which puts the chosen package's address through require_https_update_url. check_update_redirect
 * applies that same URL rule to a redirect and adds a limit on their number.
 */
#include "moor-desktop/update_check/update_manifest.h"

#include "moor-core/json/record.h"
#include "moor-core/texts/update_texts.h"
#include "moor-desktop/update_check/release_date.h"

namespace moor::desktop {

constexpr auto Asset::json_record() {
  using namespace moor::json;
  return record<Asset>("Asset", field("signature", &Asset::signature), field("url", &Asset::url));
}

constexpr auto UpdateManifest::json_record() {
  using namespace moor::json;
  // Only platforms is marked defaulted: a manifest without that key still decodes, and
  // select_update_asset then finds no package.
  return record<UpdateManifest>("UpdateManifest", field("version", &UpdateManifest::version),
                                field("pub_date", &UpdateManifest::pub_date), field("notes", &UpdateManifest::notes),
                                field("platforms", &UpdateManifest::platforms).defaulted());
}

moor::Result<UpdateManifest> parse_update_manifest(std::string_view body) {
  return moor::json::decode<UpdateManifest>(body);
}

moor::Result<moor::Url> require_https_update_url(std::string_view text) {
  moor::Url url = TRY(moor::Url::parse(text));
  if (url.scheme() != "https" || !url.username().empty() || !url.password().empty()) {
    return moor::Error(moor::texts::kUpdateUrlMustUseHttps);
  }
  return url;
}

moor::Result<void> check_update_redirect(const moor::Url& next, const std::vector<moor::Url>& visited) {
  // The request's own URL counts in visited, so sizes 1 to 4 pass and size 5 means four redirects
  // were already followed.
  if (visited.size() > kMaxUpdateRedirects || !require_https_update_url(next.href())) {
    return moor::Error(moor::texts::kInvalidUpdateRedirect);
  }
  return {};
}

moor::Result<std::optional<UpdateInfo>> select_update_asset(const UpdateManifest& manifest,
                                                            const SemanticVersion& current, std::string_view target) {
  std::string_view written = manifest.version;
  while (written.starts_with('v')) written.remove_prefix(1);
  SemanticVersion offered = TRY(SemanticVersion::parse(written));
  // Build metadata takes part in this order: 0.2.7+1 counts as newer than 0.2.7.
  if (offered <= current) return std::optional<UpdateInfo>();
  const auto asset = manifest.platforms.find(std::string(target));
  // Tested before date and signature, so a release without this target's package is no update
  // rather than an error, even when its date is missing.
  if (asset == manifest.platforms.end()) return std::optional<UpdateInfo>();
  if (!manifest.pub_date) return moor::Error(moor::texts::kUpdateIsMissingItsReleaseDate);
  const std::int64_t pub_date = TRY(parse_rfc3339_seconds(*manifest.pub_date));
  if (pub_date < 0) return moor::Error(moor::texts::kInvalidReleaseDate);
  if (asset->second.signature.empty()) return moor::Error(moor::texts::kMissingUpdateSignature);
  moor::Url url = TRY(require_https_update_url(asset->second.url));
  return std::optional<UpdateInfo>(
      UpdateInfo{std::move(offered), std::move(url), asset->second.signature, manifest.notes, pub_date});
}

}  // namespace moor::desktop

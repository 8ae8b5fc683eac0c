/*
 * Checks whether a published manifest offers an update for this build. The build's settings become
 * a channel, its address is completed with version, platform and architecture, and the fetched
 * body is parsed and passed to the selection of an asset. The first failing step ends the check
 * with its error, while a fetch without a body is a success that carries no update.
 */
#include "quillmoor/app/update_check/update_check.h"

#include "moor-core/texts/update_texts.h"
#include "quillmoor/app/product.h"

namespace quillmoor {
namespace {

bool blank(std::string_view s) { return s.find_first_not_of(" \t\r\n\v\f") == std::string_view::npos; }

void replace_all(std::string& text, std::string_view placeholder, std::string_view value) {
  // The search resumes behind the inserted value, so a value that contains the placeholder is not
  // expanded again and the loop ends.
  for (std::size_t at = text.find(placeholder); at != std::string::npos;
       at = text.find(placeholder, at + value.size())) {
    text.replace(at, placeholder.size(), value);
  }
}

}  // namespace

UpdateChannel build_update_channel() {
  UpdateChannel channel{MOOR_UPDATE_URL, MOOR_UPDATE_PUBLIC_KEY, {}};
  if (!blank(MOOR_UPDATE_CA_FILE)) channel.fetch.extra_ca_file = std::filesystem::path(MOOR_UPDATE_CA_FILE);
  return channel;
}

moor::Result<void> update_channel_configured(const UpdateChannel& channel) {
  if (blank(channel.url) || blank(channel.public_key)) {
    return moor::Error(moor::texts::kUpdateChannelIsNotConfiguredForThisBuild);
  }
  return {};
}

std::string update_request_url(std::string_view url) {
  std::string request(url);
  replace_all(request, "{{current_version}}", kVersion);
  replace_all(request, "{{target}}", kUpdatePlatform);
  replace_all(request, "{{arch}}", kUpdateArch);
  return request;
}

moor::Result<std::optional<UpdateInfo>> check_for_update(const UpdateChannel& channel) {
  TRY(update_channel_configured(channel));
  const std::optional<std::string> body = TRY(fetch_update_manifest(update_request_url(channel.url), channel.fetch));
  if (!body) return std::optional<UpdateInfo>();
  const UpdateManifest manifest = TRY(parse_update_manifest(*body));
  static const SemanticVersion current = MUST(SemanticVersion::parse(kVersion));
  return select_update_asset(manifest, current, kUpdateTarget);
}

}  // namespace quillmoor

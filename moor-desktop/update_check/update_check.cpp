#include "moor-desktop/update_check/update_check.h"

#include "moor-core/texts/update_texts.h"

namespace moor::desktop {
namespace {

bool blank(std::string_view s) { return s.find_first_not_of(" \t\r\n\v\f") == std::string_view::npos; }

void replace_all(std::string& text, std::string_view placeholder, std::string_view value) {
  for (std::size_t at = text.find(placeholder); at != std::string::npos;
       at = text.find(placeholder, at + value.size())) {
    text.replace(at, placeholder.size(), value);
  }
}

// The version of this build: the endpoint is told it, and an offered update
// must be newer.
constexpr std::string_view kRunningVersion = MOOR_VERSION;

// The URL with every placeholder replaced: the running version, the platform
// and the architecture.
std::string update_request_url(std::string_view url) {
  std::string request(url);
  replace_all(request, "{{current_version}}", kRunningVersion);
  replace_all(request, "{{target}}", kUpdatePlatform);
  replace_all(request, "{{arch}}", kUpdateArch);
  return request;
}

}  // namespace

moor::Result<void> update_channel_configured(const UpdateChannel& channel) {
  if (blank(channel.url) || blank(channel.public_key)) {
    return moor::Error(moor::texts::kUpdateChannelIsNotConfiguredForThisBuild);
  }
  return {};
}

moor::Result<std::optional<UpdateInfo>> check_for_update(const UpdateChannel& channel) {
  TRY(update_channel_configured(channel));
  const std::optional<std::string> body = TRY(fetch_update_manifest(update_request_url(channel.url), channel.fetch));
  if (!body) return std::optional<UpdateInfo>();
  const UpdateManifest manifest = TRY(parse_update_manifest(*body));
  static const SemanticVersion current = MUST(SemanticVersion::parse(kRunningVersion));
  return select_update_asset(manifest, current, kUpdateTarget);
}

}  // namespace moor::desktop

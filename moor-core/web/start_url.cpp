#include "moor-core/web/start_url.h"

#include "moor-core/texts/web_texts.h"

namespace moor::web {

Result<Url> parse_start_url(std::string_view text) {
  Result<Url> parsed = Url::parse(text);
  if (!parsed) return Error(texts::kEnterCompleteUrl).set_cause(std::move(parsed).error());
  if (parsed->scheme() != "http" && parsed->scheme() != "https") return Error(texts::kUseHttpOrHttpsUrl);
  if (!parsed->username().empty() || !parsed->password().empty()) {
    return Error(texts::kEnterUrlWithoutUsernameOrPassword);
  }
  return parsed;
}

Result<Url> validate_cdn_origin(std::string_view text) {
  Url origin = TRY(parse_start_url(text));
  if (origin.path() != "/" || origin.query().has_value() || text.find('#') != std::string_view::npos) {
    return Error(texts::kEnterCdnSchemeAndHostWithOptionalPort);
  }
  return origin;
}

}  // namespace moor::web

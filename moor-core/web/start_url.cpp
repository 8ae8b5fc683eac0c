#include "moor-core/web/start_url.h"

#include "moor-core/texts/web_texts.h"
#include "moor-core/web/white_space.h"

namespace moor::web {

Result<Url> parse_start_url(std::string_view text) {
  // The URL parser trims only C0 controls and spaces; a pasted address may
  // carry no-break or ideographic spaces too.
  Result<Url> parsed = Url::parse(trim_space(text));
  if (!parsed) return Error(texts::kEnterCompleteUrl).set_cause(std::move(parsed).error());
  if ((parsed->scheme() != "http" && parsed->scheme() != "https") || !parsed->has_host()) {
    return Error(texts::kUseHttpOrHttpsUrl);
  }
  if (!parsed->username().empty() || !parsed->password().empty()) {
    return Error(texts::kEnterUrlWithoutUsernameOrPassword);
  }
  // Later steps compare and store the text form: it never carries a fragment.
  parsed->set_fragment(std::nullopt);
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

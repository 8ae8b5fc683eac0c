/*
 * Builds the error for a libcurl code from curl's own message, the detail in parentheses if there
 * is one, and the numeric code.
 */
#include "moor-core/web/download/http_error.h"

#include <string>

namespace moor::web {

Error curl_error(CURLcode code, std::string_view detail) {
  std::string text = curl_easy_strerror(code);
  if (!detail.empty()) text += " (" + std::string(detail) + ")";
  Error error(ErrorKind::Curl, std::move(text));
  error.set_code(static_cast<long>(code));
  return error;
}

}  // namespace moor::web

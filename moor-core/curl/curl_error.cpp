/*
 * Builds an Error from a CURLcode and fixes its transient flag at that moment from the code alone;
 * a code outside the listed five, CURLE_OK included, is not transient, and the detail never
 * changes that.
 */
#include "moor-core/curl/curl_error.h"

#include <string>

namespace moor::curl {

bool is_transient_curl_code(CURLcode code) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR: return true;
    default: return false;
  }
}

Error curl_error(CURLcode code, std::string_view detail) {
  std::string text = curl_easy_strerror(code);
  if (!detail.empty()) text += " (" + std::string(detail) + ")";
  Error error(ErrorKind::Curl, std::move(text));
  error.set_library_code(CodeLibrary::Curl, static_cast<long>(code)).set_transient(is_transient_curl_code(code));
  return error;
}

}  // namespace moor::curl

/*
 * Decides by origin whether a request gets the secret headers; without a start URL it returns
 * before either value is read, leaving the request unchanged.
 */
#include "moor-core/web/download/http_credentials.h"

#include "moor-core/web/scope/crawl_scope.h"

namespace moor::web {

void apply_http_credentials(const HttpCredentials& credentials, HttpRequest& request) {
  if (!credentials.start_url || !same_origin(*credentials.start_url, request.url())) return;
  if (credentials.authorization) request.set_header("Authorization", credentials.authorization->view(), true);
  if (credentials.cookie) request.set_header("Cookie", credentials.cookie->view(), true);
}

}  // namespace moor::web

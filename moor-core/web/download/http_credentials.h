#pragma once

// The HTTP profile credentials as the crawl's requests need them: the origin
// of the HTTPS start URL that scopes them, the ready header values (Basic
// "Authorization" and "Cookie", held in wiping buffers and handed to the HTTP
// client as sensitive) and the version of the stored secrets. Building them
// from the stored secrets is the credentials step's; the fetch only applies
// them.
//
// Threads: immutable once built; read on the crawl's job thread.

#include <optional>

#include "moor-core/base/secret_buffer.h"
#include "moor-core/json/uuid.h"
#include "moor-core/url/url.h"
#include "moor-core/web/download/http_client.h"

namespace moor::web {

struct HttpCredentials {
  std::optional<Url> start_url;  // none: neither Basic nor cookies are on
  std::optional<SecretBuffer> authorization;
  std::optional<SecretBuffer> cookie;
  std::optional<Uuid> version;
};

// Sets "Authorization" and "Cookie" (replacing earlier values) only when the
// credentials have a start URL whose origin equals the request URL's origin;
// a request to any other origin, a redirect target included, gets neither.
void apply_http_credentials(const HttpCredentials& credentials, HttpRequest& request);

}  // namespace moor::web

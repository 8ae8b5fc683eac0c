/*
 * Picks a request's proxy from the URL scheme and the environment, reading variables through a
 * getter so that a caller can supply its own.
 */
#include "moor-core/web/download/proxy_settings.h"

#include <cstdlib>

namespace moor::web {
namespace {

// A variable set to an empty text counts as unset, so an empty HTTPS_PROXY falls through to
// https_proxy and then to ALL_PROXY.
std::optional<std::string> either(const EnvironmentGetter& env, const char* upper, const char* lower) {
  if (std::optional<std::string> v = env(upper); v && !v->empty()) return v;
  if (std::optional<std::string> v = env(lower); v && !v->empty()) return v;
  return std::nullopt;
}

}  // namespace

std::optional<std::string> process_environment(const char* name) {
  const char* value = std::getenv(name);  // NOLINT(concurrency-mt-unsafe): read-only use
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

ProxyChoice proxy_for(const Url& url, const EnvironmentGetter& environment) {
  ProxyChoice choice;
  std::optional<std::string> proxy;
  // Under CGI a client's Proxy header arrives as HTTP_PROXY, so a present REQUEST_METHOD, even an
  // empty one, rules out both http names; ALL_PROXY is still tried.
  if (url.scheme() == "https") {
    proxy = either(environment, "HTTPS_PROXY", "https_proxy");
  } else if (url.scheme() == "http" && !environment("REQUEST_METHOD")) {
    proxy = either(environment, "HTTP_PROXY", "http_proxy");
  }
  if (!proxy) proxy = either(environment, "ALL_PROXY", "all_proxy");
  choice.proxy = proxy.value_or("");
  choice.no_proxy = either(environment, "NO_PROXY", "no_proxy").value_or("");
  return choice;
}

}  // namespace moor::web

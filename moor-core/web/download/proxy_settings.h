#pragma once

// Proxies of the crawl's HTTP client, from the environment only: for https
// URLs HTTPS_PROXY (or https_proxy), for http URLs HTTP_PROXY (or
// http_proxy; ignored when REQUEST_METHOD is set, as under CGI), else
// ALL_PROXY (or all_proxy); NO_PROXY (or no_proxy) lists the hosts that go
// direct. The upper-case name is looked up first. No system settings are read.
//
// Threads: any; reads the environment through the given getter.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "moor-core/url/url.h"

namespace moor::web {

using EnvironmentGetter = std::function<std::optional<std::string>(const char* name)>;

struct ProxyChoice {
  std::string proxy;  // empty: connect directly
  std::string no_proxy;
};

// The getter of the process environment (getenv).
[[nodiscard]] std::optional<std::string> process_environment(const char* name);

[[nodiscard]] ProxyChoice proxy_for(const Url& url, const EnvironmentGetter& environment = process_environment);

}  // namespace moor::web

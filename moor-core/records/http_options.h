#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "moor-core/json/record.h"

namespace moor {

// The settings of a website crawl: the `http` of a project's connection and
// the `limits` of a crawl report. The crawl hashes the compact text as part
// of a workspace's identity, so equal settings always give equal bytes: the
// fifteen keys are always written, in this order, lists in the order held.
//
// Every key is defaulted: a missing key or array element keeps the value
// below. The decoder tests only types and widths; the ranges and list rules
// belong to the settings check that runs when a project is saved and when a
// crawl starts.
struct HttpOptions {
  std::uint64_t max_pages = 200;         // count ("usize")
  std::uint64_t max_depth = 3;           // count ("usize")
  std::uint64_t max_megabytes = 250;     // MiB ("u64")
  std::uint64_t parallel_downloads = 4;  // count ("usize")
  bool respect_robots = true;
  bool restrict_to_section = false;
  bool use_sitemap = false;
  std::vector<std::string> additional_urls;
  std::vector<std::string> include_paths;
  std::vector<std::string> exclude_paths;
  std::vector<std::string> resource_types;
  std::vector<std::string> cdn_origins;
  bool basic_auth = false;
  bool use_cookies = false;
  bool browser_render = false;

  friend bool operator==(const HttpOptions&, const HttpOptions&) = default;

  static constexpr auto json_record() {
    using namespace json;
    using H = HttpOptions;
    return record<H>(
        "HttpOptions", field("max_pages", &H::max_pages, usize).defaulted(),
        field("max_depth", &H::max_depth, usize).defaulted(), field("max_megabytes", &H::max_megabytes).defaulted(),
        field("parallel_downloads", &H::parallel_downloads, usize).defaulted(),
        field("respect_robots", &H::respect_robots).defaulted(),
        field("restrict_to_section", &H::restrict_to_section).defaulted(),
        field("use_sitemap", &H::use_sitemap).defaulted(), field("additional_urls", &H::additional_urls).defaulted(),
        field("include_paths", &H::include_paths).defaulted(), field("exclude_paths", &H::exclude_paths).defaulted(),
        field("resource_types", &H::resource_types).defaulted(), field("cdn_origins", &H::cdn_origins).defaulted(),
        field("basic_auth", &H::basic_auth).defaulted(), field("use_cookies", &H::use_cookies).defaulted(),
        field("browser_render", &H::browser_render).defaulted());
  }
};

}  // namespace moor

#pragma once

// The crawl report: what a crawl saved (`Resource`), the problems it met and
// the URLs it left out (`Issue`). Written indented as "http-report.json"
// beside the captured site and compact as the `report` of "crawl.json";
// "http-report.json" of a project's previous archive is read back for reuse.
//
// The readers check none of the crawl's own invariants (at most 500 issues,
// counts matching the lists): a report read back holds what its document
// says. Threads: plain values; stateless codecs, any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "moor-core/base/result.h"
#include "moor-core/json/record.h"
#include "moor-core/json/uuid.h"
#include "moor-core/records/crawl_request.h"
#include "moor-core/records/http_options.h"

namespace moor::crawl {

// The format number and kind of every report a crawl creates.
inline constexpr std::uint32_t kReportFormat = 1;
inline constexpr std::string_view kReportKind = "http_archive";

// One problem of a crawl, or one URL it left out by its rules: the URL
// (normalised) and the user text saying what happened, in the language of
// the crawl's thread.
struct Issue {
  std::string url;
  std::string reason;

  friend bool operator==(const Issue&, const Issue&) = default;

  static constexpr auto json_record() {
    using namespace json;  // NOLINT
    return record<Issue>("Issue", field("url", &Issue::url), field("reason", &Issue::reason));
  }
};

// One saved resource. Paths are relative to the folder of "http-report.json"
// ("original/...", "offline/..."). Optional members are left out when absent,
// empty or false, except `rendered`, which is always written.
struct Resource {
  std::string url;
  std::string final_url;
  std::vector<std::string> aliases;  // further URLs whose fetch ended here
  std::string original_path;
  std::string offline_path;
  std::uint16_t status = 0;
  std::string content_type;
  std::uint64_t bytes = 0;
  std::string sha256;  // lower-case hexadecimal
  std::optional<std::string> etag;
  std::optional<std::string> last_modified;
  bool reused = false;    // taken over unchanged from the previous archive
  bool rendered = false;  // captured by the headless browser
  std::vector<std::pair<std::string, std::string>> browser_headers;
  RequestHeaders request_headers;

  friend bool operator==(const Resource&, const Resource&) = default;

  static constexpr auto json_record() {
    using namespace json;  // NOLINT
    using R = Resource;
    return record<R>("Resource", field("url", &R::url), field("final_url", &R::final_url),
                     field("aliases", &R::aliases).defaulted().omit_if_empty(),
                     field("original_path", &R::original_path), field("offline_path", &R::offline_path),
                     field("status", &R::status), field("content_type", &R::content_type),
                     field("bytes", &R::bytes, usize), field("sha256", &R::sha256),
                     field("etag", &R::etag).defaulted().omit_if_absent(),
                     field("last_modified", &R::last_modified).defaulted().omit_if_absent(),
                     field("reused", &R::reused).defaulted().omit_if([](const bool& b) { return !b; }),
                     field("rendered", &R::rendered).defaulted(),
                     field("browser_headers", &R::browser_headers).defaulted().omit_if_empty(),
                     field("request_headers", &R::request_headers).defaulted().omit_if([](const RequestHeaders& h) {
                       return h.empty();
                     }));
  }
};

// The report of one crawl. A report the crawl creates starts with format 1,
// kind "http_archive", empty lists, zero counts and `partial` false.
struct Report {
  std::uint32_t format = kReportFormat;
  std::string kind{kReportKind};
  std::string start_url;
  std::string canonical_url;     // "" until the start page was fetched
  std::uint64_t created_at = 0;  // Unix seconds
  HttpOptions limits;
  std::vector<Resource> resources;
  std::vector<Issue> issues;
  std::vector<Issue> omissions;
  std::uint64_t omitted_count = 0;
  std::uint64_t skipped_external = 0;
  std::uint64_t depth_limited = 0;
  bool partial = false;
  std::string entrypoint;  // "" until the start page was saved
  std::optional<std::string> previous_archive;
  std::uint64_t reused_count = 0;
  std::optional<Uuid> auth_version;

  friend bool operator==(const Report&, const Report&) = default;

  static constexpr auto json_record() {
    using namespace json;  // NOLINT
    using R = Report;
    return record<R>(
        "Report", field("format", &R::format), field("kind", &R::kind), field("start_url", &R::start_url),
        field("canonical_url", &R::canonical_url), field("created_at", &R::created_at), field("limits", &R::limits),
        field("resources", &R::resources), field("issues", &R::issues), field("omissions", &R::omissions).defaulted(),
        field("omitted_count", &R::omitted_count, usize).defaulted(),
        field("skipped_external", &R::skipped_external, usize), field("depth_limited", &R::depth_limited, usize),
        field("partial", &R::partial), field("entrypoint", &R::entrypoint),
        field("previous_archive", &R::previous_archive).defaulted().omit_if_absent(),
        field("reused_count", &R::reused_count, usize).defaulted(),
        field("auth_version", &R::auth_version).defaulted().omit_if_absent());
  }
};

// Whole-document readers; a JsonError (kind Json) on failure, nothing of the
// document kept. The callers bound the size ("http-report.json": 32 MiB).
Result<Report> decode_crawl_report(std::string_view document);
Result<Resource> decode_crawl_resource(std::string_view document);
Result<Issue> decode_crawl_issue(std::string_view document);

// The compact form (inside "crawl.json") and the indented form (the bytes of
// "http-report.json", two-space indents, no final line feed). They fail only
// for a text that is not UTF-8 (kind Json).
Result<std::string> encode_crawl_report(const Report& report);
Result<std::string> encode_crawl_report_indented(const Report& report);

}  // namespace moor::crawl

#include "moor-core/records/crawl_report.h"

#include "moor-core/json/record_registry.h"

namespace moor::crawl {

Result<Report> decode_crawl_report(std::string_view document) { return json::decode<Report>(document); }

Result<Resource> decode_crawl_resource(std::string_view document) { return json::decode<Resource>(document); }

Result<Issue> decode_crawl_issue(std::string_view document) { return json::decode<Issue>(document); }

Result<std::string> encode_crawl_report(const Report& report) { return json::encode(report); }

Result<std::string> encode_crawl_report_indented(const Report& report) { return json::encode_indented(report); }

MOOR_JSON_REGISTER_RECORD(Report, "Report");
// "Resource" names the Kubernetes discovery record in the table.
MOOR_JSON_REGISTER_RECORD(Resource, "Resource");
MOOR_JSON_REGISTER_RECORD(Issue, "Issue");
// The report file's own form, so that case files hold its exact bytes.
MOOR_JSON_REGISTER_ROUND_TRIP("Report (indented)", [](std::string_view doc) -> Result<std::string> {
  auto report = decode_crawl_report(doc);
  if (!report) return std::move(report).error();
  return encode_crawl_report_indented(*report);
});

}  // namespace moor::crawl

/*
 * Turns the crawl store's records into compact JSON and back, each call handing the work to the
 * codec its record declares. Relations between members, such as committed against length, are not
 * checked here.
 */
#include "moor-core/records/crawl_store.h"

#include "moor-core/json/record_registry.h"

namespace moor::crawl {

Result<StoredBody> decode_stored_body(std::string_view document) { return json::decode<StoredBody>(document); }

Result<Partial> decode_partial_download(std::string_view document) { return json::decode<Partial>(document); }

Result<RenderedPage> decode_rendered_page(std::string_view document) { return json::decode<RenderedPage>(document); }

Result<std::string> encode_stored_body(const StoredBody& body) { return json::encode(body); }

Result<std::string> encode_partial_download(const Partial& partial) { return json::encode(partial); }

Result<std::string> encode_rendered_page(const RenderedPage& page) { return json::encode(page); }

MOOR_JSON_REGISTER_RECORD(StoredBody, "StoredBody");
MOOR_JSON_REGISTER_RECORD(Partial, "Partial");
MOOR_JSON_REGISTER_RECORD(RenderedPage, "RenderedPage");
// This record has no reader or writer of its own above; it travels inside a RenderedPage.
MOOR_JSON_REGISTER_RECORD(BrowserRequest, "BrowserRequest");

}  // namespace moor::crawl

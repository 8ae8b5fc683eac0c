/*
 * Ties the Snapshot record to the generic JSON encoder and decoder and registers it under its own
 * name.
 */
#include "moor-core/records/snapshot.h"

#include "moor-core/json/record_registry.h"

namespace moor {

Result<std::string> encode_snapshot_json(const Snapshot& snapshot) { return json::encode(snapshot); }

Result<Snapshot> decode_snapshot(std::string_view document) { return json::decode<Snapshot>(document); }

MOOR_JSON_REGISTER_RECORD(Snapshot, "Snapshot");

}  // namespace moor

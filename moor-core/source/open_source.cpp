/*
 * Opens a source through the opener in its kind's row; a row without one gives the shared "not
 * implemented" error, before the secret or context is used.
 */
#include "moor-core/source/open_source.h"

#include "moor-core/source/source_kinds.h"

namespace moor::source {

Error source_kind_not_implemented() {
  return Error(ErrorKind::Unsupported, "Source protocol not implemented in this version");
}

Result<OpenSource> open_source(const SourceConfig& config, const SecretBuffer* secret, const SourceContext& context) {
  const SourceKindRow& row = source_kind_row(config.kind);
  if (row.open == nullptr) return source_kind_not_implemented();
  return row.open(config, secret, context);
}

}  // namespace moor::source

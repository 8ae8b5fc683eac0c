/*
 * Finds the row for the config's kind in the table of source kinds and returns its check's result
 * unchanged; a row without a check refuses the kind.
 */
#include "moor-core/source/source_check.h"

#include "moor-core/source/source_kinds.h"
#include "moor-core/texts/project_texts.h"

namespace moor::source {

Result<void> check_source_connection(const SourceConfig& config, const SecretBuffer* secret,
                                     const SourceCheckSteps& steps) {
  const SourceKindRow& row = source_kind_row(config.kind);
  if (row.check == nullptr) return Error(texts::kThisConnectionTypeIsNoLongerSupported);
  return row.check(config, secret, steps);
}

}  // namespace moor::source

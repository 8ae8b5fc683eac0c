/*
 * Swaps an error whose chain reports a full disk or quota for one fixed text, and passes other
 * errors on unchanged.
 */
#include "moor-core/storage/disk_full.h"

#include "moor-core/texts/archive_texts.h"

namespace moor::storage {

bool is_disk_full(const Error& error) { return error.has_reason(ErrorReason::DiskFull); }

Error job_error(const Error& error) {
  if (!is_disk_full(error)) return error;
  // The reason is set anew because the fresh error drops the causes that carried it.
  return Error(error.kind(), texts::kDiskIsFullOrItsQuotaWasExceeded.str()).set_reason(ErrorReason::DiskFull);
}

std::string describe_job_error(const Error& error) { return job_error(error).chain_text(); }

}  // namespace moor::storage

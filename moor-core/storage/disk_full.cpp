#include "moor-core/storage/disk_full.h"

#include <cerrno>

#include "moor-core/texts/archive_texts.h"

namespace moor::storage {

bool is_disk_full(const Error& error) {
  return error.find([](const Error& e) {
    const std::optional<int> code = e.os_code();
    return code.has_value() && (*code == ENOSPC || *code == EDQUOT);
  }) != nullptr;
}

std::string describe_job_error(const Error& error) {
  if (is_disk_full(error)) return texts::kDiskIsFullOrItsQuotaWasExceeded.str();
  return error.chain_text();
}

}  // namespace moor::storage

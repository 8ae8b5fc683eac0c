#include "moor-core/storage/disk_full.h"

#include <cerrno>

namespace moor::storage {
namespace {

constexpr TextPair kDiskFull{
    "Диск заполнен или превышена дисковая квота. Освободите место и повторите задание; предыдущие архивы "
    "сохранены.",
    "The disk is full or its quota was exceeded. Free up space and run the job again. Earlier archives are "
    "still available."};

}  // namespace

bool is_disk_full(const Error& error) {
  return error.find([](const Error& e) {
    const std::optional<int> code = e.os_code();
    return code.has_value() && (*code == ENOSPC || *code == EDQUOT);
  }) != nullptr;
}

std::string describe_job_error(const Error& error) {
  if (is_disk_full(error)) return kDiskFull.str();
  return error.chain_text();
}

}  // namespace moor::storage

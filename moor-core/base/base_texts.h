#pragma once

#include "moor-core/base/text_pair.h"

// Texts that the base kit itself puts into errors (Error::cancelled). They live
// here, below the text headers, so that base needs nothing above it; the job
// texts include this header, so the stored text table still lists them.

namespace moor::texts {

inline constexpr TextPair kUserStoppedBackup{"Копирование остановлено пользователем", "The user stopped the backup"};

}  // namespace moor::texts

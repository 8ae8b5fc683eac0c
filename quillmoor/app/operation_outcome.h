#pragma once

#include <optional>
#include <string>
#include <variant>

#include "moor-core/base/ui_language.h"
#include "moor-desktop/job_log/job_log.h"
#include "quillmoor/app/backup_service.h"
#include "quillmoor/app/text_result.h"

// What a labelled operation answers when it succeeds. Kinds join as their
// actions are built.
namespace quillmoor::outcome {

struct CatalogChanged {
  std::optional<std::string> notice;
  CatalogOverview overview;
};
struct LanguageSaved {
  moor::UiLanguage language = moor::kUiRussian;
};
struct Notice {
  std::string text;
};
// "Reading log": the job's log, opened in the job log screen.
struct JobLogOpened {
  std::string job_id;
  moor::desktop::LogTail tail;
};

}  // namespace quillmoor::outcome

namespace quillmoor {

using OperationOutcome =
    std::variant<outcome::CatalogChanged, outcome::LanguageSaved, outcome::Notice, outcome::JobLogOpened>;
using OperationResult = TextResult<OperationOutcome>;

}  // namespace quillmoor

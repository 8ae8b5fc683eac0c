#pragma once

#include <optional>
#include <string>
#include <variant>

#include "moor-core/base/result.h"
#include "moor-core/base/ui_language.h"
#include "moor-desktop/job_log/job_log.h"
#include "quillmoor/app/archive_state.h"
#include "quillmoor/app/backup_service.h"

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
struct ArchivePinned {};
// The delete request echoed.
struct Deleted {
  DeleteTarget target;
};
// The archive request echoed, and whether the dialog must ask for a password.
struct ArchiveHeaderRead {
  std::string archive_path;
  std::optional<std::string> destination;
  bool password_required = false;
};
struct ArchiveJobFinished {
  CatalogOverview overview;
  ArchiveReport report;
};

}  // namespace quillmoor::outcome

namespace quillmoor {

using OperationOutcome =
    std::variant<outcome::CatalogChanged, outcome::LanguageSaved, outcome::Notice, outcome::JobLogOpened,
                 outcome::ArchivePinned, outcome::Deleted, outcome::ArchiveHeaderRead, outcome::ArchiveJobFinished>;
using OperationResult = moor::Result<OperationOutcome>;

}  // namespace quillmoor

/*
 * Loads and saves the crawl state as one file, treating an undecodable checkpoint as no
 * checkpoint.
 */
#include "moor-core/web/persistence/checkpoint_file.h"

#include "moor-core/web/persistence/workspace_files.h"

namespace moor::web {

Result<std::optional<crawl::Checkpoint>> load_checkpoint(const CrawlWorkspace& workspace) {
  const std::filesystem::path path = workspace.folder() / "crawl.json";
  std::optional<std::string> text = TRY(read_file_if_present(path));
  if (!text) return std::optional<crawl::Checkpoint>();
  // Checked by hand instead of with TRY, so a decode error leads to a fresh start.
  Result<crawl::Checkpoint> checkpoint = crawl::decode_crawl_checkpoint(*text);
  if (!checkpoint) {
    TRY(remove_file_if_present(path));
    return std::optional<crawl::Checkpoint>();
  }
  return std::optional<crawl::Checkpoint>(std::move(checkpoint).value());
}

Result<void> save_checkpoint(const CrawlWorkspace& workspace, const crawl::Checkpoint& checkpoint) {
  // Encoding runs first; if it fails, the old file is untouched.
  return write_file_atomically(workspace.folder() / "crawl.json", TRY(crawl::encode_crawl_checkpoint(checkpoint)));
}

}  // namespace moor::web

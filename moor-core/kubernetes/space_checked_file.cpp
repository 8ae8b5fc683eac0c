/*
 * Opens a new file and hands it to a writer that checks free space; closing goes through a sync
 * first.
 */
#include "moor-core/kubernetes/space_checked_file.h"

#include "moor-core/platform/file_handle.h"

namespace moor::kubernetes {

Result<SpaceCheckedFile> SpaceCheckedFile::create(const std::filesystem::path& path, std::filesystem::path folder,
                                                  storage::FreeSpaceProbe probe) {
  platform::FileHandle file = TRY(platform::open_file(path, platform::OpenMode::CreateNew));
  return SpaceCheckedFile(storage::CheckedFileWriter(std::move(file), std::move(folder), std::move(probe)));
}

Result<void> SpaceCheckedFile::sync_and_close() {
  // A failed sync returns here without the explicit close, leaving the file to its owner's
  // destructor.
  TRY(m_writer.sync());
  return m_writer.close();
}

}  // namespace moor::kubernetes

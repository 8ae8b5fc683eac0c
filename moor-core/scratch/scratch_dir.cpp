#include "moor-core/scratch/scratch_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "moor-core/storage/staged_file.h"

namespace moor {
namespace {

// A clash among 62^6 names is already unlikely; this many in a row means the
// folder is being filled on purpose, so give up rather than loop.
constexpr int kMaxNameAttempts = 64;

class OwnedFd {
 public:
  explicit OwnedFd(int fd) : m_fd(fd) {}
  ~OwnedFd() {
    if (m_fd >= 0) ::close(m_fd);
  }
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  [[nodiscard]] int get() const { return m_fd; }

 private:
  int m_fd;
};

// Opens a sub-folder for listing without following a link in its place.
DIR* open_folder_at(int parent_fd, const char* name) {
  const int fd = ::openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return nullptr;
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    const int saved = errno;
    ::close(fd);
    errno = saved;
  }
  return dir;
}

// The folder being emptied at one depth, and its name in the folder above.
struct Frame {
  DIR* dir;
  std::string name;
};

// Removes `name` inside `parent_fd`: a file or link by unlinkat, a folder by
// walking it depth first with one open descriptor per level (a heap stack, so
// a deep tree cannot overflow the thread's stack).
Result<void> remove_entry_at(int parent_fd, const std::string& top_name) {
  if (::unlinkat(parent_fd, top_name.c_str(), 0) == 0 || errno == ENOENT) return ok();
  if (errno != EISDIR && errno != EPERM) return Error::from_errno(errno);

  std::vector<Frame> stack;
  auto close_all = [&stack] {
    for (Frame& f : stack) ::closedir(f.dir);
    stack.clear();
  };
  auto push = [&stack](int at, const std::string& name) -> Result<bool> {
    DIR* dir = open_folder_at(at, name.c_str());
    if (dir != nullptr) {
      stack.push_back({dir, name});
      return true;
    }
    // Gone meanwhile, or replaced by a link or file: remove that instead.
    if (errno == ENOENT) return false;
    if ((errno == ENOTDIR || errno == ELOOP) && (::unlinkat(at, name.c_str(), 0) == 0 || errno == ENOENT)) {
      return false;
    }
    return Error::from_errno(errno);
  };

  if (auto pushed = push(parent_fd, top_name); !pushed) return std::move(pushed).error();
  while (!stack.empty()) {
    DIR* dir = stack.back().dir;
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      if (errno != 0) {
        const Error failure = Error::from_errno(errno);
        close_all();
        return failure;
      }
      const std::string name = std::move(stack.back().name);
      ::closedir(dir);
      stack.pop_back();
      const int at = stack.empty() ? parent_fd : ::dirfd(stack.back().dir);
      if (::unlinkat(at, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
        const Error failure = Error::from_errno(errno);
        close_all();
        return failure;
      }
      continue;
    }
    const std::string child = entry->d_name;
    if (child == "." || child == "..") continue;
    const int at = ::dirfd(dir);
    if (::unlinkat(at, child.c_str(), 0) == 0 || errno == ENOENT) continue;
    if (errno != EISDIR && errno != EPERM) {
      const Error failure = Error::from_errno(errno);
      close_all();
      return failure;
    }
    if (auto pushed = push(at, child); !pushed) {
      close_all();
      return std::move(pushed).error();
    }
  }
  return ok();
}

Result<std::filesystem::path> scratch_parent(const std::filesystem::path& work_dir) {
  if (!work_dir.empty()) return work_dir;
  std::error_code ec;
  std::filesystem::path tmp = std::filesystem::temp_directory_path(ec);
  if (ec) return Error::from_errno(ec.value());
  return tmp;
}

}  // namespace

ScratchDir& ScratchDir::operator=(ScratchDir&& other) noexcept {
  if (this != &other) {
    remove_now();
    m_path = std::move(other.m_path);
    other.m_path.clear();
  }
  return *this;
}

std::filesystem::path ScratchDir::release() {
  std::filesystem::path out = std::move(m_path);
  m_path.clear();
  return out;
}

void ScratchDir::remove_now() {
  if (m_path.empty()) return;
  (void)remove_tree_no_follow(m_path);
  m_path.clear();
}

Result<void> remove_tree_no_follow(const std::filesystem::path& path) {
  const std::filesystem::path name = path.filename();
  if (name.empty() || name == "." || name == "..") return Error::from_errno(EINVAL);
  const std::filesystem::path parent = path.has_parent_path() ? path.parent_path() : ".";
  OwnedFd parent_fd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (parent_fd.get() < 0) return errno == ENOENT ? ok() : Result<void>(Error::from_errno(errno));
  return remove_entry_at(parent_fd.get(), name.string());
}

Result<ScratchDir> create_scratch_dir(std::string_view prefix, const std::filesystem::path& work_dir) {
  std::filesystem::path parent = TRY(scratch_parent(work_dir));
  OwnedFd parent_fd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (parent_fd.get() < 0) return Error::from_errno(errno);
  for (int attempt = 0;; ++attempt) {
    std::string name = storage::random_name(prefix);
    if (::mkdirat(parent_fd.get(), name.c_str(), 0700) == 0) return ScratchDir(parent / name);
    if (errno != EEXIST || attempt + 1 >= kMaxNameAttempts) return Error::from_errno(errno);
  }
}

}  // namespace moor

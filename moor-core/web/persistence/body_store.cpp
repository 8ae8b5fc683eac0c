/*
 * Stores crawl bodies as files in the workspace folder, where the files of one request share a
 * stem hashed from its URL and headers. A download is held as .part with its progress in .resume;
 * commit_body renames it to .body and then writes the .json record. Loading starts from the record
 * and checks the body's size and SHA-256 unless the workspace already holds it as verified, so
 * code that replaces or removes a body must drop that mark. A .rendered page belongs to one body
 * and goes when that body is replaced or fails its check.
 */
#include "moor-core/web/persistence/body_store.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "moor-core/cancel/cancel_token.h"
#include "moor-core/crypto/sha256.h"
#include "moor-core/platform/file_system.h"
#include "moor-core/texts/web_texts.h"
#include "moor-core/web/persistence/workspace_files.h"

namespace moor::web {
namespace {

constexpr std::size_t kPiece = 65536;

struct Paths {
  std::filesystem::path part, resume, body, json, rendered;
};

// These names must stay equal to those of store_file_path: save_partial writes .resume through
// that function, while drop_partial and commit_body remove it through this one.
Paths paths_of(const CrawlWorkspace& ws, const Url& url, const RequestHeaders& headers) {
  const std::filesystem::path stem = ws.folder() / request_store_key(url.href(), headers);
  auto with = [&stem](std::string_view ext) {
    std::filesystem::path p = stem;
    p += ".";
    p += ext;
    return p;
  };
  return {with("part"), with("resume"), with("body"), with("json"), with("rendered")};
}

std::filesystem::path beside(const std::filesystem::path& path, std::string_view extension) {
  std::filesystem::path p = path;
  p.replace_extension(extension);
  return p;
}

// 64 is the length of a SHA-256 in hex; stored_body_bytes uses this to pass over other .json files
// in the folder.
bool is_hex_key(std::string_view stem) {
  if (stem.size() != 64) return false;
  for (char c : stem) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

// Removes a record and what was built on its body.
Result<void> forget_body(const CrawlWorkspace& ws, const std::filesystem::path& json_path) {
  const std::filesystem::path body = beside(json_path, ".body");
  ws.forget_verified(body);
  // The record goes before the body: if a later step fails, what is left has no record and loads
  // as nothing stored.
  TRY(remove_file_if_present(json_path));
  TRY(remove_file_if_present(body));
  return remove_file_if_present(beside(json_path, ".rendered"));
}

}  // namespace

// Without headers the key is the hash of the URL alone. Otherwise two lines follow the URL, where
// "=" tells an empty header from an absent one: Accept "a/b" with no language hashes the URL, a
// newline, "=a/b" and a newline. Changing this format makes files already in a workspace
// unreachable.
std::string request_store_key(std::string_view url, const RequestHeaders& headers) {
  std::string input(url);
  if (!headers.empty()) {
    input += '\n';
    if (headers.accept) input += "=" + *headers.accept;
    input += '\n';
    if (headers.accept_language) input += "=" + *headers.accept_language;
  }
  return crypto::sha256_hex(input);
}

std::filesystem::path store_file_path(const CrawlWorkspace& workspace, const Url& url, const RequestHeaders& headers,
                                      std::string_view extension) {
  std::filesystem::path p = workspace.folder() / request_store_key(url.href(), headers);
  p += ".";
  p += extension;
  return p;
}

Result<std::pair<std::uint64_t, std::string>> hash_reader(platform::FileHandle& file) {
  crypto::Sha256 hasher;
  std::uint64_t count = 0;
  std::array<std::byte, kPiece> buffer{};
  for (;;) {
    TRY(check_cancelled());
    const std::size_t n = TRY(file.read_some(buffer));
    if (n == 0) break;
    hasher.update(std::span(reinterpret_cast<const std::uint8_t*>(buffer.data()), n));
    count += n;
  }
  return std::pair(count, hasher.finish_hex());
}

Result<void> save_partial(const CrawlWorkspace& workspace, const Url& url, const RequestHeaders& headers,
                          const std::optional<Partial>& partial) {
  const std::filesystem::path resume = store_file_path(workspace, url, headers, "resume");
  // Removes the progress record alone; the .part file stays.
  if (!partial) return remove_file_if_present(resume);
  return write_file_atomically(resume, TRY(crawl::encode_partial_download(*partial)));
}

// Gives none when there is no usable progress, and removes no files. A .resume that does not
// decode is an error here, whereas load_stored_body_at deletes a broken record and gives none.
Result<std::optional<Partial>> load_partial(const CrawlWorkspace& workspace, const Url& url,
                                            const RequestHeaders& headers) {
  const Paths p = paths_of(workspace, url, headers);
  std::optional<std::string> text = TRY(read_file_if_present(p.resume));
  if (!text) return std::optional<Partial>();
  Partial partial = TRY(crawl::decode_partial_download(*text));
  struct stat st {};
  if (::lstat(p.part.c_str(), &st) != 0) {
    if (errno == ENOENT) return std::optional<Partial>();
    return Error::from_errno(errno);
  }
  // The file may be longer than the committed count but not shorter: with 4096 of 10000 bytes
  // committed, a file of 5000 bytes is usable and one of 4000 is not. lstat does not follow links,
  // so a symbolic link fails the regular-file test.
  const bool usable = S_ISREG(st.st_mode) && partial.committed > 0 && partial.committed < partial.length &&
                      static_cast<std::uint64_t>(st.st_size) >= partial.committed;
  if (!usable) return std::optional<Partial>();
  return std::optional<Partial>(std::move(partial));
}

Result<void> drop_partial(const CrawlWorkspace& workspace, const Url& url, const RequestHeaders& headers) {
  const Paths p = paths_of(workspace, url, headers);
  TRY(remove_file_if_present(p.resume));
  return remove_file_if_present(p.part);
}

// The two requests must have different keys, since clearing the target would otherwise delete the
// .part file about to be moved.
Result<void> move_partial(const CrawlWorkspace& workspace, const Url& source_url,
                          const RequestHeaders& source_headers, const Url& target_url,
                          const RequestHeaders& target_headers, const Partial& partial) {
  const Paths source = paths_of(workspace, source_url, source_headers);
  const Paths target = paths_of(workspace, target_url, target_headers);
  TRY(drop_partial(workspace, target_url, target_headers));
  TRY(platform::rename_replace(source.part, target.part));
  TRY(save_partial(workspace, target_url, target_headers, partial));
  return remove_file_if_present(source.resume);
}

// Takes the .part file as complete: nothing is read back and the body is marked verified at the
// end, so the caller must pass the size and hash of exactly those bytes.
Result<void> commit_body(const CrawlWorkspace& workspace, const Url& url, const RequestHeaders& headers,
                         const StoredBody& body) {
  const Paths p = paths_of(workspace, url, headers);
  TRY(remove_file_if_present(p.rendered));
  workspace.forget_verified(p.body);
  TRY(remove_file_if_present(p.body));
  TRY(platform::rename_replace(p.part, p.body));
  const std::string record = TRY(crawl::encode_stored_body(body));
  // If this write fails, an older record may stand beside the new body; with the verified mark
  // dropped above, the next load compares size and hash and removes both on a mismatch.
  TRY(write_file_atomically(p.json, record));
  TRY(remove_file_if_present(p.resume));
  workspace.mark_verified(p.body);
  return ok();
}

Result<void> move_body(const CrawlWorkspace& workspace, const Url& source_url, const RequestHeaders& source_headers,
                       const Url& target_url, const RequestHeaders& target_headers, const StoredBody& body) {
  const Paths source = paths_of(workspace, source_url, source_headers);
  const Paths target = paths_of(workspace, target_url, target_headers);
  TRY(drop_partial(workspace, target_url, target_headers));
  TRY(copy_stored_body(source.body, target.part));
  TRY(commit_body(workspace, target_url, target_headers, body));
  // The source goes after the target is committed, so a failure before this point leaves its body
  // and record in place.
  TRY(remove_file_if_present(source.json));
  TRY(remove_file_if_present(source.body));
  workspace.forget_verified(source.body);
  return ok();
}

Result<std::optional<StoredBody>> load_stored_body_at(const CrawlWorkspace& workspace,
                                                      const std::filesystem::path& json_path) {
  std::optional<std::string> text = TRY(read_file_if_present(json_path));
  if (!text) return std::optional<StoredBody>();
  Result<StoredBody> record = crawl::decode_stored_body(*text);
  if (!record) {
    TRY(remove_file_if_present(json_path));
    return std::optional<StoredBody>();
  }
  const std::filesystem::path body_path = beside(json_path, ".body");
  // Saves hashing the whole body again on repeated lookups.
  if (workspace.is_verified(body_path)) return std::optional<StoredBody>(std::move(record).value());
  Result<platform::FileHandle> body = platform::open_file(body_path, platform::OpenMode::Read);
  // A missing body is treated below like a damaged one, but another open error returns with the
  // files kept, because it says nothing about their content.
  if (!body && body.error().kind() != ErrorKind::NotFound) return std::move(body).error();
  if (body) {
    // The size first: a body of the wrong size is dropped without being read.
    if (TRY(body->size()) == record->bytes) {
      const auto [count, digest] = TRY(hash_reader(*body));
      if (count == record->bytes && digest == record->sha256) {
        workspace.mark_verified(body_path);
        return std::optional<StoredBody>(std::move(record).value());
      }
    }
  }
  TRY(forget_body(workspace, json_path));
  return std::optional<StoredBody>();
}

Result<std::optional<StoredBody>> load_stored_body(const CrawlWorkspace& workspace, const Url& url,
                                                   const RequestHeaders& headers) {
  return load_stored_body_at(workspace, store_file_path(workspace, url, headers, "json"));
}

Result<std::optional<std::filesystem::path>> locate_completed_body(const CrawlWorkspace& workspace, const Url& url,
                                                                   const Url& final_url,
                                                                   const RequestHeaders& headers, std::uint64_t bytes,
                                                                   std::string_view sha256) {
  // The body may be stored under the address before or after redirects. Under either key the
  // record must name the final URL and match the size and hash, so a different download stored
  // there is not returned.
  for (const Url* key : {&final_url, &url}) {
    std::optional<StoredBody> found = TRY(load_stored_body(workspace, *key, headers));
    if (found && found->url.href() == final_url.href() && found->bytes == bytes && found->sha256 == sha256) {
      return std::optional(store_file_path(workspace, *key, headers, "body"));
    }
  }
  return std::optional<std::filesystem::path>();
}

Result<void> copy_stored_body(const std::filesystem::path& source, const std::filesystem::path& destination) {
  // A hard link avoids copying the bytes, but both names then share one file, so a stored body
  // must not be edited in place. When linking fails, for example across file systems, the copy
  // below runs.
  if (::link(source.c_str(), destination.c_str()) == 0) return ok();
  platform::FileHandle in = TRY(platform::open_file(source, platform::OpenMode::Read));
  if (destination.parent_path().empty()) return Error("Missing body directory");
  platform::FileHandle out = TRY(platform::open_file(destination, platform::OpenMode::CreateNew));
  std::array<std::byte, kPiece> buffer{};
  for (;;) {
    TRY(check_cancelled());
    const std::size_t n = TRY(in.read_some(buffer));
    if (n == 0) break;
    TRY(write_whole(out, std::string_view(reinterpret_cast<const char*>(buffer.data()), n)));
  }
  return out.sync();
}

// Call after commit_body, which removes the request's .rendered file.
Result<void> save_rendered_page(const CrawlWorkspace& workspace, const Url& url, const RequestHeaders& headers,
                                const RenderedPage& page) {
  return write_file_atomically(store_file_path(workspace, url, headers, "rendered"),
                               TRY(crawl::encode_rendered_page(page)));
}

Result<std::optional<RenderedPage>> load_rendered_page(const CrawlWorkspace& workspace, const Url& url,
                                                       const RequestHeaders& headers) {
  const std::filesystem::path path = store_file_path(workspace, url, headers, "rendered");
  std::optional<std::string> text = TRY(read_file_if_present(path));
  if (!text) return std::optional<RenderedPage>();
  Result<RenderedPage> page = crawl::decode_rendered_page(*text);
  if (!page) {
    TRY(remove_file_if_present(path));
    return std::optional<RenderedPage>();
  }
  return std::optional<RenderedPage>(std::move(page).value());
}

Result<void> remove_rendered_pages(const CrawlWorkspace& workspace) {
  std::error_code ec;
  std::filesystem::directory_iterator it(workspace.folder(), ec);
  if (ec) return file_system_error(ec);
  // On an error, increment turns the iterator into the end one, so the loop stops and ec has to be
  // checked after it.
  for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
    if (it->path().extension() == ".rendered") TRY(remove_file_if_present(it->path()));
  }
  if (ec) return file_system_error(ec);
  return ok();
}

// Sums the recorded body sizes, leaving out .part and .rendered files. Records go through the full
// load, so bodies not yet verified are hashed and damaged ones are deleted during the walk.
Result<std::uint64_t> stored_body_bytes(const CrawlWorkspace& workspace) {
  std::error_code ec;
  std::filesystem::directory_iterator it(workspace.folder(), ec);
  if (ec) return file_system_error(ec);
  std::uint64_t total = 0;
  for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
    TRY(check_cancelled());
    const std::string name = it->path().filename().string();
    if (!name.ends_with(".json") || !is_hex_key(std::string_view(name).substr(0, name.size() - 5))) continue;
    std::optional<StoredBody> record = TRY(load_stored_body_at(workspace, it->path()));
    if (!record) continue;
    // Compared by subtraction because the sum could wrap: with total 10 below UINT64_MAX, a record
    // of 11 bytes is refused and one of 10 still fits.
    if (record->bytes > UINT64_MAX - total) return Error(texts::kCrawlReachedTotalDownloadLimit);
    total += record->bytes;
  }
  if (ec) return file_system_error(ec);
  return total;
}

}  // namespace moor::web

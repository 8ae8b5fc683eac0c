/*
 * Walks the API of a cluster through kubectl and stores each kept object as an encrypted file in
 * the staging folder. Control runs from walk_cluster over the groups, walk_group_version over the
 * resources of one version and walk_resource over the pages of one list, down to store_object for
 * a single object. WalkContext is shared by all of them: it carries the limits, the hashes seen so
 * far, the files that can be reused from a previous archive, and the index records that grow as
 * objects are stored. The first error ends the walk.
 */
#include "moor-core/kubernetes/cluster_walk.h"

#include <algorithm>

#include "moor-core/cancel/cancel_token.h"
#include "moor-core/crypto/age_stream.h"
#include "moor-core/crypto/sha256.h"
#include "moor-core/json/uuid.h"
#include "moor-core/kubernetes/archive_checks.h"
#include "moor-core/kubernetes/kubernetes_errors.h"
#include "moor-core/kubernetes/object_cleanup.h"
#include "moor-core/kubernetes/space_checked_file.h"
#include "moor-core/snapshot/archive_file.h"
#include "moor-core/texts/kubernetes_texts.h"

namespace moor::kubernetes {
namespace {

Error error_of(std::string_view text) { return Error(std::string(text)); }

// Splits "group/version" at its first "/".
std::optional<std::pair<std::string_view, std::string_view>> split_group_version(std::string_view text) {
  const std::size_t slash = text.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  // "apps/v1" gives "apps" and "v1". A second slash stays in the right part, which
  // is_valid_api_name then refuses.
  return std::pair{text.substr(0, slash), text.substr(slash + 1)};
}

Result<void> encrypt_object(const std::filesystem::path& path, std::string_view plain, WalkContext& context) {
  SpaceCheckedFile file = TRY(SpaceCheckedFile::create(path, context.staging, context.probe));
  SpaceCheckedSink sink(file);
  const crypto::AgeRecipient* recipients[] = {&context.recipient};
  auto writer = TRY(crypto::AgeWriter::create(sink, recipients));
  TRY(writer->write(as_bytes(plain)));
  // finish() completes the encrypted stream through the sink, so it has to run while the file is
  // still open.
  TRY(writer->finish());
  return file.sync_and_close();
}

Result<void> store_object(const json::Value& object, WalkContext& context) {
  // Checked before any work on the object: with a limit of 3, the fourth object fails.
  if (context.records.size() >= context.limits.max_records) return error_of(kObjectLimitExceeded);
  std::string plain = TRY(json::write_value(object));
  const auto wipe = [&plain] { wipe_string(plain); };
  std::string hash = crypto::sha256_hex(plain);
  // The hash covers the cleaned, serialized object. Meeting it twice in one walk is an error, not
  // something to skip.
  if (!context.seen_hashes.insert(hash).second) {
    wipe();
    return error_of(kDuplicateObject);
  }
  std::string file;
  Result<void> stored;
  // Reuse is keyed by the hash of the plain text, so an unchanged object keeps its earlier
  // encrypted file and name and is not encrypted again.
  auto reused = context.reuse.find(hash);
  if (reused != context.reuse.end() && context.previous != nullptr) {
    file = reused->second;
    stored = copy_previous_object(*context.previous, file, context.staging / file, context.probe);
  } else {
    file = std::string(kObjectsFolder) + "/" + Uuid::random().to_string() + ".age";
    stored = encrypt_object(context.staging / file, plain, context);
  }
  // Comes before TRY, which returns on a failure and would leave the plain text unwiped.
  wipe();
  TRY(std::move(stored));
  // Added only once the file is stored, so no record names an object that failed. The hash is
  // moved here because nothing needs it afterwards.
  context.records.push_back(KubernetesIndexRecord{std::move(hash), std::move(file)});
  if (context.progress) {
    context.progress(snapshot::JobStatus{.text = texts::kReadingKubernetesConfiguration.str(),
                                         .value = context.records.size(),
                                         .total = std::nullopt,
                                         .unit = {}});
  }
  return ok();
}

Result<void> handle_items(json::Value::Array items, std::string_view group, const ApiResource& resource,
                          std::string_view api_version, WalkContext& context) {
  for (json::Value& item : items) {
    TRY(check_cancelled());
    json::Value::Object* object = item.as_object();
    if (object == nullptr) return error_of(kInvalidItem);
    (*object)["kind"] = json::Value(resource.kind);
    (*object)["apiVersion"] = json::Value(api_version);
    // kind and apiVersion are set above because items in a Kubernetes list often lack them; this
    // way the cleaner already sees them. An item it does not keep is neither stored nor counted.
    if (TRY(clean_kubernetes_object(group, resource, item)) == CleanOutcome::Keep) TRY(store_object(item, context));
  }
  return ok();
}

// The next continue token of a list reply: "/metadata/continue" when it is
// a text that is not empty.
std::string next_token(const json::Value& reply) {
  const json::Value* metadata = reply.find("metadata");
  const json::Value* token = metadata == nullptr ? nullptr : metadata->find("continue");
  const std::string* text = token == nullptr ? nullptr : token->as_string();
  // An absent, non-text or empty token comes out as the same empty string, which walk_resource
  // takes as the last page.
  return text == nullptr ? std::string() : *text;
}

Result<void> walk_resource(const KubernetesSettings& settings, std::string_view path, std::string_view group,
                           const ApiResource& resource, std::string_view api_version, WalkContext& context) {
  std::string token;
  std::unordered_set<std::string> tokens;
  for (;;) {
    // With path "/apis/apps/v1", resource "deployments" and a page size of 100, the first request
    // is "/apis/apps/v1/deployments?limit=100"; later ones add "&continue=" and the token.
    const std::string request =
        std::string(path) + "/" + resource.name + "?" + list_query(context.limits.page_size, token);
    TRY(check_cancelled());
    json::Value reply = TRY(kubectl_get_raw<json::Value>(settings, request, context.timing));
    json::Value::Object* members = reply.as_object();
    json::Value::Array* items = nullptr;
    if (members != nullptr) {
      auto found = members->find("items");
      if (found != members->end()) items = found->second.as_array();
    }
    // An empty items array is fine and yields no objects; only a missing or non-array member
    // fails.
    if (items == nullptr) return error_of(kResponseHasNoItems);
    // Only the items are moved out; reply keeps its metadata, which next_token reads after the
    // page is handled.
    json::Value::Array page = std::move(*items);
    TRY(handle_items(std::move(page), group, resource, api_version, context));
    token = next_token(reply);
    if (token.empty()) return ok();
    // A token that comes back would make the loop run forever, so a failed insert is an error. A
    // limit of N tokens allows N + 1 pages, since the first one needs none.
    if (token.size() > context.limits.max_token_bytes || tokens.size() >= context.limits.max_tokens_per_resource ||
        !tokens.insert(token).second) {
      return error_of(kInvalidPagination);
    }
  }
}

}  // namespace

bool is_excluded_resource(std::string_view group, std::string_view resource) {
  // The core group has an empty name. Some named groups below are excluded whole, others only for
  // the listed resources.
  if (group.empty()) return resource == "nodes" || resource == "endpoints" || resource == "events";
  if (group == "events.k8s.io" || group == "metrics.k8s.io" || group == "discovery.k8s.io" ||
      group == "coordination.k8s.io") {
    return true;
  }
  if (group == "storage.k8s.io") {
    return resource == "csinodes" || resource == "csistoragecapacities" || resource == "volumeattachments";
  }
  if (group == "resource.k8s.io") return resource == "resourceslices";
  if (group == "certificates.k8s.io") return resource == "certificatesigningrequests";
  return false;
}

bool is_valid_api_name(std::string_view text) {
  // Accepted names become parts of request paths, so "." and ".." are refused although their
  // characters are allowed; a slash fails the character test.
  if (text.empty() || text.size() > 253 || text == "." || text == "..") return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
  });
}

std::string list_query(std::size_t limit, std::string_view token) {
  std::string query = "limit=" + std::to_string(limit);
  if (token.empty()) return query;
  query += "&continue=";
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char c : token) {
    // Made unsigned so that bytes from 0x80 up give hex indexes from 8 to 15, not negative ones.
    // The token "a b/c=" becomes "a+b%2Fc%3D".
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') || byte == '*' ||
        byte == '-' || byte == '.' || byte == '_') {
      query += c;
    } else if (byte == ' ') {
      query += '+';
    } else {
      query += '%';
      query += kHex[byte >> 4];
      query += kHex[byte & 0x0F];
    }
  }
  return query;
}

Result<void> copy_previous_object(const snapshot::ArchiveContents& previous, std::string_view file,
                                  const std::filesystem::path& destination, const storage::FreeSpaceProbe& probe) {
  auto entry = previous.files.find(std::string(file));
  if (entry == previous.files.end()) return error_of(kArchiveEntryMissing);
  const std::filesystem::path parent = destination.parent_path();
  // A destination that is a bare file name has no parent, and the parent is what
  // SpaceCheckedFile::create is given next to the probe.
  if (parent.empty()) return error_of(kMissingStagingDirectory);
  SpaceCheckedRestoreFile target(TRY(SpaceCheckedFile::create(destination, parent, probe)));
  return snapshot::copy_verified_archive_file(entry->second, target);
}

Result<void> walk_group_version(const KubernetesSettings& settings, std::string_view path, std::string_view group,
                                std::set<std::string>& names, WalkContext& context) {
  TRY(check_cancelled());
  ResourceList list = TRY(kubectl_get_raw<ResourceList>(settings, path, context.timing));
  // Sorting makes the walk independent of the order in which the server lists resources; equal
  // names keep their reply order.
  std::stable_sort(list.resources.begin(), list.resources.end(),
                   [](const ApiResource& a, const ApiResource& b) { return a.name < b.name; });
  for (const ApiResource& resource : list.resources) {
    // Names with a slash are subresources, such as "pods/status", not lists of their own.
    if (resource.name.find('/') != std::string::npos || is_excluded_resource(group, resource.name)) continue;
    const auto has_verb = [&](std::string_view verb) {
      return std::find(resource.verbs.begin(), resource.verbs.end(), verb) != resource.verbs.end();
    };
    if (!has_verb("list") || !has_verb("create")) continue;
    // names is shared by the versions of one group, so the first version offering a resource wins.
    // The insert follows the verb test: a version without list or create does not claim the name.
    if (!names.insert(resource.name).second) continue;
    if (!is_valid_api_name(resource.name)) return error_of(kInvalidResourceName);
    std::string_view api_version;
    if (path.starts_with("/apis/")) {
      // Skips the prefix: "/apis/apps/v1" gives "apps/v1", and in the branch below "/api/v1" gives
      // "v1".
      api_version = path.substr(6);
    } else if (path.starts_with("/api/")) {
      api_version = path.substr(5);
    } else {
      return error_of(kInvalidApiVersion);
    }
    TRY(walk_resource(settings, path, group, resource, api_version, context));
  }
  return ok();
}

Result<void> walk_cluster(const KubernetesSettings& settings, WalkContext& context) {
  std::set<std::string> core_names;
  TRY(walk_group_version(settings, "/api/v1", "", core_names, context));
  TRY(check_cancelled());
  const GroupList groups = TRY(kubectl_get_raw<GroupList>(settings, "/apis", context.timing));
  for (const ApiGroup& group : groups.groups) {
    const auto preferred = split_group_version(group.preferredVersion.groupVersion);
    if (!preferred || !is_valid_api_name(preferred->first) || !is_valid_api_name(preferred->second)) {
      return error_of(kInvalidApiGroup);
    }
    // The group's name is taken from its preferred version, and the other versions must carry the
    // same one.
    const std::string name(preferred->first);
    std::set<std::string> names;
    std::set<std::string> seen;
    // The preferred version goes first, so a resource served by both v2 (preferred) and v1 is read
    // from v2. It usually appears again in group.versions, where seen skips it.
    std::vector<const ApiGroupVersion*> candidates{&group.preferredVersion};
    for (const ApiGroupVersion& version : group.versions) candidates.push_back(&version);
    for (const ApiGroupVersion* candidate : candidates) {
      if (!seen.insert(candidate->groupVersion).second) continue;
      const auto parts = split_group_version(candidate->groupVersion);
      if (!parts || parts->first != name || !is_valid_api_name(parts->second)) return error_of(kInvalidApiVersion);
      TRY(walk_group_version(settings, "/apis/" + name + "/" + std::string(parts->second), name, names, context));
    }
  }
  // A walk that kept nothing is a failure, so success means at least one record.
  if (context.records.empty()) return error_of(kBackupHasNoObjects);
  return ok();
}

}  // namespace moor::kubernetes

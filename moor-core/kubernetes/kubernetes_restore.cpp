/*
 * Turns an unpacked archive folder, in place, into readable JSON manifests sorted into subfolders.
 * The password opens the index, the key in the index opens the objects, and each object is checked
 * against its hash, adjusted if it is a Job, and written under its position in the index. The
 * encrypted objects and the index are deleted last, so an error before that point leaves them in
 * the folder.
 */
#include "moor-core/kubernetes/kubernetes_restore.h"

#include <fmt/format.h>

#include <system_error>

#include "moor-core/cancel/cancel_token.h"
#include "moor-core/crypto/age_stream.h"
#include "moor-core/crypto/sha256.h"
#include "moor-core/kubernetes/archive_checks.h"
#include "moor-core/kubernetes/index_file.h"
#include "moor-core/kubernetes/kubernetes_errors.h"
#include "moor-core/kubernetes/space_checked_file.h"
#include "moor-core/platform/file_handle.h"
#include "moor-core/storage/working_folder.h"

namespace moor::kubernetes {
namespace {

using Object = json::Value::Object;

Error error_of(std::string_view text) { return Error(std::string(text)); }

// A missing key and a value that is not a string both give null. The pointer leads into `value`
// and is valid only while that member is.
const std::string* text_member(const json::Value& value, std::string_view key) {
  const json::Value* member = value.find(key);
  return member == nullptr ? nullptr : member->as_string();
}

// Returns a pointer for editing in place; a missing member and one of another type both give null.
Object* object_member(Object& parent, std::string_view key) {
  auto it = parent.find(key);
  return it == parent.end() ? nullptr : it->second.as_object();
}

// Picks out objects that belong to the setup of one particular cluster, so that they are kept
// apart from ordinary configuration.
bool is_bootstrap_object(const json::Value& object) {
  const std::string* api_version = text_member(object, "apiVersion");
  const std::string* kind = text_member(object, "kind");
  const json::Value* metadata = object.find("metadata");
  const std::string* ns = metadata == nullptr ? nullptr : text_member(*metadata, "namespace");
  const std::string* name = metadata == nullptr ? nullptr : text_member(*metadata, "name");
  // All later comparisons dereference these pointers, so an object lacking any of them is ruled
  // out here.
  if (api_version == nullptr || *api_version != "v1" || kind == nullptr || ns == nullptr || name == nullptr) {
    return false;
  }
  if (*kind == "Secret" && *ns == "kube-system") {
    if (*name == "kubeadm-certs") return true;
    const std::string* type = text_member(object, "type");
    // The name alone is not enough: a bootstrap-token-* secret of type Opaque counts as ordinary
    // configuration.
    return name->starts_with("bootstrap-token-") && type != nullptr && *type == "bootstrap.kubernetes.io/token";
  }
  if (*kind == "ConfigMap" && *ns == "kube-system") {
    // The prefix also matches names with a version at the end, such as kubelet-config-1.20.
    return *name == "kube-proxy" || *name == "kubeadm-config" || *name == "kubelet-config" ||
           name->starts_with("kubelet-config-");
  }
  return *kind == "ConfigMap" && *ns == "kube-public" && *name == "cluster-info";
}

// Every entry of the objects folder counts, whatever it is.
Result<std::size_t> count_entries(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return Error::from_errno(ec.value());
  std::size_t count = 0;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) return Error::from_errno(ec.value());
    ++count;
  }
  // A failed increment turns the iterator into the end iterator and so ends the loop. Without this
  // check a count cut short would pass as complete.
  if (ec) return Error::from_errno(ec.value());
  return count;
}

// Hands out plaintext only if it matches the hash in the index. Reading is bounded, so a huge
// object cannot fill memory.
Result<SecretBuffer> decrypt_object(const std::filesystem::path& path, const crypto::X25519Identity& identity,
                                    std::string_view hash) {
  platform::FileHandle file = TRY(platform::open_file(path, platform::OpenMode::Read));
  FdSource raw(file.fd());
  const crypto::AgeIdentity* identities[] = {&identity};
  auto reader = TRY(crypto::open_age_reader(raw, identities));
  std::optional<SecretBuffer> plain = TRY(read_plain_limited(*reader, kKubernetesIndexMaxBytes));
  if (!plain || crypto::sha256_hex(plain->view()) != hash) return error_of(kObjectIntegrityFailed);
  return std::move(*plain);
}

Result<void> ensure_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  // symlink_status does not follow links, so a link to a folder is not taken for a folder. It goes
  // on to the storage call, as does a missing folder.
  const auto status = std::filesystem::symlink_status(folder, ec);
  if (!ec && std::filesystem::is_directory(status)) return ok();
  return storage::ensure_not_symlink(folder);
}

Result<void> write_manifest(const std::filesystem::path& folder, std::string_view subfolder, std::size_t sequence,
                            const json::Value& object) {
  const std::filesystem::path target = folder / subfolder;
  TRY(ensure_folder(target));
  std::string manifest = TRY(json::write_value(object));
  // Padded to six digits so that names sort in sequence: 4 becomes 000004.json.
  auto file = SpaceCheckedFile::create(target / fmt::format("{:06}.json", sequence), folder);
  // The result is kept rather than returned at once, because the plaintext has to be wiped on
  // failure too.
  Result<void> written = file ? file->write_all(std::as_bytes(std::span(manifest))) : Result<void>(file.error());
  if (written) written = file->sync_and_close();
  wipe_string(manifest);
  return written;
}

}  // namespace

// Kubernetes generates a Job's selector and matching pod labels itself. The old values name the
// uid of the old Job and would get in the way of creating a new one.
void strip_job_selector(json::Value& value) {
  const std::string* kind = text_member(value, "kind");
  const std::string* api_version = text_member(value, "apiVersion");
  if (kind == nullptr || *kind != "Job" || api_version == nullptr || !api_version->starts_with("batch/")) return;
  Object* spec = object_member(*value.as_object(), "spec");
  if (spec == nullptr) return;
  auto manual = spec->find("manualSelector");
  // With manualSelector true the selector is the user's own, so the Job stays as it is. False,
  // missing or not a boolean means it was generated.
  if (manual != spec->end() && manual->second.as_bool() != nullptr && *manual->second.as_bool()) return;
  spec->erase("selector");
  Object* tmpl = object_member(*spec, "template");
  Object* metadata = tmpl == nullptr ? nullptr : object_member(*tmpl, "metadata");
  Object* labels = metadata == nullptr ? nullptr : object_member(*metadata, "labels");
  if (labels == nullptr) return;
  // The labels exist in an older plain form and a prefixed one; the user's other labels stay.
  for (const std::string_view key :
       {"controller-uid", "batch.kubernetes.io/controller-uid", "job-name", "batch.kubernetes.io/job-name"}) {
    auto it = labels->find(key);
    if (it != labels->end()) labels->erase(it);
  }
}

std::string_view restore_folder_for_object(const json::Value& object) {
  // Comes first, or the kube-proxy ConfigMap would end up in the configuration folder.
  if (is_bootstrap_object(object)) return kBootstrapFolder;
  const std::string* kind = text_member(object, "kind");
  if (kind == nullptr) return kConfigurationFolder;
  if (*kind == "Namespace") return kNamespacesFolder;
  if (*kind == "CustomResourceDefinition") return kCrdsFolder;
  if (*kind == "Pod" || *kind == "Job" || *kind == "CronJob" || *kind == "DaemonSet" || *kind == "Deployment" ||
      *kind == "ReplicaSet" || *kind == "StatefulSet") {
    return kWorkloadsFolder;
  }
  if (*kind == "APIService" || *kind == "MutatingWebhookConfiguration" || *kind == "ValidatingWebhookConfiguration") {
    return kWebhooksFolder;
  }
  // Everything else, custom resources included.
  return kConfigurationFolder;
}

Result<void> restore_kubernetes_objects(const std::filesystem::path& folder, std::string_view password) {
  const std::filesystem::path index_path = folder / kIndexFileName;
  KubernetesIndex index;
  {
    platform::FileHandle file = TRY(platform::open_file(index_path, platform::OpenMode::Read));
    FdSource raw(file.fd());
    index = TRY(read_kubernetes_index(raw, password));
  }
  const crypto::X25519Identity identity = TRY(check_kubernetes_index(index));
  // The parsed key is enough from here on, so its text is not kept during the loop.
  index.identity.reset();

  const std::filesystem::path objects = folder / kObjectsFolder;
  // Checked before anything is written; a surplus file would otherwise be deleted unnoticed with
  // the folder.
  if (TRY(count_entries(objects)) != index.objects.size()) return error_of(kUnexpectedArchiveObjects);

  std::size_t sequence = 0;
  for (const KubernetesIndexRecord& record : index.objects) {
    // Cancelling takes effect between objects, not inside one.
    TRY(check_cancelled());
    const SecretBuffer plain = TRY(decrypt_object(folder / record.file, identity, record.hash));
    auto parsed = json::parse_value(plain.view());
    if (!parsed) return error_of(kInvalidBackupObject);
    json::Value object = std::move(parsed).value();
    strip_job_selector(object);
    // Numbering starts at 1 and runs across all subfolders, so a single folder can have gaps.
    TRY(write_manifest(folder, restore_folder_for_object(object), ++sequence, object));
  }

  TRY(write_kubernetes_restore_notes(folder / "RESTORE.txt"));
  std::error_code ec;
  std::filesystem::remove_all(objects, ec);
  if (ec) return Error::from_errno(ec.value());
  // remove() also returns false for a file that is already gone; only an error code counts as
  // failure.
  if (!std::filesystem::remove(index_path, ec) && ec) return Error::from_errno(ec.value());
  return ok();
}

}  // namespace moor::kubernetes

/*
 * Strips one Kubernetes object of what its cluster filled in, leaving the part worth backing up.
 * clean_kubernetes_object checks the identity in metadata, asks should_skip, and only then starts
 * to erase: metadata members, annotations, status, and last the rules for core resources. The
 * lookup helpers return null both for an absent member and for one of another type, so later steps
 * treat oddly shaped input as nothing to do. No state is kept between calls.
 */
#include "moor-core/kubernetes/object_cleanup.h"

#include <initializer_list>

#include "moor-core/kubernetes/kubernetes_errors.h"

namespace moor::kubernetes {
namespace {

using Object = json::Value::Object;

Object* member_object(Object& parent, std::string_view key) {
  auto it = parent.find(key);
  return it == parent.end() ? nullptr : it->second.as_object();
}

const Object* member_object(const Object& parent, std::string_view key) {
  auto it = parent.find(key);
  return it == parent.end() ? nullptr : it->second.as_object();
}

const std::string* member_text(const Object& parent, std::string_view key) {
  auto it = parent.find(key);
  return it == parent.end() ? nullptr : it->second.as_string();
}

bool non_empty_text(const Object& parent, std::string_view key) {
  const std::string* text = member_text(parent, key);
  return text != nullptr && !text->empty();
}

// Accepts null, so a caller can pass the result of member_object unchecked; an absent key is
// passed over.
void remove_members(Object* object, std::initializer_list<std::string_view> keys) {
  if (object == nullptr) return;
  for (const std::string_view key : keys) {
    auto it = object->find(key);
    if (it != object->end()) object->erase(it);
  }
}

// Only a JSON true counts: an owner whose controller is false, or the text "true", does not make
// the object controlled.
bool has_controller_owner(const Object& metadata) {
  auto it = metadata.find("ownerReferences");
  if (it == metadata.end() || it->second.as_array() == nullptr) return false;
  for (const json::Value& owner : *it->second.as_array()) {
    const json::Value* controller = owner.find("controller");
    if (controller != nullptr && controller->as_bool() != nullptr && *controller->as_bool()) return true;
  }
  return false;
}

// The kinds for which a controlling owner means a skip. Others, such as a deployment in apps, are
// kept even when controlled and just lose their ownerReferences.
bool is_controlled_kind(std::string_view group, std::string_view resource) {
  if (group.empty()) return resource == "pods";
  if (group == "apps") return resource == "replicasets" || resource == "controllerrevisions";
  if (group == "batch") return resource == "jobs";
  return false;
}

bool should_skip(std::string_view group, std::string_view resource, const Object& metadata) {
  if (group.empty() && resource == "pods") {
    const Object* annotations = member_object(metadata, "annotations");
    // The key alone decides, so an annotation with a null value still marks a mirror pod.
    if (annotations != nullptr && annotations->contains("kubernetes.io/config.mirror")) return true;
  }
  if (is_controlled_kind(group, resource) && has_controller_owner(metadata)) return true;
  if (group.empty() && resource == "configmaps") {
    const std::string* name = member_text(metadata, "name");
    if (name != nullptr && *name == "kube-root-ca.crt") return true;
  }
  return false;
}

void clean_annotations(Object& annotations, bool token_secret, bool claim) {
  remove_members(&annotations, {"kubectl.kubernetes.io/last-applied-configuration"});
  if (token_secret) remove_members(&annotations, {"kubernetes.io/service-account.uid"});
  if (claim) {
    // The closing slash is part of the prefix: pv.kubernetes.io/bind-completed goes, while
    // pv.kubernetes.io and x.pv.kubernetes.io/y stay.
    std::erase_if(annotations, [](const auto& entry) {
      return entry.first.starts_with("pv.kubernetes.io/") || entry.first.starts_with("volume.kubernetes.io/");
    });
  }
}

void apply_core_rule(std::string_view resource, Object& object, bool token_secret) {
  Object* spec = member_object(object, "spec");
  if (resource == "pods") {
    remove_members(spec, {"nodeName", "ephemeralContainers"});
  } else if (resource == "secrets") {
    if (token_secret) remove_members(&object, {"data", "stringData"});
  } else if (resource == "services") {
    if (spec != nullptr) {
      const std::string* cluster_ip = member_text(*spec, "clusterIP");
      if (cluster_ip == nullptr || *cluster_ip != "None") remove_members(spec, {"clusterIP", "clusterIPs"});
      remove_members(spec, {"healthCheckNodePort"});
    }
  } else if (resource == "serviceaccounts") {
    auto it = object.find("secrets");
    if (it != object.end() && it->second.as_array() != nullptr) {
      std::erase_if(*it->second.as_array(), [](const json::Value& entry) {
        const json::Value* name = entry.find("name");
        // Of the entries {"name":"a"}, {"name":1} and {} only the first stays.
        return name == nullptr || name->as_string() == nullptr;
      });
    }
  } else if (resource == "persistentvolumes") {
    // The reference keeps the claim's name but not the uid and resourceVersion, which a claim
    // created anew would not match.
    if (spec != nullptr) remove_members(member_object(*spec, "claimRef"), {"uid", "resourceVersion"});
  } else if (resource == "persistentvolumeclaims") {
    remove_members(spec, {"volumeName"});
  }
}

Error error_of(std::string_view text) { return Error(std::string(text)); }

}  // namespace

Result<CleanOutcome> clean_kubernetes_object(std::string_view group, const ApiResource& resource,
                                             json::Value& value) {
  Object* object = value.as_object();
  if (object == nullptr) return error_of(kInvalidObject);
  const std::string_view name = resource.name;
  const bool core = group.empty();
  const std::string* type = member_text(*object, "type");
  const bool token_secret =
      core && name == "secrets" && type != nullptr && *type == "kubernetes.io/service-account-token";

  Object* metadata = member_object(*object, "metadata");
  if (metadata == nullptr) return error_of(kMissingObjectMetadata);
  if (!non_empty_text(*metadata, "name")) return error_of(kMissingObjectIdentity);
  if (resource.namespaced && !non_empty_text(*metadata, "namespace")) return error_of(kMissingObjectIdentity);

  // Must come before the removals: has_controller_owner reads ownerReferences, which the next step
  // erases, so a controlled pod would otherwise be kept.
  if (should_skip(group, name, *metadata)) return CleanOutcome::Skip;

  remove_members(metadata,
                 {"uid", "resourceVersion", "creationTimestamp", "generation", "managedFields", "deletionTimestamp",
                  "deletionGracePeriodSeconds", "selfLink", "ownerReferences", "finalizers"});
  if (Object* annotations = member_object(*metadata, "annotations"); annotations != nullptr) {
    clean_annotations(*annotations, token_secret, core && name == "persistentvolumeclaims");
  }
  remove_members(object, {"status"});
  if (core) apply_core_rule(name, *object, token_secret);
  return CleanOutcome::Keep;
}

}  // namespace moor::kubernetes

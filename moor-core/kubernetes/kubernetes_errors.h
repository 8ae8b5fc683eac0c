/*
 * Defines the message texts that the Kubernetes backup, restore and connection code reports, so
 * that the wording is kept in one place. TextPair constants are complete messages for the user,
 * while the string_view ones become the text of an Error, some after a request label has been
 * added. Tests compare several of these texts in full, so a change of wording has to be made there
 * as well.
 */
#pragma once

#include "moor-core/base/text_pair.h"

// The Kubernetes code's own messages. Most are English only; the settings
// checks, the password rule and the kubectl start failure hold both languages
// in one text joined by " / ". Either way a message reads the same in both
// interface languages, so both sides of each pair are the same text.
namespace moor::kubernetes {

// Both members have to be edited together, or the message would start to depend on the interface
// language. The same holds for the other pairs below.
inline constexpr TextPair kSelectKubeconfigPath{
    "Укажите абсолютный путь к файлу kubeconfig / Select an absolute kubeconfig path",
    "Укажите абсолютный путь к файлу kubeconfig / Select an absolute kubeconfig path"};
inline constexpr TextPair kEnterKubernetesContext{"Укажите имя контекста Kubernetes / Enter a Kubernetes context",
                                                  "Укажите имя контекста Kubernetes / Enter a Kubernetes context"};
inline constexpr TextPair kSelectKubectlPath{"Укажите абсолютный путь к kubectl / Select an absolute kubectl path",
                                             "Укажите абсолютный путь к kubectl / Select an absolute kubectl path"};
// Reported by the backup and by the connection test. The 12 in the text states the rule the code
// applies: 11 characters are refused.
inline constexpr TextPair kKubernetesPasswordTooShort{
    "Пароль копии Kubernetes должен содержать не менее 12 символов / Use at least 12 characters",
    "Пароль копии Kubernetes должен содержать не менее 12 символов / Use at least 12 characters"};
inline constexpr TextPair kCouldNotStartKubectl{"Не удалось запустить kubectl / Could not start kubectl",
                                                "Не удалось запустить kubectl / Could not start kubectl"};

// kubectl calls; each is followed by the request label.
inline constexpr std::string_view kApiTimeout = "Kubernetes API timeout: ";
inline constexpr std::string_view kResponseSizeExceeded = "Kubernetes response size limit exceeded: ";
// The label is the request path without its query, as in "Kubernetes API request failed:
// /api/v1/secrets".
inline constexpr std::string_view kApiRequestFailed = "Kubernetes API request failed: ";
inline constexpr std::string_view kInvalidApiResponse = "Invalid Kubernetes API response: ";
inline constexpr std::string_view kResponseReaderFailed = "Kubernetes response reader failed";

// The cluster walk.
inline constexpr std::string_view kInvalidApiGroup = "Invalid Kubernetes API group";
// Given when a version is listed under another group, such as batch/v1 under apps.
inline constexpr std::string_view kInvalidApiVersion = "Invalid Kubernetes API version";
inline constexpr std::string_view kInvalidResourceName = "Invalid Kubernetes resource name";
inline constexpr std::string_view kResponseHasNoItems = "Kubernetes API response has no items";
inline constexpr std::string_view kInvalidItem = "Invalid Kubernetes item";
// Given when a list hands back a continue token it has already given.
inline constexpr std::string_view kInvalidPagination = "Invalid Kubernetes pagination";
// Skipped objects do not count towards this limit.
inline constexpr std::string_view kObjectLimitExceeded = "Kubernetes object limit exceeded";
inline constexpr std::string_view kDuplicateObject = "Duplicate Kubernetes object";
inline constexpr std::string_view kBackupHasNoObjects = "Kubernetes backup contains no objects";
inline constexpr std::string_view kArchiveEntryMissing = "Kubernetes archive entry is missing";
inline constexpr std::string_view kMissingStagingDirectory = "Missing archive staging directory";

// Object clean-up.
inline constexpr std::string_view kInvalidObject = "Invalid Kubernetes object";
inline constexpr std::string_view kMissingObjectMetadata = "Missing Kubernetes object metadata";
inline constexpr std::string_view kMissingObjectIdentity = "Missing Kubernetes object identity";

// Archives: the index, the objects and the file list.
inline constexpr std::string_view kInvalidArchiveProtection = "Invalid Kubernetes archive protection";
inline constexpr std::string_view kInvalidArchiveIndex = "Invalid Kubernetes archive index";
inline constexpr std::string_view kInvalidObjectPath = "Invalid Kubernetes object path";
// The index opened with the password, but the key inside it is not a valid one. A backup stops
// here rather than starting over.
inline constexpr std::string_view kInvalidArchiveKey = "Invalid Kubernetes archive key";
// The number of entries in the objects folder differs from the number of index records.
inline constexpr std::string_view kUnexpectedArchiveObjects = "Unexpected Kubernetes archive objects";
// Covers both a plaintext that could not be read within the size limit and one whose hash differs
// from the index.
inline constexpr std::string_view kObjectIntegrityFailed = "Kubernetes archive object failed integrity verification";
// The object passed its hash check but is not readable JSON.
inline constexpr std::string_view kInvalidBackupObject = "Invalid Kubernetes backup object";
inline constexpr std::string_view kInvalidArchiveContents = "Invalid Kubernetes archive contents";

}  // namespace moor::kubernetes

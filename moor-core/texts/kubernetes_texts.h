#pragma once

#include "moor-core/base/text_pair.h"

// Kubernetes configuration backups.
// Each constant is one Russian/English pair; messages are built from these constants so that the
// stored text table, which lists the same constants, always recognises them.

namespace moor::texts {

inline constexpr TextPair kLocalKubeconfig{"Локальный kubeconfig", "Local kubeconfig"};
inline constexpr TextPair kKubernetesContext{"Контекст Kubernetes", "Kubernetes context"};
inline constexpr TextPair kPathToKubectlIfNotFoundAutomatically{
    "Путь к kubectl (если не найден автоматически)",
    "Path to kubectl (if not found automatically)"};
inline constexpr TextPair kKubernetesProfileUsesLocalKubeconfigCreateProfileManually{
    "Профиль Kubernetes использует локальный kubeconfig. Создайте профиль на другом компьютере вручную.",
    "A Kubernetes profile uses a local kubeconfig. Create the profile manually on the other computer."};
inline constexpr TextPair kReadingKubernetesConfiguration{
    "Читаем конфигурацию Kubernetes",
    "Reading Kubernetes configuration"};
inline constexpr TextPair kKubernetesConfigurationWasCollectedByResourceTypeAt{
    "Конфигурация Kubernetes собрана по типам ресурсов без единого момента чтения.",
    "Kubernetes configuration was collected by resource type at different times."};

}  // namespace moor::texts

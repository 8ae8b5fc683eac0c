/*
 * Holds the bilingual instructions for applying restored manifests by hand and writes them to a
 * file. The text is a raw string, so its line breaks and indentation reach the reader exactly as
 * typed here. The kubectl commands appear once, in the Russian block, and the English block refers
 * back to them as the command above; moving or splitting the blocks would break that reference.
 * The folder names 02-crds and manual-bootstrap are part of the instructions and must match the
 * folders that the restore creates.
 */
#include "moor-core/kubernetes/kubernetes_restore.h"

#include "moor-core/storage/staged_file.h"

namespace moor::kubernetes {

// The instructions beside restored manifests: a Russian block, an empty line
// and an English block, every line ended by a line feed.
const std::string_view kRestoreNotes = R"notes(Восстановление конфигурации Kubernetes

В каждой команде укажите kubeconfig и контекст целевого кластера.
Проверьте назначение командой
  kubectl --kubeconfig=<target-file> --context=<target-context> cluster-info

Применяйте существующие нумерованные папки по порядку
  kubectl --kubeconfig=<target-file> --context=<target-context> apply --server-side -f <directory>

После 02-crds дождитесь состояния Established у нужных CRD. Затем установите
контроллеры и конверсионные вебхуки, которые нужны пользовательским ресурсам.
Папка manual-bootstrap содержит настройки kubeadm исходного кластера, в том числе
его адрес API и CA. Разберите её отдельно и сохраните настройки целевого кластера.
Перед повтором проверьте конфликты, неизменяемые поля и внешние хранилища.
Манифесты содержат расшифрованные Secrets. Храните их в приватной папке.

Kubernetes configuration restore

Specify the destination kubeconfig and context in every command.
Use the cluster-info command above to confirm the destination. Apply each
existing numbered directory in order. After 02-crds, wait for the required
CRDs to become Established. Install any operators and conversion webhooks
required by your custom resources before applying them. Review manual-bootstrap
separately. It contains the source cluster's kubeadm settings, including its
API endpoint and CA. Preserve the destination cluster's bootstrap settings.
Review conflicts,
immutable fields and external storage before retrying. Keep the exported
manifests private because they contain decrypted Secrets.
)notes";

// Writes the text unchanged to `path` and passes on the result of the storage call, so the caller
// learns of a failed write.
Result<void> write_kubernetes_restore_notes(const std::filesystem::path& path) {
  return storage::write_new_file_synced(path, kRestoreNotes, false);
}

}  // namespace moor::kubernetes

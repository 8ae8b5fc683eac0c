/*
 * Supplies the wording for finding an update, checking its package, replacing the installed app
 * and starting the new version, including what is said when that start fails. Two pairs about
 * automatic sleep on macOS stand among them. Nothing here runs or keeps state; the code that
 * reports a result chooses the pair and fills in its placeholders. Many pairs differ only in which
 * item failed or at which stage, so choosing the nearest wording instead of the exact one would
 * send the user to the wrong cause.
 */
#pragma once

#include "moor-core/base/text_pair.h"

// The update check and the texts of update packages and their installation.
// Each constant is one Russian/English pair; messages are built from these constants so that the
// stored text table, which lists the same constants, always recognises them.

namespace moor::texts {

// The app name is in Cyrillic on the English side too, while constant names spell it "Dorbi". A
// search for "Dorbi" finds the names but not the texts.
inline constexpr TextPair kCouldNotReplaceDorbiBundleAtomically{
    "Не удалось атомарно заменить пакет приложения «Дорби»",
    "Could not replace the Дорби bundle atomically"};
inline constexpr TextPair kInstallingRequiresWriteAccessToApplicationFolder{
    "Для установки нужен доступ на запись в папку приложения",
    "Installing requires write access to the application folder"};
inline constexpr TextPair kAppBundleIsMissingItsExecutable{
    "В пакете приложения нет исполняемого файла",
    "The app bundle is missing its executable"};
// Here the version inside the bundle is compared with that of the update.
// kSignedPackageVersionDiffersFromManifest covers a different comparison, between the signed
// version and the manifest.
inline constexpr TextPair kBundleVersionDiffersFromUpdateVersion{
    "Версия пакета не совпадает с версией обновления",
    "The bundle version differs from the update version"};
inline constexpr TextPair kCheckForUpdates{"Проверить обновления", "Check for updates"};
inline constexpr TextPair kCheckingForUpdates{"Проверяем обновления", "Checking for updates"};
// The eight-word limit cuts the name before "catalog". Unlike kPreviousVersionIsStillRunning,
// which only states a condition, this text tells the user what to do.
inline constexpr TextPair kQuitPreviousVersionOfDorbiToOpenIts{
    "Закройте предыдущую версию приложения «Дорби», чтобы открыть её каталог",
    "Quit the previous version of Дорби to open its catalog"};
inline constexpr TextPair kInstallUpdatesForDevelopmentBuildsManually{
    "Обновления для сборок разработки устанавливайте вручную.",
    "Install updates for development builds manually."};
inline constexpr TextPair kInstallAndRestart{"Установить и перезапустить", "Install and restart"};
// This concerns the macOS code signature of the app already installed, not the signature that
// comes with an update package.
inline constexpr TextPair kInstalledAppIsMissingMacOSSignature{
    "У установленного приложения нет подписи macOS",
    "The installed app is missing a macOS signature"};
inline constexpr TextPair kInstalledVersion{"Установленная версия {}", "Installed version {}"};
inline constexpr TextPair kInstallingUpdate{"Устанавливаем обновление", "Installing update"};
inline constexpr TextPair kInvalidMacOSPackageFormat{
    "Некорректный формат пакета macOS",
    "Invalid macOS package format"};
// For a date that is present but not valid; kUpdateIsMissingItsReleaseDate is for one that is
// absent.
inline constexpr TextPair kInvalidReleaseDate{"Некорректная дата выпуска", "Invalid release date"};
inline constexpr TextPair kUpdateContainsUnsupportedFileType{
    "Обновление содержит неподдерживаемый тип файла",
    "The update contains an unsupported file type"};
inline constexpr TextPair kInvalidPathInUpdate{
    "Недопустимый путь в обновлении",
    "Invalid path in the update"};
inline constexpr TextPair kInvalidUpdateRedirect{
    "Недопустимое перенаправление при обновлении",
    "Invalid update redirect"};
inline constexpr TextPair kCouldNotVerifyMacOSSignature{
    "Не удалось проверить подпись macOS ({})",
    "Could not verify the macOS signature ({})"};
// Once filled in with status 5, the English text ends in "(code 5)" and no longer equals this row.
// localize_text then returns it as given, in the language in which it was built.
inline constexpr TextPair kMacOSCouldNotPreventAutomaticSleepCode{
    "macOS не удалось запретить автоматический сон (код {status})",
    "macOS could not prevent automatic sleep (code {status})"};
inline constexpr TextPair kMacOSDidNotConfirmThatAutomaticSleepIs{
    "macOS не подтвердила отключение автоматического сна",
    "macOS did not confirm that automatic sleep is disabled"};
inline constexpr TextPair kMacOSBundleVersionIsMissing{
    "В пакете macOS отсутствует версия",
    "The macOS bundle version is missing"};
inline constexpr TextPair kUpdateIsMissingItsReleaseDate{
    "В обновлении отсутствует дата выпуска",
    "The update is missing its release date"};
// Names the missing address, whereas kUpdateChannelIsNotConfiguredForThisBuild describes the build
// as a whole and ends with a full stop. The stop counts in the exact match.
inline constexpr TextPair kUpdateChannelUrlIsMissing{
    "Не указан адрес канала обновлений",
    "The update channel URL is missing"};
// Three signature texts keep three causes apart: no signature at all, no key to check it with
// (kUpdateSigningKeyIsUnavailable), and a check that failed
// (kUpdatePackageSignatureFailedVerification).
inline constexpr TextPair kMissingUpdateSignature{
    "Отсутствует подпись обновления",
    "Missing update signature"};
inline constexpr TextPair kUpdateSigningKeyIsUnavailable{
    "Ключ подписи обновлений недоступен",
    "The update signing key is unavailable"};
inline constexpr TextPair kUpdateContainsMultipleAppBundles{
    "Обновление содержит несколько пакетов .app",
    "The update contains multiple .app bundles"};
inline constexpr TextPair kNoUpdatePackageIsAvailableForThisArchitecture{
    "Для этой архитектуры нет пакета обновления",
    "No update package is available for this architecture"};
inline constexpr TextPair kNoUpdatesAvailable{"Обновлений нет", "No updates available"};
inline constexpr TextPair kPreviousVersionIsStillRunning{
    "Предыдущая версия ещё работает",
    "The previous version is still running"};
inline constexpr TextPair kLaunchDorbiFromItsAppBundle{
    "Запустите приложение «Дорби» из пакета .app",
    "Launch Дорби from its .app bundle"};
// The release date and the version each have a pair of texts: one for a value that differs from
// the manifest, one for a value the package signature lacks. A missing value is thus not reported
// as a mismatch.
inline constexpr TextPair kSignedReleaseDateDiffersFromManifest{
    "Подписанная дата выпуска не совпадает с манифестом",
    "The signed release date differs from the manifest"};
inline constexpr TextPair kPackageSignatureIsMissingReleaseDate{
    "В подписи пакета отсутствует дата выпуска",
    "The package signature is missing the release date"};
inline constexpr TextPair kSignedPackageVersionDiffersFromManifest{
    "Подписанная версия пакета не совпадает с манифестом",
    "The signed package version differs from the manifest"};
inline constexpr TextPair kPackageSignatureIsMissingReleaseVersion{
    "В подписи пакета отсутствует версия выпуска",
    "The package signature is missing the release version"};
// An ad hoc signature carries no certificate identity, while a Developer ID signature is tied to a
// developer certificate issued by Apple. The text names both kinds as supported.
inline constexpr TextPair kAutomaticUpdatesSupportAdHocAndDeveloperId{
    "Автоматические обновления поддерживают сборки с подписью ad hoc и Developer ID",
    "Automatic updates support ad hoc and Developer ID signed builds"};
inline constexpr TextPair kAvailableReleaseHasChangedCheckForUpdatesAgain{
    "Доступный выпуск изменился. Проверьте обновления ещё раз",
    "The available release has changed. Check for updates again"};
inline constexpr TextPair kUpdateChannelIsNotConfiguredForThisBuild{
    "В этой сборке не настроен канал обновлений.",
    "An update channel is not configured for this build."};
inline constexpr TextPair kCouldNotCheckForUpdates{
    "Не удалось проверить обновления: {error}",
    "Could not check for updates: {error}"};
// Close in meaning to kUpdatePackageIsTooLarge, but different in both languages. Since stored
// texts match by exact bytes, merging the two would leave texts stored under the dropped wording
// unrecognised unless it is mapped as an older text.
inline constexpr TextPair kUpdatePackageExceedsSizeLimit{
    "Пакет обновления превышает лимит размера",
    "The update package exceeds the size limit"};
inline constexpr TextPair kUpdateManifestIsTooLarge{
    "Манифест обновления слишком велик",
    "The update manifest is too large"};
inline constexpr TextPair kUpdateArchiveIsMissingAppBundle{
    "В архиве обновления нет пакета .app",
    "The update archive is missing the .app bundle"};
inline constexpr TextPair kUpdatePackageIsTooLarge{
    "Пакет обновления слишком большой",
    "The update package is too large"};
inline constexpr TextPair kUpdateUrlMustUseHttps{
    "Адрес обновления должен использовать HTTPS",
    "The update URL must use HTTPS"};
// For a restart and a rollback that both failed, so it gives both errors, and the unnamed
// placeholder tells where the previous version is saved. The table test compares the sorted set
// "{error}", "{rollback}", "{}", so a translation may reorder them but not drop or rename one.
inline constexpr TextPair kCouldNotRestartDorbiPreviousVersionIsSaved{
    "Не удалось перезапустить приложение «Дорби» ({error}). Предыдущая версия сохранена в {}. Откат не удался ({rollback})",
    "Could not restart Дорби ({error}). The previous version is saved at {}. Rollback failed ({rollback})"};
// The counterpart for a rollback that worked: the previous version is back in place, so no path or
// error is given.
inline constexpr TextPair kCouldNotStartUpdatedDorbiRestoredPreviousVersion{
    "Не удалось запустить обновлённое приложение «Дорби». Предыдущая версия восстановлена",
    "Could not start the updated Дорби. Restored the previous version"};
inline constexpr TextPair kCouldNotStartUpdateAfterClosingDorbi{
    "Не удалось запустить обновление после закрытия приложения «Дорби»",
    "Could not start the update after closing Дорби"};
// For a new version that ended early, with a detail in brackets.
// kUpdatedDorbiDidNotConfirmThatCatalogWas is for one that gave no confirmation in time, which
// does not mean that it exited.
inline constexpr TextPair kUpdatedDorbiExitedBeforeOpeningCatalog{
    "Обновлённое приложение «Дорби» завершилось до открытия каталога ({})",
    "The updated Дорби exited before opening the catalog ({})"};
inline constexpr TextPair kUpdatedDorbiDidNotConfirmThatCatalogWas{
    "Обновлённое приложение «Дорби» не подтвердило вовремя открытие каталога",
    "The updated Дорби did not confirm that the catalog was open in time"};
inline constexpr TextPair kUpdatePackageSignatureFailedVerification{
    "Подпись пакета обновления не прошла проверку",
    "The update package signature failed verification"};
inline constexpr TextPair kUpdates{"Обновления", "Updates"};
// Installing is offered on macOS alone, while kUpdateChecksAreAvailableOnMacOSAndWindows lists two
// systems for checking. A change in platform support may therefore need edits to both.
inline constexpr TextPair kYouCanInstallUpdatesOnMacOS{
    "Установка обновлений доступна на macOS",
    "You can install updates on macOS"};
inline constexpr TextPair kUpdateChecksAreAvailableOnMacOSAndWindows{
    "Проверка обновлений доступна в macOS и Windows.",
    "Update checks are available on macOS and Windows."};
inline constexpr TextPair kDownloadAndInstallNewVersionFromDorbiWebsite{
    "Скачайте и установите новую версию с сайта Дорби.",
    "Download and install the new version from the Дорби website."};
// The placeholder stands mid-sentence in English and at the end in Russian. That is allowed,
// because the table test ignores position.
inline constexpr TextPair kVersionIsAvailable{"Доступна версия {}", "Version {} is available"};
// The table test expects this pair in the last row. Adding a row after it in the table means
// updating that expectation along with the row count of 721.
inline constexpr TextPair kPackageIsForDifferentApp{
    "Пакет предназначен для другого приложения",
    "The package is for a different app"};

}  // namespace moor::texts

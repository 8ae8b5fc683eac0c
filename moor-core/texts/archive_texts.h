/*
 * Supplies the wording for the whole life of an archive: choosing its folder, writing and
 * verifying it, keeping or deleting it, restoring it, and recovering after an interrupted run. The
 * constants hold no state and call nothing; callers pick a pair and fill its slots. Slots are
 * either named or bare braces, and some texts mix both, so the arguments have to match the style
 * and order of the particular pair. Many constant names are the opening words of the English text
 * cut short, so the string itself, not the name, tells what a message says.
 */
#pragma once

#include "moor-core/base/text_pair.h"

// Snapshot archives: the archive folder, retention and pins, verify and restore, deletion, free
// space, temporary files and the start-up recovery of interrupted jobs.
// Each constant is one Russian/English pair; messages are built from these constants so that the
// stored text table, which lists the same constants, always recognises them.

namespace moor::texts {

// The "#" belongs to the slot's format, not to the visible text. It appears in both languages, and
// the value passed as error must support that form; other messages here use a plain {error}
// instead.
inline constexpr TextPair kCouldNotApplyBackupRetentionPolicy{
    "Не удалось применить политику хранения: {error:#}",
    "Could not apply the backup retention policy: {error:#}"};
inline constexpr TextPair kSavePolicy{"Сохранить политику", "Save policy"};
inline constexpr TextPair kPinned{"Закреплена", "Pinned"};
inline constexpr TextPair kKeepRecentBackups{"Сохранять последние копии", "Keep recent backups"};
// States the rules that cleanup has to keep. A pinned snapshot protects its base as well: if B is
// pinned and was built on A, A stays even though nobody pinned it, because B could not be restored
// without it. A partial backup does not start cleanup, so an incomplete copy does not push out
// older ones.
inline constexpr TextPair kCleanupAfterSuccessfulBackupPreservesPinnedSnapshotsAnd{
    "Очистка после успешного копирования сохраняет закреплённые снимки и их базы. Частичные копии не запускают очистку.",
    "Cleanup after a successful backup preserves pinned snapshots and their bases. Partial backups do not trigger cleanup."};
inline constexpr TextPair kUnlimited{"Без ограничения", "Unlimited"};
inline constexpr TextPair kStorageSettingsSaved{"Настройки хранения сохранены", "Storage settings saved"};
inline constexpr TextPair kIncrementalBackups{"Инкрементальные копии", "Incremental backups"};
inline constexpr TextPair kIncremental{"Инкрементальная", "Incremental"};
// Concerns the link from an incremental backup down to its base.
// kAnotherBackupDependsOnThisArchive covers the same link seen from the base's side.
inline constexpr TextPair kBaseOfIncrementalBackupIsMissing{
    "Не найдена база инкрементальной копии.",
    "The base of an incremental backup is missing."};
// Explains why an archive has to stay. If B is an increment on A, removing A would leave B
// impossible to restore, although B's own file is untouched.
inline constexpr TextPair kAnotherBackupDependsOnThisArchive{
    "Эта копия нужна для восстановления другой копии.",
    "Another backup depends on this archive."};
// Both ends of the range are valid, and so is an empty field; 0 and 10000 are not. The numbers are
// written into the text, so a change to the accepted range has to be made here in both languages
// too.
inline constexpr TextPair kEnterBackupCountFrom1To9999Or{
    "Введите количество копий от 1 до 9999 или оставьте поле пустым.",
    "Enter a backup count from 1 to 9999 or leave this field empty."};
inline constexpr TextPair kPin{"Закрепить", "Pin"};
inline constexpr TextPair kUnpin{"Открепить", "Unpin"};
inline constexpr TextPair kArchiveDeleted{"Архив удалён", "Archive deleted"};
inline constexpr TextPair kCouldNotDeleteArchive{
    "Не удалось удалить архив {}",
    "Could not delete archive {}"};
inline constexpr TextPair kArchiveFolderSaved{"Папка архивов сохранена", "Archive folder saved"};
inline constexpr TextPair kArchiveFileNotFoundItMayHaveMoved{
    "Файл архива не найден. Возможно, он перемещён или диск отключён.",
    "Archive file not found. It may have moved or the drive may be disconnected."};
inline constexpr TextPair kCannotWriteToArchiveFolder{
    "Нет доступа для записи в папку архивов",
    "Cannot write to the archive folder"};
// An archive written inside the folder being copied could be picked up as source data by a later
// backup, which would make each copy contain earlier ones.
inline constexpr TextPair kChooseArchiveFolderOutsideSitesSourceFolder{
    "Папка архивов должна находиться вне исходной папки сайта",
    "Choose an archive folder outside the site's source folder"};
// Temporary data is subject to cleanup, so archives kept among it could be removed along with
// leftovers of a job.
inline constexpr TextPair kChooseArchiveFolderOutsideAppsTemporaryFiles{
    "Папка архивов должна находиться вне временных данных приложения",
    "Choose an archive folder outside the app's temporary files"};
inline constexpr TextPair kArchiveFolderPathHasChanged{
    "Путь к папке архивов изменился ({})",
    "The archive folder path has changed ({})"};
// Mixes the two slot styles: the bare slot takes the folder and the named one the reason.
inline constexpr TextPair kArchiveFolderIsUnavailable{
    "Папка архивов {} недоступна ({error})",
    "The archive folder {} is unavailable ({error})"};
// The bare slot is the reason here, not the folder as in kArchiveFolderIsUnavailable. Arguments
// prepared for one text therefore do not fit the other.
inline constexpr TextPair kArchiveFolderIsUnavailableCheckDriveConnectionAnd{
    "Папка архивов недоступна ({}). Проверьте подключение диска и доступ к папке",
    "The archive folder is unavailable ({}). Check the drive connection and folder permissions"};
// The reason goes into a slot named e, not error, so the argument has to be passed under that
// name.
inline constexpr TextPair kArchiveFolderIsUnavailableConnectDriveOrChoose{
    "Папка архивов недоступна: {e}. Подключите диск или выберите другую папку в настройках.",
    "The archive folder is unavailable ({e}). Connect the drive or choose another folder in Settings."};
inline constexpr TextPair kArchiveUuidDoesNotMatchItsManifest{
    "UUID архива не совпадает с манифестом",
    "The archive UUID does not match its manifest"};
// All three slots are bare, so only the order tells them apart: a leading text, the number of
// files, the number skipped. With 12 and 3 the English ends in "file count 12 · skipped 3". The
// wording "file count" avoids choosing between "file" and "files".
inline constexpr TextPair kFileCountSkipped{
    "{} · {} файлов · пропущено {}",
    "{} · file count {} · skipped {}"};
inline constexpr TextPair kArchiveNotFoundInBackups{
    "Архив не найден в истории копий",
    "Archive not found in the backups"};
// The promise is made in characters, not bytes. Six Cyrillic letters already take 12 bytes in
// UTF-8, so a check on the byte length would not agree with this wording.
inline constexpr TextPair kArchivePasswordMustContainAtLeast12Characters{
    "Пароль архива должен содержать не менее 12 символов",
    "The archive password must contain at least 12 characters"};
inline constexpr TextPair kArchivePathDoesNotPointToFile{
    "Путь архива не является файлом",
    "The archive path does not point to a file"};
inline constexpr TextPair kArchiveIsUnavailable{"Архив недоступен ({})", "The archive is unavailable ({})"};
inline constexpr TextPair kArchiveRestored{"Архив восстановлен", "Archive restored"};
// Concerns a size too large for the number that holds it, as the Russian wording says outright.
// This is a different condition from going over the backup limit named in
// kBackupSizeLimitIs100GiB.
inline constexpr TextPair kArchiveSizeExceedsSupportedRange{
    "Переполнение размера архива",
    "The archive size exceeds the supported range"};
inline constexpr TextPair kArchiveStorage{"Хранилище архивов", "Archive storage"};
inline constexpr TextPair kArchiveUnavailable{"Архив недоступен", "Archive unavailable"};
inline constexpr TextPair kArchiveVerified{"Архив проверен", "Archive verified"};
inline constexpr TextPair kArchiveVerifiedAndSaved{"Архив проверен и сохранён", "Archive verified and saved"};
// Begins with the separator dot but has no space before it, so whoever appends it to a line has to
// add that space.
inline constexpr TextPair kDatabaseSuffix{"· БД {}", "· database {}"};
inline constexpr TextPair kDorbiSavesBackupAsTarWithManifestAnd{
    "Копия сохраняется в TAR с манифестом и контрольными суммами SHA-256.",
    "Дорби saves the backup as a TAR with a manifest and SHA-256 checksums."};
// Joined by one space with kSkippedSuffix, this gives the same text as kFileCountSkipped in both
// languages, so a change to one of the three should be carried into the others.
inline constexpr TextPair kFileCount{"{} · {} файлов", "{} · file count {}"};
// 100 GiB is 107374182400 bytes, far above the 4294967295 that a 32-bit unsigned integer can hold,
// so sizes compared with this limit need 64 bits.
inline constexpr TextPair kBackupSizeLimitIs100GiB{"Лимит копии: 100 ГиБ", "Backup size limit is 100 GiB"};
inline constexpr TextPair kBackups{"Копии", "Backups"};
inline constexpr TextPair kChangingArchiveFolder{"Меняем папку архивов", "Changing archive folder"};
inline constexpr TextPair kCouldNotCheckFreeDiskSpace{
    "Не удалось проверить свободное место",
    "Could not check free disk space"};
inline constexpr TextPair kChooseArchiveFolder{"Выберите папку для архивов", "Choose an archive folder"};
inline constexpr TextPair kArchiveFolderIsUnavailableChooseExistingFolder{
    "Папка архивов недоступна: выберите существующую папку",
    "The archive folder is unavailable. Choose an existing folder."};
inline constexpr TextPair kChooseRegularArchiveFile{
    "Выберите обычный файл архива",
    "Choose a regular archive file"};
inline constexpr TextPair kChooseRegularFileWithinSizeLimit{
    "Выберите обычный файл допустимого размера",
    "Choose a regular file within the size limit"};
inline constexpr TextPair kCouldNotCleanUpTemporaryFilesIn{
    "Не удалось очистить временные данные в {}: {error:#}",
    "Could not clean up temporary files in {} ({error:#})"};
// The bare slot identifies a job, while in kCouldNotCleanUpTemporaryFilesIn it is a location. The
// error slot is also named differently, e here and error there.
inline constexpr TextPair kCouldNotCleanUpTemporaryFilesForJob{
    "Не удалось очистить временные данные {}: {e:#}",
    "Could not clean up temporary files for job {} ({e:#})"};
// Warns that files and database may not match. A page saved between the two copies can be present
// in the dump while its uploaded image is absent from the files. The sentence speaks of a finished
// copy; kSiteFilesAndDatabaseAreBackedUpSeparately gives the same warning in general terms.
inline constexpr TextPair kSiteFilesAndDatabaseWereCopiedSeparatelyWhile{
    "Файлы и БД получены раздельно без остановки сайта; общая атомарность не гарантируется",
    "Site files and the database were copied separately while the site was running. They may represent different points in time"};
// The Russian "от" before the slot calls for a date, so an archive name or identifier would not
// read correctly here.
inline constexpr TextPair kDeleteArchiveFrom{"Удалить архив от {}?", "Delete the archive from {}?"};
// The quotation marks are part of the text and differ by language, so the project name is passed
// without any.
inline constexpr TextPair kDeleteAndAllItsArchives{
    "Удалить проект «{}» и все его архивы?",
    "Delete “{}” and all its archives?"};
inline constexpr TextPair kDeleteArchive{"Удалить архив", "Delete archive"};
// By user interface convention the ellipsis tells that another step, such as a confirmation,
// follows before anything happens. kDeleteArchive, without it, suits the action itself.
inline constexpr TextPair kDeleteArchiveEllipsis{"Удалить архив…", "Delete archive…"};
inline constexpr TextPair kDeleting{"Удаляем", "Deleting"};
// Covers a full disk and an exceeded quota together, since either one stops the write, and tells
// the user that earlier archives survive the failed job.
inline constexpr TextPair kDiskIsFullOrItsQuotaWasExceeded{
    "Диск заполнен или превышена дисковая квота. Освободите место и повторите задание; предыдущие архивы сохранены.",
    "The disk is full or its quota was exceeded. Free up space and run the job again. Earlier archives are still available."};
inline constexpr TextPair kEncryptedArchivePassword{
    "Пароль зашифрованного архива",
    "Encrypted archive password"};
inline constexpr TextPair kDorbiExpectsRegularArchiveFileAt{
    "Приложение ожидает обычный файл архива по пути {}",
    "Дорби expects a regular archive file at {}"};
// On a file system that ignores letter case, README and readme are the same name, so an archive
// holding both cannot be unpacked there in full. The text offers this as a possible cause, not a
// certain one.
inline constexpr TextPair kCouldNotExtractIfFileNamesDifferOnly{
    "Не удалось извлечь {}. Если имена различаются регистром, выберите папку на файловой системе с учётом регистра (Linux или APFS Case-sensitive)",
    "Could not extract {}. If file names differ only in letter case, choose a folder on a case-sensitive file system"};
// Exactly 1024 levels is still within the limit by this wording; 1025 is not.
inline constexpr TextPair kArchiveFoldersAreNestedTooDeeplyToRestore{
    "Папки в архиве вложены глубже 1024 уровней; такой архив нельзя восстановить",
    "The archive's folders are nested deeper than 1024 levels; such an archive cannot be restored"};
inline constexpr TextPair kThisFileSnapshotExcludesDatabaseAndWasTaken{
    "Файловый снимок без остановки сайта; БД не включена",
    "This file snapshot excludes the database and was taken while the site was running"};
inline constexpr TextPair kCouldNotInspect{
    "Не удалось проверить {}: {error}",
    "Could not inspect {} ({error})"};
// The first slot is the free space and the second the amount needed, both already in MiB. The
// second figure includes the reserve: for 500 MiB of data it should read 532, so a disk with 520
// MiB free is reported as too small even though the data alone would fit.
inline constexpr TextPair kInsufficientDiskSpaceAvailableMiBRequiredAtLeast{
    "Недостаточно места на диске: доступно {} МиБ, требуется не менее {} МиБ (включая запас 32 МиБ). Освободите место и повторите задание.",
    "Insufficient disk space. Available {} MiB, required at least {} MiB including a 32 MiB reserve. Free up space and run the job again."};
inline constexpr TextPair kInvalidArchivePath{"Недопустимый путь архива {}", "Invalid archive path {}"};
inline constexpr TextPair kLatestBackupHeading{"ПОСЛЕДНЯЯ КОПИЯ", "LATEST BACKUP"};
// The archives that need a password are the older encrypted ones;
// kDorbiSavesBackupAsTarWithManifestAnd describes new copies as TAR.
inline constexpr TextPair kThisLegacyEncryptedArchiveRequiresPassword{
    "Для старого зашифрованного архива нужен пароль",
    "This legacy encrypted archive requires a password"};
// A name such as "report?.txt" is legal on Linux and macOS but not on Windows, so the archive can
// be sound and still not be restorable on this system.
inline constexpr TextPair kWindowsDoesNotSupportFilenameRestoreThisArchive{
    "Windows не поддерживает имя файла «{}». Восстановите архив на macOS или Linux.",
    "Windows does not support the filename ‘{}’. Restore this archive on macOS or Linux."};
inline constexpr TextPair kFindEarlierBackupsOnBackupsTabChooseNetwork{
    "Прежние копии доступны во вкладке «Копии». Выберите сетевой источник для новых копий.",
    "Find earlier backups on the Backups tab. Choose a network source to create new backups."};
inline constexpr TextPair kArchivePathIsMissingItsParentFolder{
    "Не указана папка архива",
    "The archive path is missing its parent folder"};
inline constexpr TextPair kOpenAndRestore{"Открыть и восстановить", "Open and restore"};
inline constexpr TextPair kOpenAndVerify{"Открыть и проверить", "Open and verify"};
inline constexpr TextPair kPartialBackupSuffix{"· неполная копия", "· partial backup"};
inline constexpr TextPair kThisPermanentlyDeletesFilesFromDisk{
    "Файлы будут удалены с диска без возможности отмены.",
    "This permanently deletes the files from disk."};
inline constexpr TextPair kCouldNotSaveRestoredFolder{
    "Не удалось сохранить восстановленную папку",
    "Could not save the restored folder"};
inline constexpr TextPair kCouldNotReadEntryIn{
    "Не удалось прочитать запись в {}: {error}",
    "Could not read an entry in {} ({error})"};
inline constexpr TextPair kCouldNotFullyCleanUpTemporaryFiles{
    "Не удалось полностью убрать временные файлы: {error:#}",
    "Could not fully clean up temporary files: {error:#}"};
inline constexpr TextPair kCheckingArchiveFolder{"Проверка папки архивов: {}", "Checking archive folder: {}"};
inline constexpr TextPair kEarlierBackups{"Более ранние копии", "Earlier backups"};
inline constexpr TextPair kLatestBackups{"Последние копии", "Latest backups"};
inline constexpr TextPair kReadingArchiveHeader{"Читаем заголовок архива", "Reading archive header"};
// The name id marks the archive and the bare slot takes the reason.
inline constexpr TextPair kCouldNotRecoverArchive{
    "Архив {id} не добавлен в историю: {}",
    "Could not recover archive {id} ({})"};
// Has no slot for a reason because the reason is fixed: the project and the job record disagree,
// so the archive cannot be assigned to that project's history.
inline constexpr TextPair kCouldNotRecoverArchiveBecauseProjectDiffersFrom{
    "Архив {id} не добавлен в историю: профиль не совпадает с журналом",
    "Could not recover archive {id} because the project differs from the job record"};
inline constexpr TextPair kRestore{"Восстановить", "Restore"};
inline constexpr TextPair kRestoreArchive{"Восстановить архив", "Restore archive"};
inline constexpr TextPair kDestination{"Папка назначения · {target}", "Destination · {target}"};
// The ellipsis after the slot is visible text standing for the rest of the folder name, so only
// the fixed beginning is passed. The dump comes out as a file and is not loaded into a database.
inline constexpr TextPair kAppRestoresFilesIntoNewFolderItExtracts{
    "Файлы появятся в новой папке {prefix}…. Дамп БД извлекается как файл.",
    "The app restores files into a new {prefix}… folder. It extracts the database dump as a file."};
// An interruption can come before or after the output folder was put in place, hence "if it
// exists". The advice to use a new folder avoids mixing two attempts.
inline constexpr TextPair kRestoreWasInterruptedCheckOutputFolderIfIt{
    "Восстановление было прервано. Опубликованная папка, если она есть, сохранена; проверьте её или повторите восстановление в новую папку.",
    "The restore was interrupted. Check the output folder if it exists, or restore again to a new folder."};
inline constexpr TextPair kArchiveRestore{"Восстановление архива", "Archive restore"};
inline constexpr TextPair kCouldNotShowArchiveInFinder{
    "Не удалось показать архив в Finder",
    "Could not show the archive in Finder"};
inline constexpr TextPair kCouldNotShowArchiveInFileExplorer{
    "Не удалось показать архив в Проводнике",
    "Could not show the archive in File Explorer"};
// Answers for systems other than the two that have their own texts, kCouldNotShowArchiveInFinder
// and kCouldNotShowArchiveInFileExplorer.
inline constexpr TextPair kShowingArchiveInFileManagerIsAvailableOn{
    "Показ архива в файловом менеджере доступен в Windows и macOS",
    "Showing the archive in the file manager is available on Windows and macOS"};
inline constexpr TextPair kShowInFinder{"Показать в Finder", "Show in Finder"};
inline constexpr TextPair kShowInFileExplorer{"Показать в Проводнике", "Show in File Explorer"};
inline constexpr TextPair kSiteFilesAndDatabaseAreBackedUpSeparately{
    "Файлы сайта и БД копируются раздельно; общая атомарность не гарантируется.",
    "Site files and the database are backed up separately. They may represent different points in time."};
inline constexpr TextPair kDorbiArchive{"Архив приложения «Дорби»", "Дорби archive"};
// Differs from kArchiveSizeExceedsSupportedRange in that the overflow occurs while adding up the
// expected size, not the size of the archive.
inline constexpr TextPair kEstimatedSizeExceedsSupportedRange{
    "Переполнение оценки размера",
    "The estimated size exceeds the supported range"};
inline constexpr TextPair kSkippedSuffix{"· пропущено {}", "· skipped {}"};
// If a link takes the place of the folder, writing or deleting through it would act on whatever
// directory the link points to.
inline constexpr TextPair kSymbolicLinkReplacedTemporaryFilesFolder{
    "Папка временных данных подменена символьной ссылкой",
    "A symbolic link replaced the temporary files folder"};
// Slots in order: archives recovered, jobs interrupted, then free text. With 2 and 1 the English
// reads "archives recovered 2 · interrupted jobs 1." followed by the details. The last slot comes
// after a full stop and a space, so an empty value leaves a trailing space.
inline constexpr TextPair kStartupRecoveryArchivesRecoveredInterruptedJobs{
    "Проверка после запуска. Восстановлено архивов: {}. Прервано задач: {}. {}",
    "Startup recovery · archives recovered {} · interrupted jobs {}. {}"};
inline constexpr TextPair kVerify{"Проверить", "Verify"};
inline constexpr TextPair kVerifyArchive{"Проверить архив", "Verify archive"};
inline constexpr TextPair kCouldNotVerifyWhichProjectOwnsArchive{
    "Не удалось подтвердить принадлежность архива {}",
    "Could not verify which project owns archive {}"};
inline constexpr TextPair kArchiveVerification{"Проверка архива", "Archive verification"};
inline constexpr TextPair kYouCanVerifyAndRestoreTarArchivesAnd{
    "Можно проверить и восстановить архивы TAR и зашифрованные архивы .dorbi.",
    "You can verify and restore TAR archives and encrypted .dorbi archives."};
inline constexpr TextPair kVerifyingAndSavingArchive{
    "Проверка и сохранение архива",
    "Verifying and saving the archive"};
inline constexpr TextPair kVerifyingArchive{"Проверяем архив", "Verifying archive"};
// An operation under way may already have files in the current folder, so switching in the middle
// could split its results between two places.
inline constexpr TextPair kYouCanChangeArchiveFolderWhenCurrentOperation{
    "Папку архивов можно изменить после завершения текущей операции",
    "You can change the archive folder when the current operation finishes"};
inline constexpr TextPair kSymbolicLinkReplacedWorkingFolder{
    "Рабочая папка подменена символьной ссылкой",
    "A symbolic link replaced the working folder"};
// Rejects a folder that is a link from the start, whereas kSymbolicLinkReplacedWorkingFolder
// reports one that became a link later.
inline constexpr TextPair kChooseWorkingFolderThatIsNotSymbolicLink{
    "Рабочая папка не должна быть символьной ссылкой",
    "Choose a working folder that is not a symbolic link"};
inline constexpr TextPair kWritingArchive{"Запись архива", "Writing archive"};
// Both sides English: the text has always been shown untranslated.
inline constexpr TextPair kManifestTooLarge{"Manifest too large", "Manifest too large"};
// On Linux and macOS a file can be deleted while it is still open, and writes to it go on
// succeeding. The loss may therefore go unnoticed until the path is checked again.
inline constexpr TextPair kFileBeingWrittenWasRemoved{
    "Записываемый файл удалён",
    "The file being written was removed"};
// The limit counts bytes, not letters: 128 Cyrillic letters take 256 bytes in UTF-8 and are
// already too long, while 255 ASCII letters fit.
inline constexpr TextPair kFileNameTooLongToRestoreHere{
    "Имя файла длиннее 255 байт, и восстановить его в этой системе нельзя: {}. Переименуйте файл в источнике и запустите копирование снова.",
    "A file name is longer than 255 bytes and could not be restored on this system: {}. Rename the file at the source and run the backup again."};

}  // namespace moor::texts

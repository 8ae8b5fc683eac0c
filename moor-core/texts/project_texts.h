/*
 * Holds the wording for the life of a project: creating and editing it, choosing a connection,
 * keeping its secrets in the system credential store, moving it to another computer in an
 * encrypted file, and deleting it. The texts separate that transfer file, usually «конфиг» in
 * Russian, from the connection files a project refers to, such as an SSH key. Limits such as 12
 * characters, 200 characters and 1 MiB are mostly written out as plain words, so they must be
 * edited in step with the checks that enforce them.
 */
#pragma once

#include "moor-core/base/text_pair.h"

// Projects: the project list and editor, connection types, stored connection secrets and the
// password-protected project file (export and import).
// Each constant is one Russian/English pair; messages are built from these constants so that the
// stored text table, which lists the same constants, always recognises them.

namespace moor::texts {

// The bound is inclusive, so exactly 12 characters is enough. It speaks of characters and not
// bytes, which matters for Cyrillic: such a letter takes two bytes in UTF-8, so 6 letters already
// make 12 bytes, and a check by byte length would disagree with this label.
inline constexpr TextPair kBackupEncryptionPasswordAtLeast12Characters{
    "Пароль шифрования копий (от 12 символов)",
    "Backup encryption password (at least 12 characters)"};
inline constexpr TextPair kRemoveDatabaseFromProject{
    "Убрать базу данных из проекта",
    "Remove database from project"};
inline constexpr TextPair kAddDatabase{"Добавить базу данных", "Add database"};
// The plus sign and the two spaces after it belong to the label. Adding a separate icon would show
// the plus twice.
inline constexpr TextPair kAddProject{"+  Добавить проект", "+  Add project"};
// The number is fixed here, while kAtLeastCharacters takes it through a slot. If the minimum
// changes, this text has to be edited in both languages.
inline constexpr TextPair k12CharactersOrMore{"12 символов или больше", "12 characters or more"};
inline constexpr TextPair kBackToProjects{"К проектам", "Back to projects"};
inline constexpr TextPair kThisIsWhereProjectsBackupsWillAppear{
    "Здесь появится история резервного копирования проекта.",
    "This is where the project's backups will appear."};
inline constexpr TextPair kChooseBackupSource{
    "Не выбран источник резервного копирования",
    "Choose a backup source"};
inline constexpr TextPair kBrowseEllipsis{"Обзор…", "Browse…"};
// Tells the user to pick a network source in the project options.
// kLocalFolderConnectionsHaveBeenRemovedConfigureNetwork gives the same news without naming the
// place, and kLocalFolderConnectionsAreNoLongerSupported gives no remedy at all, so choose by what
// the user can do at that point.
inline constexpr TextPair kLocalFolderConnectionsHaveBeenRemovedChooseNetwork{
    "Подключение «Папка» удалено. Выберите сетевой источник в параметрах проекта.",
    "Local folder connections have been removed. Choose a network source in the project options."};
// The label sits in quotes, which lets a Russian field name stay in its basic form inside the
// sentence. Pass it without quotes.
inline constexpr TextPair kCheckField{"Проверьте поле «{label}»", "Check the “{label}” field"};
// Russian puts the label first, before a colon, so it needs no case ending; English puts it last.
// Build the message from the whole template, since a fixed prefix plus a label would fit just one
// of the languages.
inline constexpr TextPair kChooseExistingFileFor{
    "{label}: выберите существующий файл",
    "Choose an existing file for {label}"};
inline constexpr TextPair kChooseExistingFolder{"Выберите существующую папку", "Choose an existing folder"};
inline constexpr TextPair kChooseFile{"Выбрать файл", "Choose file"};
inline constexpr TextPair kChooseFolder{"Выбрать папку", "Choose folder"};
inline constexpr TextPair kChooseFolderOrEnterPath{
    "Выберите папку или введите путь",
    "Choose a folder or enter a path"};
inline constexpr TextPair kLocalFolderConnectionsHaveBeenRemovedConfigureNetwork{
    "Подключение «Папка» удалено. Настройте сетевой источник проекта.",
    "Local folder connections have been removed. Configure a network source for the project."};
inline constexpr TextPair kConnection{"Подключение", "Connection"};
// The capitals are stored and not computed. Byte-wise upper-casing, as with std::toupper, does not
// work on Cyrillic letters in UTF-8, because each one takes two bytes.
inline constexpr TextPair kConnectionHeading{"ПОДКЛЮЧЕНИЕ", "CONNECTION"};
// File names on Unix-like systems are byte strings and need not be valid UTF-8, so a file can
// exist and open normally and still have a path that cannot be kept as UTF-8 text.
inline constexpr TextPair kConnectionFilePathMustUseUtf8{
    "Путь файла подключения должен быть в UTF-8",
    "The connection file path must use UTF-8"};
// One text for two limits: a file of 0 bytes and a file above 1 MiB, which is 1,048,576 bytes. As
// worded, a file of exactly that size is still accepted.
inline constexpr TextPair kConnectionFileIsEmptyOrExceeds1MiB{
    "Файл подключения пуст или превышает 1 МиБ",
    "The connection file is empty or exceeds 1 MiB"};
inline constexpr TextPair kConnectionPathIsTooLong{
    "Путь подключения слишком длинный",
    "The connection path is too long"};
inline constexpr TextPair kConnectionType{"Тип подключения", "Connection type"};
// The lock follows the first successful connection, not the first save, so by this wording a
// project that has not yet connected can still change its type.
inline constexpr TextPair kConnectionTypeIsLockedAfterFirstSuccessfulConnection{
    "Тип подключения закреплён после первого успешного подключения",
    "The connection type is locked after the first successful connection"};
// The shorter form of the same rule, with the type name in front: SFTP gives "SFTP · type locked
// after the first successful connection".
inline constexpr TextPair kTypeLockedAfterFirstSuccessfulConnection{
    "{} · тип закреплён после первого подключения",
    "{} · type locked after the first successful connection"};
inline constexpr TextPair kCouldNotCreateExportFile{
    "Не удалось создать файл экспорта",
    "Could not create the export file"};
inline constexpr TextPair kDeleteProject{"Удалить проект", "Delete project"};
inline constexpr TextPair kDeleteProjectEllipsis{"Удалить проект…", "Delete project…"};
// Names one particular leftover of a deletion, secrets still in the credential store.
// kCouldNotRemoveProjectsImportedFiles names another, so the user can tell what remains on the
// computer.
inline constexpr TextPair kCouldNotRemoveProjectsPasswordsFromSystemCredential{
    "Не удалось удалить пароли проекта из хранилища ОС",
    "Could not remove the project's passwords from the system credential store"};
inline constexpr TextPair kCouldNotRemoveProjectsImportedFiles{
    "Не удалось удалить импортированные файлы проекта",
    "Could not remove the project's imported files"};
inline constexpr TextPair kDomainFieldIsTooLong{
    "Поле домена слишком длинное",
    "The domain field is too long"};
// States damage as a fact. kCouldNotOpenProjectFileCheckPasswordAnd is the text for when a wrong
// password is equally possible, so the two must not be swapped.
inline constexpr TextPair kEncryptedProjectFileIsDamaged{
    "Зашифрованный файл повреждён",
    "The encrypted project file is damaged"};
inline constexpr TextPair kEncryptedProjectFileSaved{
    "Зашифрованный конфиг сохранён",
    "Encrypted project file saved"};
inline constexpr TextPair kEncryptingAndSavingProjectFile{
    "Шифруем и сохраняем конфиг",
    "Encrypting and saving project file"};
// Answers both an empty name and one that is too long: 200 characters fit, 201 do not.
inline constexpr TextPair kEnterProjectNameOfUpTo200Characters{
    "Укажите название проекта (до 200 символов)",
    "Enter a project name of up to 200 characters"};
inline constexpr TextPair kChooseNetworkSourceForThisLocalFolderProject{
    "Для проекта с локальной папкой выберите сетевой источник",
    "Choose a network source for this local folder project"};
inline constexpr TextPair kExportProjectEllipsis{"Экспорт проекта…", "Export project…"};
inline constexpr TextPair kAddConnectionToCreateYourFirstBackup{
    "Добавьте подключение, чтобы создать первую копию.",
    "Add a connection to create your first backup."};
// The promise is tied to the address: a blank field keeps the secret just while the address stays
// the same. Dropping that condition from the text would lead a user who changes the server to
// expect the old password to carry over.
inline constexpr TextPair kBlankFieldKeepsSavedValueForSameAddress{
    "Пустое поле оставляет сохранённое значение для того же адреса. Секреты хранятся в системном хранилище.",
    "A blank field keeps the saved value for the same address. Secrets are stored in the system credential store."};
inline constexpr TextPair kImportEllipsis{"Импортировать…", "Import…"};
// Equal to kImportProjectTitle in English but not in Russian, where the button uses a verb and the
// title a noun. Merging the two constants would put the wrong form in one place.
inline constexpr TextPair kImportProjectButton{"Импортировать проект", "Import project"};
inline constexpr TextPair kImportingProject{"Импортируем проект", "Importing project"};
inline constexpr TextPair kInvalidProjectFile{"Некорректный конфиг проекта", "Invalid project file"};
inline constexpr TextPair kInvalidProjectFileFormat{
    "Неверный формат конфига проекта",
    "Invalid project file format"};
// Shorter than kBlankFieldKeepsSavedValueForSameAddress and without its condition about the
// address.
inline constexpr TextPair kLeaveBlankToKeepSavedPassword{
    "Оставьте пустым, чтобы сохранить пароль",
    "Leave blank to keep the saved password"};
inline constexpr TextPair kLocalFolder{"Локальная папка", "Local folder"};
inline constexpr TextPair kLocalFolderConnectionsAreNoLongerSupported{
    "Подключение «Папка» больше не поддерживается",
    "Local folder connections are no longer supported"};
inline constexpr TextPair kAtLeastCharacters{"Минимум {} символов", "At least {} characters"};
inline constexpr TextPair kProjectFileIsMissingDatabaseOrProjectConnection{
    "В конфиге отсутствуют данные подключения к базе или проекту",
    "The project file is missing database or project connection details"};
inline constexpr TextPair kNewProject{"Новый проект", "New project"};
inline constexpr TextPair kNoProjectsYet{"Проектов пока нет", "No projects yet"};
inline constexpr TextPair kCouldNotOpenConnectionFile{
    "Не удалось открыть файл подключения {}",
    "Could not open connection file {}"};
// Leaves the cause open between a wrong password and a damaged file and asks the user to check
// both. kCouldNotOpenProjectFile below mentions neither.
inline constexpr TextPair kCouldNotOpenProjectFileCheckPasswordAnd{
    "Не удалось открыть конфиг. Проверьте пароль и целостность файла",
    "Could not open the project file. Check the password and file integrity"};
inline constexpr TextPair kCouldNotOpenProjectFile{
    "Не удалось открыть конфиг проекта",
    "Could not open the project file"};
inline constexpr TextPair kPathMustUseUtf8Encoding{
    "Путь должен быть в кодировке UTF-8",
    "The path must use UTF-8 encoding"};
inline constexpr TextPair kPathIsNotUtf8{"Путь не в UTF-8", "The path is not UTF-8"};
inline constexpr TextPair kProfileNotFound{"Профиль не найден", "Profile not found"};
inline constexpr TextPair kProject{"Проект", "Project"};
// Deleting a project includes its archives, and this text confirms that both are gone. It does not
// fit a run in which some archive remained.
inline constexpr TextPair kProjectAndItsArchivesDeleted{
    "Проект и его архивы удалены",
    "Project and its archives deleted"};
// For a deletion that stopped part way: the slot takes the number of backups already removed,
// which cannot be brought back by trying again. With 3 removed, the English text ends "Backups
// deleted · 3"; the number comes last, so 0 and 1 read correctly too.
inline constexpr TextPair kCouldNotDeleteEveryArchiveForThisProject{
    "Не удалось удалить все архивы проекта. Уже удалено копий — {removed}",
    "Could not delete every archive for this project. Backups deleted · {removed}"};
inline constexpr TextPair kProjectHeading{"ПРОЕКТ", "PROJECT"};
inline constexpr TextPair kExportProject{"Экспорт проекта", "Export project"};
// Explains why the file needs a password, since it carries passwords and key files and not just
// settings. The advice to share the password separately keeps one message from holding both the
// file and the means to open it.
inline constexpr TextPair kProjectFileIncludesSavedSettingsPasswordsAndKey{
    "В конфиг войдут сохранённые настройки, пароли и файлы ключей. Передайте пароль конфига отдельно.",
    "The project file includes saved settings, passwords and key files. Share its password separately."};
inline constexpr TextPair kProjectFilePassword{"Пароль конфига", "Project file password"};
inline constexpr TextPair kProjectFileMustBePasswordProtected{
    "Конфиг проекта должен быть защищён паролем",
    "The project file must be password-protected"};
inline constexpr TextPair kProjectFileIsTooLarge{
    "Конфиг проекта слишком большой",
    "The project file is too large"};
inline constexpr TextPair kProjectFilesFolderIsUnavailable{
    "Папка файлов проекта недоступна",
    "The project files folder is unavailable"};
inline constexpr TextPair kImportProjectTitle{"Импорт проекта", "Import project"};
inline constexpr TextPair kProjectImported{"Проект импортирован", "Project imported"};
// Import is complete here but the project cannot connect yet, because keys held by an SSH agent do
// not travel with the file. It matches kSshAgentKeepsItsKeysOnThisComputer in the remote texts,
// which tells the same to the sender.
inline constexpr TextPair kProjectImportedLoadMatchingKeyIntoYourSsh{
    "Проект импортирован. Добавьте подходящий ключ в SSH-агент перед подключением.",
    "Project imported. Load a matching key into your SSH agent before connecting."};
inline constexpr TextPair kProjectName{"Название проекта", "Project name"};
inline constexpr TextPair kProjectNotFound{"Проект не найден", "Project not found"};
// The slot has a name, not a position, and both languages spell it identically; renaming it in one
// half would leave that half unfilled. With a minimum of 12 the English text ends "at least 12
// characters".
inline constexpr TextPair kProjectFilePasswordMustContainAtLeastCharacters{
    "Пароль конфига должен содержать не менее {MIN_PASSWORD_LENGTH} символов",
    "The project file password must contain at least {MIN_PASSWORD_LENGTH} characters"};
inline constexpr TextPair kProjectSaved{"Проект сохранён", "Project saved"};
// The save has succeeded, so nothing needs entering again; what is left is confirming the host key
// before the first connection.
inline constexpr TextPair kProjectSavedConfirmSshServerFingerprintInProject{
    "Проект сохранён. Перед подключением подтвердите отпечаток SSH-сервера в параметрах проекта.",
    "Project saved. Confirm the SSH server fingerprint in the project settings before connecting."};
inline constexpr TextPair kOptions{"Параметры", "Options"};
// The counterpart of kProjectFileContainsUnexpectedConnectionFiles: here a needed file is absent,
// there the file holds more than the project calls for.
inline constexpr TextPair kProjectFileIsMissingItsSshKey{
    "В конфиге отсутствует файл SSH-ключа",
    "The project file is missing its SSH key"};
inline constexpr TextPair kProjectTransfer{"Перенос проекта", "Project transfer"};
inline constexpr TextPair kProjectUnavailable{"Проект недоступен", "Project unavailable"};
inline constexpr TextPair kProjects{"Проекты", "Projects"};
inline constexpr TextPair kCouldNotReadConnectionPasswordFromSystemCredential{
    "Не удалось прочитать пароль подключения из хранилища ОС",
    "Could not read the connection password from the system credential store"};
inline constexpr TextPair kRepeatPassword{"Повторите пароль", "Repeat password"};
inline constexpr TextPair kReturnToProjectList{"Вернитесь к списку проектов.", "Return to the project list."};
inline constexpr TextPair kCouldNotSaveConnectionPasswordToSystemCredential{
    "Не удалось сохранить пароль подключения в хранилище ОС",
    "Could not save the connection password to the system credential store"};
inline constexpr TextPair kCouldNotSaveExportFile{
    "Не удалось сохранить файл экспорта",
    "Could not save the export file"};
inline constexpr TextPair kSaveProject{"Сохранить проект", "Save project"};
inline constexpr TextPair kSaveProjectFileEllipsis{"Сохранить конфиг…", "Save project file…"};
inline constexpr TextPair kSavingProject{"Сохраняем проект", "Saving project"};
inline constexpr TextPair kDorbiProjectFile{"Конфиг проекта приложения «Дорби»", "Дорби project file"};
inline constexpr TextPair kThisConnectionTypeIsNoLongerSupported{
    "Этот тип подключения больше не поддерживается",
    "This connection type is no longer supported"};
inline constexpr TextPair kStartBackupFromProjectList{
    "Запустите резервное копирование из списка проектов.",
    "Start a backup from the project list."};
inline constexpr TextPair kProjectFileContainsUnexpectedConnectionFiles{
    "Конфиг содержит лишние файлы подключения",
    "The project file contains unexpected connection files"};
// Differs from kInvalidProjectFileFormat: the version was recognised as one this program cannot
// handle, so the file itself need not be broken.
inline constexpr TextPair kUnsupportedProjectFileVersion{
    "Версия конфига проекта не поддерживается",
    "Unsupported project file version"};
inline constexpr TextPair kUseDefault{"По умолчанию", "Use default"};

}  // namespace moor::texts

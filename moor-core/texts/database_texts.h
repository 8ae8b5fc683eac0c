/*
 * Supplies the wording for making a database dump, from the connection form to the notes kept
 * beside the finished file. The texts reflect three ways to reach the database: a direct
 * connection, a dump tool run on the SSH server, and a local pg_dump that goes through an SSH
 * tunnel. Some constants are short phrases meant to be placed into a slot of another constant, so
 * both have to be taken in the same language. Nothing here checks a value; the ranges named in the
 * texts have to agree with the code that does.
 */
#pragma once

#include "moor-core/base/text_pair.h"

// Database dumps: connection settings, the local and remote dump utilities, the SSH tunnel, dump
// checks and the notes stored with a dump.
// Each constant is one Russian/English pair; messages are built from these constants so that the
// stored text table, which lists the same constants, always recognises them.

namespace moor::texts {

inline constexpr TextPair kConfigureDatabaseToUseDatabaseOnlyMode{
    "Для режима «Только БД» настройте базу данных",
    "Configure a database to use database-only mode"};
inline constexpr TextPair kConfigureSshAccessToDatabaseServerAndConfirm{
    "Настройте SSH-доступ к серверу БД и подтвердите его ключ",
    "Configure SSH access to the database server and confirm its host key"};
// A fingerprint proves the server's identity only if it is compared with one obtained by another
// route, which is why the text asks for two acts, verifying and confirming.
inline constexpr TextPair kVerifyAndConfirmDatabaseSshServerFingerprint{
    "Сверьте и подтвердите отпечаток SSH-сервера БД",
    "Verify and confirm the database SSH server fingerprint"};
inline constexpr TextPair kDatabase{"База данных", "Database"};
inline constexpr TextPair kDatabaseConnection{"Подключение к БД", "Database connection"};
// Both ends are allowed. 51200 MiB is 50 GiB, or 53687091200 bytes, so the limit no longer fits in
// 32 bits once converted to bytes.
inline constexpr TextPair kDumpLimitMustBeBetween1And51200{
    "Лимит дампа: от 1 до 51200 МиБ",
    "The dump limit must be between 1 and 51200 MiB"};
// The bare slot is the database name and {dump} a phrase telling where the dump runs.
// kOnSshServer, kUsingLocalUtility and kUsingLocalPgDumpThroughSshTunnel fit its grammar; with the
// first, the English ends in "dumps “shop” on the SSH server."
inline constexpr TextPair kDorbiDumps{"Дамп БД «{}» выполняется {dump}.", "Дорби dumps “{}” {dump}."};
inline constexpr TextPair kDatabaseDumpTimedOut{"Превышен тайм-аут дампа БД", "The database dump timed out"};
// Counted in whole minutes, so the upper end is 7200 seconds.
inline constexpr TextPair kDumpTimeoutMustBeBetween1And120{
    "Тайм-аут дампа: от 1 до 120 минут",
    "The dump timeout must be between 1 and 120 minutes"};
inline constexpr TextPair kDatabaseEngine{"СУБД", "Database engine"};
// The name is resolved on the SSH server, so "localhost" means that server and not the user's
// computer.
inline constexpr TextPair kDatabaseHostAsSeenFromSshServer{
    "Хост БД с SSH-сервера",
    "Database host as seen from the SSH server"};
// The slot is named because it moves: it opens the Russian sentence and stands near the end of the
// English one. A value of exactly 128 characters is still accepted, while spaces, quotes and
// slashes are outside the allowed set.
inline constexpr TextPair kUseLettersDigitsAndForUpTo128{
    "{field}: используйте буквы, цифры, _, . и - (до 128 символов)",
    "Use letters, digits, _, . and - for {field} (up to 128 characters)"};
inline constexpr TextPair kDatabaseName{"Имя базы", "Database name"};
inline constexpr TextPair kDatabasePassword{"Пароль БД", "Database password"};
inline constexpr TextPair kDatabasePort{"Порт БД", "Database port"};
// TCP ports are 16-bit numbers, so 65535 is the highest; 0 fits the type but cannot be connected
// to.
inline constexpr TextPair kDatabasePortMustBeBetween1And65535{
    "Порт БД должен быть от 1 до 65535",
    "The database port must be between 1 and 65535"};
inline constexpr TextPair kDatabaseServer{"Сервер БД", "Database server"};
// The path is written into the note, so it has to change here if the metadata entry in the archive
// is ever renamed.
inline constexpr TextPair kOneLogicalDatabaseDumpSeeDatabaseMetadataJson{
    "Логический дамп одной БД; подробности и ограничения — database/metadata.json",
    "One logical database dump. See database/metadata.json for details and limitations"};
inline constexpr TextPair kDatabaseSshHostKey{"Ключ SSH-сервера БД", "Database SSH host key"};
inline constexpr TextPair kDatabaseSshPort{"Порт SSH для БД", "Database SSH port"};
inline constexpr TextPair kDatabaseSshServer{"SSH-сервер БД", "Database SSH server"};
inline constexpr TextPair kDatabaseUser{"Пользователь БД", "Database user"};
inline constexpr TextPair kDirectDatabaseConnection{"Напрямую к СУБД", "Direct database connection"};
// Names a different route from kViaSsh. Here the dump tool runs locally and SSH only carries its
// connection.
inline constexpr TextPair kThroughSshTunnel{"Через SSH-туннель", "Through an SSH tunnel"};
inline constexpr TextPair kPostgreSQLDumpThroughSshTunnel{
    "Дамп PostgreSQL через SSH-туннель",
    "PostgreSQL dump through an SSH tunnel"};
// Names two separate causes: the database address may be wrong as seen from the SSH server, or
// that server may refuse to forward TCP connections even though the login succeeded.
inline constexpr TextPair kCouldNotOpenSshTunnelToPostgreSQLCheck{
    "Не удалось открыть SSH-туннель к PostgreSQL. Проверьте адрес БД и разрешение TCP-переадресации на SSH-сервере",
    "Could not open the SSH tunnel to PostgreSQL. Check the database address and TCP forwarding permissions on the SSH server"};
inline constexpr TextPair kSshTunnelStoppedTransferringData{
    "Передача данных через SSH-туннель прервана",
    "The SSH tunnel stopped transferring data"};
inline constexpr TextPair kSshTunnelWorkerFailed{
    "Рабочий поток SSH-туннеля завершился с ошибкой",
    "The SSH tunnel worker failed"};
inline constexpr TextPair kSshTunnelingIsSupportedForPostgreSQL{
    "SSH-туннель поддерживается для PostgreSQL",
    "SSH tunneling is supported for PostgreSQL"};
inline constexpr TextPair kDirectDatabaseDump{"Дамп БД напрямую", "Direct database dump"};
// Diagnostics have a thread of their own because a process that fills its stderr pipe stops until
// someone reads it. Reading only the dump stream could then leave both sides waiting.
inline constexpr TextPair kDumpDiagnosticsThreadEndedUnexpectedly{
    "Поток диагностики дампа завершился аварийно",
    "The dump diagnostics thread ended unexpectedly"};
inline constexpr TextPair kDumpExceedsConfiguredSizeLimit{
    "Дамп превышает заданный лимит размера",
    "The dump exceeds the configured size limit"};
inline constexpr TextPair kDumpLimitMiB{"Лимит дампа, МиБ", "Dump limit, MiB"};
inline constexpr TextPair kOnSshServer{"на SSH-сервере", "on the SSH server"};
// Same English as kDatabaseDumpOverSshPhase but different Russian, so the two constants are not
// interchangeable.
inline constexpr TextPair kDatabaseDumpOverSshRetryLabel{"Дамп БД по SSH", "Database dump over SSH"};
// A process killed by a signal has no ordinary exit code, so the texts that report a code do not
// fit this case.
inline constexpr TextPair kSignalTerminatedDumpProcess{
    "Процесс дампа завершён сигналом",
    "A signal terminated the dump process"};
inline constexpr TextPair kDumpUtility{"Утилита дампа", "Dump utility"};
// Instructions to be read as a plain text document, so line breaks are written out as \n. Adjacent
// literals are joined by the compiler, and the one comma after the Russian part separates the
// languages; without it both would become a single string. The bare slot takes the engine and
// {restore} the steps for it. The warning matters because CREATE DATABASE and USE lead the client
// to the original database name, whatever database was chosen when the file was started.
inline constexpr TextPair kLogicalDumpRestoreNotes{
    "Дорби — логический дамп {}\n"
    "\n"
    "Сначала проверьте дамп в изолированной БД. Пароль подключения не включён в архив.\n"
    "Используйте совместимую версию клиента и сервера.\n"
    "\n"
    "{restore}\n"
    "\n"
    "SQL-дамп MySQL/MariaDB содержит CREATE DATABASE/USE исходного имени: для безопасного восстановления используйте отдельный сервер либо предварительно проверьте и измените целевое имя в SQL.\n"
    "Приложение только извлекает файл дампа; SQL не исполняется автоматически.\n",
    "Дорби — logical dump of {}\n"
    "\n"
    "Verify the dump in an isolated database first. The archive omits the connection password.\n"
    "Use compatible client and server versions.\n"
    "\n"
    "{restore}\n"
    "\n"
    "A MySQL or MariaDB dump contains CREATE DATABASE and USE statements for the original name. Restore it on a separate server or review the SQL and change the target database name first.\n"
    "Дорби extracts the dump file for you to run manually.\n"};
// Reports a number that no longer fits its type, unlike kDumpExceedsConfiguredSizeLimit, which
// reports a limit set by the user.
inline constexpr TextPair kDumpSizeExceedsSupportedRange{
    "Переполнение размера дампа",
    "The dump size exceeds the supported range"};
inline constexpr TextPair kDumpUtilityHasNoStderrStream{
    "Нет stderr утилиты",
    "The dump utility has no stderr stream"};
inline constexpr TextPair kDumpUtilityHasNoStdoutStream{
    "Нет stdout утилиты",
    "The dump utility has no stdout stream"};
inline constexpr TextPair kDumpTimeout{"Тайм-аут дампа", "Dump timeout"};
inline constexpr TextPair kDumpTimeoutMinutes{"Тайм-аут дампа, минут", "Dump timeout, minutes"};
// A tool can leave little or no output behind, so the size of the result counts as evidence of
// failure in its own right.
inline constexpr TextPair kUtilityReturnedEmptyOrIncompleteDump{
    "Утилита вернула пустой или слишком короткий дамп",
    "The utility returned an empty or incomplete dump"};
inline constexpr TextPair kLocalDumpUtility{"Утилита дампа на этом Mac", "Local dump utility"};
inline constexpr TextPair kDumpUtilityDiagnosticsStderr{
    "Диагностика утилиты: {stderr}",
    "Dump utility diagnostics ({stderr})"};
// Differs from kDumpUtilityDiagnosticsStderr only in its bare slot, so the choice between them
// depends on how the argument is passed.
inline constexpr TextPair kDumpUtilityDiagnostics{"Диагностика утилиты: {}", "Dump utility diagnostics ({})"};
inline constexpr TextPair kUtilityExitedWithCode{
    "Утилита завершилась с кодом {}",
    "The utility exited with code {}"};
// Adds what the tool wrote to stderr. For code 2 and the message "access denied" the English reads
// "exited with code 2 (access denied)". kUtilityExitedWithCode suits the case where there is no
// such output.
inline constexpr TextPair kUtilityExitedWithCodeAndStderr{
    "Утилита завершилась с кодом {status}: {stderr}",
    "The utility exited with code {status} ({stderr})"};
inline constexpr TextPair kUsingLocalUtility{"через локальную утилиту", "using a local utility"};
inline constexpr TextPair kUsingLocalPgDumpThroughSshTunnel{
    "локальным pg_dump через SSH-туннель",
    "using local pg_dump through an SSH tunnel"};
inline constexpr TextPair kEnterDatabaseTcpHost{"Укажите TCP-хост БД", "Enter the database TCP host"};
inline constexpr TextPair kEvents{"События", "Events"};
inline constexpr TextPair kSelectedSettingsExcludeEvents{
    "События исключены настройкой.",
    "The selected settings exclude events."};
// On macOS an application started from Finder usually gets a short PATH without Homebrew's
// folders, so searching PATH alone could miss an installed client.
inline constexpr TextPair kSearchPathAndHomebrewAutomatically{
    "Автоматический поиск в PATH и Homebrew",
    "Search PATH and Homebrew automatically"};
inline constexpr TextPair kThisHttpArchiveContainsPublicResponsesAndExcludes{
    "HTTP-архив публичных ответов; серверные файлы и БД не включены",
    "This HTTP archive contains public responses and excludes server files and the database"};
// C strings end at the first NUL, so a password containing one would be cut short on its way
// through such an interface.
inline constexpr TextPair kDatabasePasswordIsTooLongOrContainsNul{
    "Пароль БД слишком длинный или содержит NUL",
    "The database password is too long or contains a NUL character"};
inline constexpr TextPair kInvalidResponseFromDumpUtility{
    "Некорректный ответ утилиты дампа",
    "Invalid response from the dump utility"};
inline constexpr TextPair kCouldNotWaitForDumpDiagnosticsThread{
    "Не удалось дождаться завершения потока диагностики дампа",
    "Could not wait for the dump diagnostics thread"};
inline constexpr TextPair kDatabaseDumpDownloadedToJobsTemporaryFolder{
    "Дамп БД скачан во временную папку задачи",
    "Database dump downloaded to the job's temporary folder"};
inline constexpr TextPair kMaximumDumpSize{"Максимальный размер дампа", "Maximum dump size"};
inline constexpr TextPair kCouldNotFindInstallCompatibleDatabaseClientOr{
    "Не найдена утилита {tool} на этом Mac. Установите совместимый клиент СУБД или выберите файл утилиты в параметрах подключения.",
    "Could not find {tool}. Install a compatible database client or select its executable in the connection options."};
// mysqldump ends its output with a completion comment by default. A file without it may have been
// cut off even if it begins correctly.
inline constexpr TextPair kSqlDumpIsMissingItsEndMarker{
    "SQL-дамп не содержит завершающий маркер",
    "The SQL dump is missing its end marker"};
// The option reads transactional tables from one snapshot. MyISAM and Aria tables have no such
// snapshot, so rows changed during the dump can appear in a mixed state, and a concurrent schema
// change can break the guarantee for the others.
inline constexpr TextPair kSingleTransactionOptionGuaranteesConsistencyForTransactionalTables{
    "single-transaction гарантирует согласованность только транзакционных таблиц без конкурентного DDL. Нет гарантии для MyISAM/Aria.",
    "The single-transaction option guarantees consistency for transactional tables when no concurrent DDL occurs. MyISAM and Aria tables have no consistency guarantee."};
// The custom format is a binary archive for pg_restore, not SQL text, so plain SQL output would
// not suit the restore steps given in kThisDumpCoversOneDatabaseAndExcludesCluster.
inline constexpr TextPair kPgDumpDidNotReturnPostgreSQLCustomFormat{
    "pg_dump вернул не custom-архив PostgreSQL",
    "pg_dump did not return a PostgreSQL custom-format archive"};
inline constexpr TextPair kThisDumpCoversOneDatabaseAndExcludesCluster{
    "Одна БД; роли и tablespaces кластера не включены. Восстановление в серверную БД выполняется отдельно через pg_restore.",
    "This dump covers one database and excludes cluster roles and tablespaces. Use pg_restore to restore it to a server."};
// A pgpass file holds one entry per line, so a newline in the password would split its entry in
// two.
inline constexpr TextPair kPostgreSQLPasswordCannotContainNewlineBecausePgpassDoes{
    "Пароль PostgreSQL не должен содержать перевод строки (ограничение pgpass)",
    "The PostgreSQL password cannot contain a newline because pgpass does not support it"};
inline constexpr TextPair kProceduresAndFunctions{"Процедуры и функции", "Procedures and functions"};
// Ends with a full stop, like kSelectedSettingsExcludeEvents, so both can follow other sentences
// in a longer note.
inline constexpr TextPair kSelectedSettingsExcludeProceduresAndFunctions{
    "Процедуры и функции исключены настройкой.",
    "The selected settings exclude procedures and functions."};
inline constexpr TextPair kSelectMariaDBAsDatabaseEngineForThisClient{
    "Выбран клиент MariaDB: укажите СУБД MariaDB",
    "Select MariaDB as the database engine for this client"};
// The remote counterpart of kSelectMariaDBAsDatabaseEngineForThisClient: here the client was found
// on the SSH server, not on the user's computer.
inline constexpr TextPair kServerUsesMariaDBClientSelectMariaDBAsDatabase{
    "На сервере клиент MariaDB: выберите СУБД MariaDB",
    "The server uses a MariaDB client. Select MariaDB as the database engine"};
inline constexpr TextPair kCouldNotSendDatabaseSettings{
    "Не удалось передать настройки БД",
    "Could not send database settings"};
// Written in lower case so that it can stand inside a sentence, for instance where a number would
// otherwise go.
inline constexpr TextPair kSignal{"сигнал", "signal"};
inline constexpr TextPair kDatabaseDumpOverSshPhase{"Дамп БД через SSH", "Database dump over SSH"};
// The end of the data alone does not prove success, because a broken run also stops sending. This
// text covers an ending without confirmation, and kDumpStreamWasInterruptedOverSsh a stream that
// broke off.
inline constexpr TextPair kSshServerDidNotConfirmThatDumpCompleted{
    "SSH: нет подтверждения завершения дампа",
    "The SSH server did not confirm that the dump completed"};
inline constexpr TextPair kDumpStreamWasInterruptedOverSsh{
    "SSH: поток дампа прерван",
    "The dump stream was interrupted over SSH"};
// The tool is looked up on the server here, so installing a client locally does not help;
// kCouldNotFindInstallCompatibleDatabaseClientOr covers the local search.
inline constexpr TextPair kUtilityIsUnavailableOnSshServerInstallCompatible{
    "Утилита {tool} недоступна на SSH-сервере. Установите совместимый клиент СУБД и проверьте, что утилита доступна в PATH",
    "The {tool} utility is unavailable on the SSH server. Install a compatible database client and make sure the utility is on PATH"};
inline constexpr TextPair kCouldNotStartLocalDumpUtility{
    "Не удалось запустить локальную утилиту дампа",
    "Could not start the local dump utility"};
inline constexpr TextPair kCouldNotStartDumpUtilityOverSsh{
    "Не удалось запустить утилиту дампа через SSH",
    "Could not start the dump utility over SSH"};
inline constexpr TextPair kUnknownDatabaseConnectionMethod{
    "Неизвестный способ подключения к БД",
    "Unknown database connection method"};
inline constexpr TextPair kUnknownDatabaseEngine{"Неизвестная СУБД", "Unknown database engine"};
inline constexpr TextPair kUtilityReturnedUnknownSqlFormat{
    "Утилита вернула неизвестный SQL-формат",
    "The utility returned an unknown SQL format"};
inline constexpr TextPair kViaSsh{"Через SSH", "Via SSH"};

}  // namespace moor::texts

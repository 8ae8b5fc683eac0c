/*
 * Supplies the wording for a backup job from its schedule entry to its final status, as
 * compile-time constants with no logic and no mutable state. A text with braces is a template:
 * both languages of a pair carry the same slots in the same order, so filling them does not depend
 * on the language shown. Several pairs differ just in letter case, ending or grammar and are not
 * interchangeable. The constants are inline, so many source files can include the header and share
 * one object per name, but names must stay unique across the whole moor::texts namespace.
 */
#pragma once

#include "moor-core/base/base_texts.h"
#include "moor-core/base/text_pair.h"

// Backup jobs as the user follows them: starting and stopping, schedules, the task list, job logs,
// progress phases and durations, and the quit-while-running questions.
// Each constant is one Russian/English pair; messages are built from these constants so that the
// stored text table, which lists the same constants, always recognises them.

namespace moor::texts {

inline constexpr TextPair kBackupManagement{"Управление копиями", "Backup management"};
// Reports a conflict without advice, while kWaitForBackupOrRestoreToFinish and
// kWaitForCurrentOperationToFinish below tell the user to wait.
inline constexpr TextPair kAnotherOperationIsAlreadyRunning{
    "Другая операция уже выполняется",
    "Another operation is already running"};
inline constexpr TextPair kBackToTasks{"К задачам", "Back to tasks"};
inline constexpr TextPair kBackgroundOperationStopped{
    "Фоновая операция остановилась",
    "Background operation stopped"};
inline constexpr TextPair kBackingUp{"Копирование", "Backing up"};
inline constexpr TextPair kSchedule{"Расписание", "Schedule"};
inline constexpr TextPair kBackUpOnSchedule{"Создавать копии по расписанию", "Back up on a schedule"};
inline constexpr TextPair kIntervalInDays{"Интервал в днях", "Interval in days"};
inline constexpr TextPair kLocalStartTimeHhMm{"Местное время запуска (ЧЧ:ММ)", "Local start time (HH:MM)"};
// The slot follows a middle dot in both languages, so the inserted date stands alone and needs no
// Russian case ending.
inline constexpr TextPair kNextScheduledBackup{
    "Следующая копия по расписанию · {}",
    "Next scheduled backup · {}"};
// Covers both ways the interval can be wrong: not a whole number, or outside 1 to 65535, the
// largest unsigned 16-bit value. The bounds are plain text, so changing the accepted range means
// editing both languages as well.
inline constexpr TextPair kEnterWholeNumberOfDaysFrom1To{
    "Введите целое число дней от 1 до 65535",
    "Enter a whole number of days from 1 to 65535"};
// Both patterns ask for two digits on each side of the colon, as in 03:00. The field label above
// adds that the time is local, so the same entry means another instant in another time zone.
inline constexpr TextPair kEnterTimeInHhMmFormatForExample{
    "Введите время в формате ЧЧ:ММ, например 03:00",
    "Enter a time in HH:MM format, for example 03:00"};
// Kept apart from the interval error because an interval inside its limits can still lead too far:
// 65535 days is about 179 years. The text therefore blames the computed date and not the number
// typed.
inline constexpr TextPair kNextRunDateIsOutOfRange{
    "Дата следующего запуска вне поддерживаемого диапазона",
    "The next run date is out of range"};
inline constexpr TextPair kSaveSchedule{"Сохранить расписание", "Save schedule"};
inline constexpr TextPair kSavingSchedule{"Сохраняем расписание", "Saving schedule"};
inline constexpr TextPair kScheduleSaved{"Расписание сохранено", "Schedule saved"};
// The quotes are part of the text and differ by language, so the inserted name must come without
// its own: Site gives “Site” in English and «Site» in Russian.
inline constexpr TextPair kBackUp{"Резервная копия «{}»", "Back up “{}”"};
// Claims neither success nor a known failure: the program ended before the result was confirmed,
// so the advice is to run the job again. The Russian half says "the program" where the English
// half uses the product name; keep that difference in mind when editing the pair.
inline constexpr TextPair kDorbiClosedBeforeBackupCouldBeConfirmedRun{
    "Программа закрылась до завершения. Готовая копия не подтверждена; запустите задание заново.",
    "Дорби closed before the backup could be confirmed. Run the backup again."};
inline constexpr TextPair kBackup{"Резервное копирование", "Backup"};
inline constexpr TextPair kBackupWasNotSaved{"Копия не опубликована", "The backup was not saved"};
// The two slots touch, so the second value must bring its own separator or be empty: 12 and an
// empty string read "file count 12", but 12 and 3 would read "file count 123". Putting the number
// after the noun also spares the Russian text a noun form that changes with the count.
inline constexpr TextPair kBackupSavedFileCount{
    "Копия сохранена. Файлов: {}{}",
    "Backup saved · file count {}{}"};
inline constexpr TextPair kBackupStarted{"Начало копирования", "Backup started"};
inline constexpr TextPair kBackupStopped{"Копирование остановлено", "Backup stopped"};
inline constexpr TextPair kChooseAbsolutePathForLog{
    "Выберите абсолютный путь журнала",
    "Choose an absolute path for the log"};
inline constexpr TextPair kConnectingAndPreparing{"Подключение и подготовка", "Connecting and preparing"};
inline constexpr TextPair kCopyingFiles{"Копирование файлов", "Copying files"};
inline constexpr TextPair kCreateBackup{"Создать копию", "Create backup"};
// The slot is named and carries a format suffix, and both are part of the string. Whatever fills
// it has to understand that form; std::format takes only empty or numeric argument ids. The
// languages set off the error differently, with a colon in Russian and parentheses in English.
inline constexpr TextPair kCouldNotCreateBackupLog{
    "Не удалось создать журнал копирования: {error:#}",
    "Could not create the backup log ({error:#})"};
// The three duration texts take values that are already split into units. For 3725 seconds the
// parts are 1 h, 2 min and 5 s, and this form shows "1 h 2 min", leaving the seconds out; 125
// seconds in the next form is "2 min 5 s".
inline constexpr TextPair kDurationHoursMinutes{"{} ч {} мин", "{} h {} min"};
inline constexpr TextPair kDurationMinutesSeconds{"{} мин {} с", "{} min {} s"};
// Unlike the two longer forms, this one uses a named slot, so it cannot be filled by position in
// the same way.
inline constexpr TextPair kDurationSeconds{"{seconds} с", "{seconds} s"};
inline constexpr TextPair kThisJobHasNoLogEntriesYet{
    "Для этой задачи записей пока нет.",
    "This job has no log entries yet."};
inline constexpr TextPair kError{"Ошибка", "Error"};
// Differs from kDorbiWillCloseWhenJobFinishes in more than the ending: the Russian halves use
// different words as well, so one cannot be made from the other by trimming the ellipsis.
inline constexpr TextPair kDorbiWillCloseWhenJobFinishesEllipsis{
    "Приложение закроется после завершения задания…",
    "Дорби will close when the job finishes…"};
inline constexpr TextPair kExportLog{"Экспортировать журнал", "Export log"};
inline constexpr TextPair kExportingLog{"Экспортируем журнал", "Exporting log"};
inline constexpr TextPair kFiles{"файлов", "files"};
inline constexpr TextPair kFinishingEllipsis{"Завершаем…", "Finishing…"};
inline constexpr TextPair kLogged{"В журнале", "Logged"};
inline constexpr TextPair kInterrupted{"Прервано", "Interrupted"};
inline constexpr TextPair kJobEndedUnexpectedly{"Задание завершилось аварийно", "The job ended unexpectedly"};
inline constexpr TextPair kJobLog{"Журнал задания", "Job log"};
inline constexpr TextPair kJob{"Задание", "Job"};
// The English half says "incomplete jobs" and kCheckingInterruptedJobs says "interrupted jobs",
// yet the Russian halves use the same term for both. A change of term should cover the two pairs
// together.
inline constexpr TextPair kWaitForDorbiToFinishCheckingIncompleteJobs{
    "Идёт проверка незавершённых заданий; дождитесь её окончания",
    "Wait for Дорби to finish checking incomplete jobs"};
// Joins two opposite states in one sentence, so the text alone does not tell the user which of
// them applies.
inline constexpr TextPair kJobIsStillRunningOrHasAlreadyCompleted{
    "Задание ещё выполняется или уже завершено",
    "The job is still running or has already completed"};
inline constexpr TextPair kListingFiles{"Получение списка файлов", "Listing files"};
// Has no slot, so a count has to be shown beside it. kScanningFoldersFilesFoundLog is the complete
// sentence with the number inside.
inline constexpr TextPair kScanningFoldersFilesFound{
    "Обход папок, найдено файлов",
    "Scanning folders, files found"};
inline constexpr TextPair kScanningFoldersFilesFoundLog{
    "Обход папок. Найдено файлов: {}",
    "Scanning folders. Files found: {}"};
inline constexpr TextPair kFileListReadyFilesToCopy{
    "Список готов. Файлов для копирования: {}",
    "File list ready. Files to copy: {}"};
inline constexpr TextPair kLog{"Журнал", "Log"};
inline constexpr TextPair kLogSaved{"Журнал сохранён", "Log saved"};
inline constexpr TextPair kCouldNotSaveLog{
    "Не удалось сохранить журнал: {error:#}",
    "Could not save the log ({error:#})"};
inline constexpr TextPair kChooseFolderForLog{"Не указана папка журнала", "Choose a folder for the log"};
inline constexpr TextPair kNoBackupsYet{"Копий пока нет", "No backups yet"};
inline constexpr TextPair kNoTasksYet{"Задач пока нет", "No tasks yet"};
inline constexpr TextPair kThisIsOriginalLog{"Это исходный журнал", "This is the original log"};
inline constexpr TextPair kPreparingJobEllipsis{"Подготовка задания…", "Preparing job…"};
// Asked once the job is over, so quitting interrupts nothing. kStopBackupAndQuit is the question
// for a job that is still running, where agreeing ends the backup.
inline constexpr TextPair kJobHasFinishedQuitDorbi{
    "Задание завершилось. Закрыть приложение?",
    "The job has finished. Quit Дорби?"};
inline constexpr TextPair kQuitWhenFinished{"Выйти после завершения", "Quit when finished"};
inline constexpr TextPair kDorbiWillCloseWhenJobFinishes{
    "Приложение закроется после обработки задания.",
    "Дорби will close when the job finishes."};
inline constexpr TextPair kBackupPreparationTimedOutCheckDriveAndSystem{
    "Подготовка бэкапа не завершилась вовремя. Проверьте диск и системное хранилище паролей.",
    "Backup preparation timed out. Check the drive and the system credential store."};
inline constexpr TextPair kProjectChangedDuringBackupPreparationStartBackupAgain{
    "Настройки проекта менялись при подготовке бэкапа. Запустите его заново.",
    "The project changed during backup preparation. Start the backup again."};
inline constexpr TextPair kPreviousCredentialOrServerRequestsAreStillFinishing{
    "Предыдущие запросы к хранилищу паролей или серверу ещё завершаются. Повторите позже.",
    "Previous credential or server requests are still finishing. Try again later."};
// The slot here has no format suffix, unlike the other two log errors, so the three texts do not
// share one filling rule.
inline constexpr TextPair kCouldNotRefreshLog{
    "Не удалось обновить журнал: {error}",
    "Could not refresh the log: {error}"};
inline constexpr TextPair kCheckingInterruptedJobs{
    "Проверка незавершённых заданий",
    "Checking interrupted jobs"};
inline constexpr TextPair kReadingLog{"Читаем журнал", "Reading log"};
inline constexpr TextPair kDone{"Готово", "Done"};
inline constexpr TextPair kRetry{"Повторить", "Retry"};
// Mixes named slots with an unnamed one for the total. With the label "Copying files", attempt 2
// and a total of 5, the English text becomes "Copying files · retry 2/5".
inline constexpr TextPair kRetryNotice{
    "{label}: повторная попытка {attempt}/{}",
    "{label} · retry {attempt}/{}"};
inline constexpr TextPair kReturnToBackupList{"Вернитесь к списку копий.", "Return to the backup list."};
inline constexpr TextPair kRunning{"В работе", "Running"};
inline constexpr TextPair kStop{"Остановить", "Stop"};
inline constexpr TextPair kStopAndQuit{"Остановить и выйти", "Stop and quit"};
inline constexpr TextPair kStopBackupAndQuit{
    "Остановить резервное копирование и выйти?",
    "Stop the backup and quit?"};
inline constexpr TextPair kStopped{"Остановлено", "Stopped"};
// The Russian halves of this pair and the next are a noun and a verb, so the ellipsis is not the
// whole difference, although in English it is.
inline constexpr TextPair kStopping{"Остановка", "Stopping"};
inline constexpr TextPair kStoppingEllipsis{"Останавливаем…", "Stopping…"};
inline constexpr TextPair kTasks{"Задачи", "Tasks"};
// The status words are lower case, to stand inside a line. They cannot be derived by lowering the
// capitalised labels: kError and kFailedStatus share a Russian word, but in English they are
// "Error" and "failed".
inline constexpr TextPair kDoneStatus{"готово", "done"};
// Begins with a middle dot and has no leading space, so it is a tail for another text and the
// caller has to supply the space before it.
inline constexpr TextPair kElapsedSecondsSuffix{"· {:.1} с", "· {:.1} s"};
inline constexpr TextPair kFailedStatus{"ошибка", "failed"};
inline constexpr TextPair kTransferDidNotFinishSeeJobResultFor{
    "Передача не завершена; подробности в результате задания",
    "The transfer did not finish. See the job result for details"};
inline constexpr TextPair kRunningStatus{"в работе", "running"};
inline constexpr TextPair kSkippedStatus{"пропущено", "skipped"};
inline constexpr TextPair kStoppedStatus{"остановлено", "stopped"};
inline constexpr TextPair kUpdatingTasks{"Обновляем задачи", "Updating tasks"};
inline constexpr TextPair kWaitForBackupOrRestoreToFinish{
    "Дождитесь завершения копирования или восстановления",
    "Wait for the backup or restore to finish"};
inline constexpr TextPair kWaitForCurrentOperationToFinish{
    "Дождитесь завершения текущей операции",
    "Wait for the current operation to finish"};
inline constexpr TextPair kScanningFiles{"Обход файлов", "Scanning files"};

}  // namespace moor::texts

/*
 * Words the stages of a remote copy and the ways each can fail: address lookup, connection, host
 * key check, sign-in, folder listing, download and the final check of the file. The constants do
 * not stand in that order, so look for the stage and protocol in the text. FTP and SFTP have
 * separate wording because their failures differ: an FTP file that grows is reported as changed,
 * while an SFTP file that grows can still be saved at its original length. Time, count and port
 * limits are plain text and must follow the checks that apply them.
 */
#pragma once

#include "moor-core/base/text_pair.h"

// Remote file sources: SSH sign-in and host keys, the SSH agent, SFTP and FTP/FTPS transfers and
// listings, remote folder browsing and connection tests.
// Each constant is one Russian/English pair; messages are built from these constants so that the
// stored text table, which lists the same constants, always recognises them.

namespace moor::texts {

// Two conditions in one text: the path starts from the root, and it has no parent step, so
// /site/../logs does not qualify although it is absolute. The sentence ends with the two dots, so
// a full stop added after it would read as a third.
inline constexpr TextPair kFtpFolderMustUseAbsolutePathWithout{
    "Каталог FTP должен быть абсолютным путём без ..",
    "The FTP folder must use an absolute path without .."};
inline constexpr TextPair kAllowUnencryptedFtp{"Разрешить FTP без шифрования", "Allow unencrypted FTP"};
// Plain FTP has to be allowed explicitly, and the text offers FTPS as the other way out. The
// Russian half points to the profile and the English half to the project options, so renaming that
// place affects both differently.
inline constexpr TextPair kFtpSendsPasswordAndFilesInPlaintextAllow{
    "FTP передаёт пароль и файлы открыто. Разрешите это в профиле или выберите FTPS",
    "FTP sends the password and files in plaintext. Allow it in the project options or select FTPS"};
inline constexpr TextPair kCaCertificate{"Сертификат CA", "CA certificate"};
inline constexpr TextPair kCaCertificateFileIsTooLarge{
    "Слишком большой файл сертификата CA",
    "The CA certificate file is too large"};
inline constexpr TextPair kChooseSshPrivateKeyFileOrEnterIts{
    "Выберите файл приватного SSH-ключа или укажите абсолютный путь к нему",
    "Choose an SSH private key file or enter its absolute path"};
inline constexpr TextPair kChooseFolderOnServerOrEnterAbsolutePath{
    "Выберите папку на сервере или укажите абсолютный путь",
    "Choose a folder on the server or enter an absolute path"};
inline constexpr TextPair kChooseFolderOnServer{"Выберите папку на сервере", "Choose a folder on the server"};
// Asks for two steps, comparing the fingerprint and then confirming it.
// kConfirmSshServerFingerprint drops the comparison, which is the step that shows the key belongs
// to the intended server.
inline constexpr TextPair kVerifyAndConfirmSshServerFingerprint{
    "Сверьте и подтвердите отпечаток SSH-сервера",
    "Verify and confirm the SSH server fingerprint"};
inline constexpr TextPair kConfirmSshServerFingerprint{
    "Подтвердите отпечаток SSH-сервера",
    "Confirm the SSH server fingerprint"};
inline constexpr TextPair kCouldNotConnectToFtpServer{
    "Не удалось подключиться к FTP-серверу",
    "Could not connect to the FTP server"};
inline constexpr TextPair kCouldNotConnectToSshServer{
    "Не удалось подключиться к SSH-серверу",
    "Could not connect to the SSH server"};
inline constexpr TextPair kConnectingOverSftp{"Подключение SFTP", "Connecting over SFTP"};
inline constexpr TextPair kConnectionVerified{"Подключение проверено", "Connection verified"};
inline constexpr TextPair kCouldNotCopy{"Не удалось скопировать {name}", "Could not copy {name}"};
inline constexpr TextPair kParallelDownloads{"Параллельные загрузки", "Parallel downloads"};
// Both ends are included: 1 means one file at a time and 16 is the highest value, so 0 and 17 are
// refused.
inline constexpr TextPair kSetBetween1And16ParallelDownloads{
    "Число параллельных загрузок должно быть от 1 до 16",
    "Set between 1 and 16 parallel downloads"};
inline constexpr TextPair kDownloadingOverFtpFtps{"Загрузка FTP/FTPS", "Downloading over FTP/FTPS"};
inline constexpr TextPair kDownloadingOverSftp{"Загрузка SFTP", "Downloading over SFTP"};
inline constexpr TextPair kEnterFtpServerAndPort{
    "Укажите FTP-сервер и порт",
    "Enter the FTP server and port"};
inline constexpr TextPair kEnterFtpUsername{"Укажите FTP-пользователя", "Enter the FTP username"};
inline constexpr TextPair kEnterServerAndUsernameThenConfirmHostKey{
    "Укажите сервер и пользователя, затем подтвердите ключ сервера",
    "Enter the server and username, then confirm the host key"};
inline constexpr TextPair kEnterSshServer{"Укажите SSH-сервер", "Enter the SSH server"};
inline constexpr TextPair kCheckSshServerAddressPortUsernameAndAny{
    "Проверьте адрес и порт SSH-сервера, имя пользователя и отпечаток, если он указан",
    "Check the SSH server address, port, username, and any supplied fingerprint"};
inline constexpr TextPair kYouCanBrowseFoldersOverSftpFtpAnd{
    "Выбор папки доступен для SFTP, FTP и FTPS",
    "You can browse folders over SFTP, FTP and FTPS"};
inline constexpr TextPair kFtpBackupTimedOut{"Истекло время FTP-копирования", "The FTP backup timed out"};
// Names the limit, which kFtpBackupTimedOut does not. The 4 hours are written into both halves and
// do not follow a changed constant.
inline constexpr TextPair kFtpBackupExceededIts4HourTimeLimit{
    "Превышен лимит времени FTP-копии (4 часа)",
    "The FTP backup exceeded its 4-hour time limit"};
inline constexpr TextPair kFtpBackupIsTooLarge{
    "Размер FTP-копии слишком большой",
    "The FTP backup is too large"};
// Report.txt and report.txt are two files on a case-sensitive server but one file on a
// case-insensitive disk, where the second would replace the first.
inline constexpr TextPair kSomeFtpFileNamesDifferOnlyInLetter{
    "Имена FTP-файлов различаются только регистром",
    "Some FTP file names differ only in letter case"};
inline constexpr TextPair kFtpDirectoryDepthLimitWasExceeded{
    "Превышена глубина каталогов FTP",
    "The FTP directory depth limit was exceeded"};
inline constexpr TextPair kFtpFileChangedDuringBackup{
    "FTP-файл изменился во время копирования",
    "The FTP file changed during the backup"};
// The slot is inside the sentence in English and at the end in Russian, so the message must be
// filled as a template and not joined from pieces. One text covers a changed file and a short
// download, since a size that does not match fits either.
inline constexpr TextPair kFtpFileChangedOrDidNotDownloadCompletely{
    "FTP-файл изменился или загрузился не полностью: {}",
    "FTP file {} changed or did not download completely"};
// Growth counts as a failure for FTP. The SFTP texts further down allow it, so this wording must
// not be reused for them.
inline constexpr TextPair kFtpFileGrewDuringBackup{
    "Файл на FTP вырос во время копирования",
    "The FTP file grew during the backup"};
inline constexpr TextPair kSizeOfFtpFileChanged{
    "Размер файла на FTP изменился: {}",
    "The size of FTP file {} changed"};
inline constexpr TextPair kFtpFolderIsUnavailable{"FTP-каталог недоступен", "The FTP folder is unavailable"};
inline constexpr TextPair kFtpFtpsSignInFailed{"Ошибка входа FTP/FTPS", "FTP/FTPS sign-in failed"};
// The limit counts objects, not files, so the number of files reached can be lower. The figure is
// grouped by a space in Russian and a comma in English, and both need editing if it changes.
inline constexpr TextPair kFtpBackupExceededItsLimitOf100000{
    "FTP-копия превысила лимит в 100 000 объектов",
    "The FTP backup exceeded its limit of 100,000 objects"};
inline constexpr TextPair kFtpFtpsPassword{"Пароль FTP / FTPS", "FTP / FTPS password"};
// FTP commands are text lines ended by a line break. A break inside the password would end the
// PASS command early, and the rest would reach the server as another command.
inline constexpr TextPair kFtpPasswordCannotContainLineBreaks{
    "Пароль FTP не должен содержать переводы строк",
    "The FTP password cannot contain line breaks"};
inline constexpr TextPair kIncompleteFtpTransfer{"FTP: неполная передача", "Incomplete FTP transfer"};
// In FTP the end of the data connection does not prove success; the server confirms it with a
// final reply on the control connection. This text fits a transfer whose data arrived but whose
// reply was missing or negative, unlike kIncompleteFtpTransfer.
inline constexpr TextPair kFtpServerDidNotConfirmTransfer{
    "FTP-сервер не подтвердил завершение передачи",
    "The FTP server did not confirm the transfer"};
// Joins a certificate that failed its check with a TLS session that could not be set up, so the
// user should look at both the CA settings and the server's TLS support.
inline constexpr TextPair kFtpsCouldNotVerifyTlsCertificateOrEstablish{
    "FTPS: не удалось проверить TLS-сертификат или включить защищённое соединение",
    "FTPS could not verify the TLS certificate or establish a secure connection"};
inline constexpr TextPair kGetFingerprint{"Получить отпечаток", "Get fingerprint"};
inline constexpr TextPair kHomeFolder{"Домашняя папка", "Home folder"};
inline constexpr TextPair kInvalidFtpFileName{"Некорректное имя файла FTP", "Invalid FTP file name"};
inline constexpr TextPair kInvalidSshPortOrUsername{
    "Некорректные SSH-порт или пользователь",
    "Invalid SSH port or username"};
inline constexpr TextPair kKeyPassphrase{"Парольная фраза ключа", "Key passphrase"};
inline constexpr TextPair kListingSftpFiles{"Список SFTP", "Listing SFTP files"};
// Has no slot and speaks of files copied during the walk, unlike the job text that speaks of files
// found. The finished count goes into kSftpWalkFinishedFilesCopied, where it follows a colon and
// so suits any number in Russian.
inline constexpr TextPair kWalkingSftpFoldersFilesCopied{
    "Обход SFTP, скопировано файлов",
    "Walking SFTP folders, files copied"};
inline constexpr TextPair kSftpWalkFinishedFilesCopied{
    "Обход SFTP завершён. Скопировано файлов: {}",
    "SFTP walk finished. Files copied: {}"};
inline constexpr TextPair kSftpFolderChangedDuringTraversal{
    "Папка SFTP изменилась во время обхода: {}",
    "SFTP folder changed during traversal: {}"};
// Reports a folder that was read successfully but has no regular files, for example one holding
// just subfolders that are empty. A folder that could not be read has its own texts.
inline constexpr TextPair kFtpFolderContainsNoRegularFiles{
    "В FTP-каталоге нет обычных файлов",
    "The FTP folder contains no regular files"};
inline constexpr TextPair kThisFolderHasNoSubfolders{
    "В этой папке нет вложенных папок.",
    "This folder has no subfolders."};
inline constexpr TextPair kNoTls{"Без TLS", "No TLS"};
inline constexpr TextPair kCouldNotOpen{"Не удалось открыть {name}", "Could not open {name}"};
inline constexpr TextPair kOpeningSftpFile{"Открытие SFTP-файла", "Opening SFTP file"};
inline constexpr TextPair kCouldNotOpenSftpFolder{
    "Не удалось открыть папку SFTP",
    "Could not open the SFTP folder"};
inline constexpr TextPair kParentFolder{"На уровень выше", "Parent folder"};
inline constexpr TextPair kPassword{"Пароль", "Password"};
inline constexpr TextPair kPathToPemCertificate{"Путь к PEM-сертификату", "Path to PEM certificate"};
inline constexpr TextPair kPort{"Порт", "Port"};
inline constexpr TextPair kPrivateKey{"Приватный ключ", "Private key"};
inline constexpr TextPair kPrivateKeyFile{"Файл приватного ключа", "Private key file"};
inline constexpr TextPair kCouldNotReadFtpFolder{
    "Не удалось прочитать папку FTP",
    "Could not read the FTP folder"};
inline constexpr TextPair kCouldNotReadPemFormatCaCertificate{
    "Не удалось прочитать PEM-сертификат CA",
    "Could not read the PEM-format CA certificate"};
inline constexpr TextPair kCouldNotReadSftpFolder{
    "Не удалось прочитать папку SFTP",
    "Could not read the SFTP folder"};
// The listing has three separate limits, each with its own text: time here, the length of a single
// entry next, and the total size after that. Keeping them apart tells a slow server from an
// unusually large folder.
inline constexpr TextPair kRemoteDirectoryListingTimedOut{
    "Истекло время чтения списка папки",
    "Remote directory listing timed out"};
inline constexpr TextPair kRemoteDirectoryEntryIsTooLarge{
    "Слишком длинная запись удалённого каталога",
    "Remote directory entry is too large"};
inline constexpr TextPair kRemoteDirectoryListingExceededItsSizeLimit{
    "Превышен лимит размера удалённого каталога",
    "Remote directory listing exceeded its size limit"};
// Covers two stages that both come before any server reply. Once connected, an FTP server that
// falls silent belongs to kFtpServerResponseTimedOut.
inline constexpr TextPair kNameLookupOrConnectionTimedOut{
    "Истекло время поиска адреса или подключения",
    "Name lookup or connection timed out"};
inline constexpr TextPair kFtpServerResponseTimedOut{
    "Истекло время ожидания ответа FTP-сервера",
    "The FTP server response timed out"};
inline constexpr TextPair kReadingRemoteFolder{"Читаем удалённую папку", "Reading remote folder"};
inline constexpr TextPair kReadingSshFingerprint{"Читаем отпечаток SSH", "Reading SSH fingerprint"};
inline constexpr TextPair kRemoteFolderBrowsingSessionEnded{
    "Сессия просмотра папок завершилась",
    "The remote folder browsing session ended"};
inline constexpr TextPair kReuseThisSitesSshSftpConnection{
    "Использовать SSH/SFTP-доступ этого сайта",
    "Reuse this site's SSH/SFTP connection"};
// The reuse option shares one SSH sign-in with the file source, and SFTP is the source that runs
// over SSH. FTP and FTPS have their own sign-in, so there is nothing to share.
inline constexpr TextPair kYouCanReuseSshConnectionOnlyWithSftp{
    "Повторное использование SSH возможно только для источника SFTP",
    "You can reuse an SSH connection only with an SFTP source"};
inline constexpr TextPair kServer{"Сервер", "Server"};
inline constexpr TextPair kServerAddressNotFound{"Адрес сервера не найден", "Server address not found"};
inline constexpr TextPair kServerFolder{"Папка на сервере", "Server folder"};
inline constexpr TextPair kServerPort{"Порт сервера", "Server port"};
// A file shorter than before the disconnect cannot be continued from the earlier position: with
// 800 bytes already copied and 500 now on the server, there is nothing at offset 800.
inline constexpr TextPair kSftpFileShrankAfterReconnecting{
    "SFTP: файл укоротился при переподключении",
    "The SFTP file shrank after reconnecting"};
inline constexpr TextPair kSftpFileShrankOrChangedTypeStartBackup{
    "SFTP-файл укоротился или изменил тип; копию нужно запустить заново",
    "The SFTP file shrank or changed type. Start the backup again"};
// A matching length is not enough to resume. The Russian half says that the beginning of the file
// changed, meaning the part copied before the break; joining it to the new remainder would give a
// file that never existed on the server.
inline constexpr TextPair kSftpFileContentChangedAfterDisconnectDorbiStopped{
    "SFTP: начало файла изменилось после обрыва; копия отменена",
    "The SFTP file content changed after a disconnect. Дорби stopped the backup"};
inline constexpr TextPair kSftpPathIsNotUtf8{"Путь SFTP не в UTF-8", "The SFTP path is not UTF-8"};
inline constexpr TextPair kReconnectingOverSftpAndCheckingFile{
    "SFTP: переподключение и проверка файла",
    "Reconnecting over SFTP and checking the file"};
// Concerns the folder the copy started from, not a file. If its location differs after
// reconnecting, the same relative paths may lead to other files.
inline constexpr TextPair kSftpRootChangedAfterReconnecting{
    "Корень SFTP изменился после переподключения",
    "The SFTP root changed after reconnecting"};
// A continuation, not a sentence of its own: it starts with a full stop and a space, so the text
// before it must not end with one. For a file of 1000 bytes that grows to 1200, it says that the
// first 1000 are saved and checked again with SHA-256, and the 200 added are left out.
inline constexpr TextPair kIfSftpFileGrowsDuringBackupDorbiSaves{
    ". При дописывании SFTP-файла сохраняется первоначальная длина; содержимое диапазона повторно проверяется по SHA-256",
    ". If an SFTP file grows during the backup, Дорби saves its original length and checks the saved range again with SHA-256"};
inline constexpr TextPair kSpecialFile{"Специальный файл", "Special file"};
inline constexpr TextPair kSpecialFtpFile{"Специальный файл FTP", "Special FTP file"};
inline constexpr TextPair kSshAgent{"SSH-агент", "SSH agent"};
inline constexpr TextPair kCouldNotSignInUsingSshAgent{
    "Не удалось войти через SSH-агент",
    "Could not sign in using the SSH agent"};
// Warns before a project is handed over: the agent signs with keys without giving them out, so an
// exported project cannot contain them.
inline constexpr TextPair kSshAgentKeepsItsKeysOnThisComputer{
    "SSH-агент хранит ключи на этом компьютере. Получателю потребуется свой ключ в агенте.",
    "The SSH agent keeps its keys on this computer. The recipient needs their own key loaded into their agent."};
// The agent was reached but is empty, so the remedy is to load a key. Compare
// kDorbiCannotConnectToSshAgentCheckThat, where the agent itself could not be reached, and
// kCouldNotListKeysInSshAgent, where the request for keys failed.
inline constexpr TextPair kSshAgentHasNoKeysLoadMatchingKey{
    "В SSH-агенте нет ключей. Загрузите нужный ключ через ssh-add",
    "The SSH agent has no keys. Load the matching key with ssh-add"};
inline constexpr TextPair kSshAgentSignInUsesLoadedKeysRun{
    "SSH-агент использует загруженные ключи. Чтобы проверить их список, выполните ssh-add -l в терминале.",
    "SSH agent sign-in uses loaded keys. Run ssh-add -l in Terminal to list them."};
inline constexpr TextPair kCouldNotListKeysInSshAgent{
    "Не удалось получить список ключей SSH-агента",
    "Could not list the keys in the SSH agent"};
// On Unix-like systems the agent is found through an environment variable. An application started
// from the desktop may not have the value a terminal has, so ssh-add can work there while this
// error appears; hence the advice about the launch environment.
inline constexpr TextPair kDorbiCannotConnectToSshAgentCheckThat{
    "Приложение не может подключиться к SSH-агенту. Проверьте, доступен ли агент в окружении запуска приложения",
    "Дорби cannot connect to the SSH agent. Check that the agent is available in the app's launch environment"};
inline constexpr TextPair kSshAuthentication{"Вход по SSH", "SSH authentication"};
inline constexpr TextPair kSshAuthenticationFailed{"Ошибка SSH-аутентификации", "SSH authentication failed"};
// Running a command is a separate request from opening SFTP, and accounts limited to SFTP commonly
// refuse it. Sign-in and file transfer can therefore work while this appears.
inline constexpr TextPair kSshServerDoesNotAllowCommandExecution{
    "SSH-сервер не разрешает запуск команд",
    "The SSH server does not allow command execution"};
inline constexpr TextPair kDiagnosticsStreamWasInterruptedOverSsh{
    "SSH: поток диагностики прерван",
    "The diagnostics stream was interrupted over SSH"};
// Stresses that the failure came before sign-in, so the password and key are not suspects and the
// advice leaves them out.
inline constexpr TextPair kCouldNotEstablishSshSessionBeforeSignIn{
    "Сбой при установлении SSH-сеанса до входа. Проверьте адрес, порт и журнал SSH-сервера",
    "Could not establish the SSH session before sign-in. Check the address, port, and SSH server log"};
// The server accepted the connection but did not finish the SSH exchange in time. The 10 seconds
// are spelled out in both halves and must match the timeout in use.
inline constexpr TextPair kServerDidNotCompleteSshHandshakeWithin10{
    "Сервер не завершил обмен SSH в течение 10 секунд",
    "The server did not complete the SSH handshake within 10 seconds"};
inline constexpr TextPair kSshHostKey{"Ключ SSH-сервера", "SSH host key"};
// Does not separate a key the server refused from a wrong passphrase, so the advice names both. A
// key file that could not be read has its own text below.
inline constexpr TextPair kCouldNotSignInWithSshKeyCheck{
    "Не удалось войти по SSH-ключу: проверьте ключ и парольную фразу",
    "Could not sign in with the SSH key. Check the key and passphrase"};
inline constexpr TextPair kCouldNotReadSshPrivateKeyFile{
    "Не удалось прочитать файл приватного SSH-ключа",
    "Could not read the SSH private key file"};
inline constexpr TextPair kSshPassword{"Пароль SSH", "SSH password"};
inline constexpr TextPair kSshPort{"Порт SSH", "SSH port"};
// Port 0 is excluded, and 65535 is the highest value a 16-bit port number can hold.
inline constexpr TextPair kSshPortMustBeBetween1And65535{
    "Порт SSH должен быть от 1 до 65535",
    "The SSH port must be between 1 and 65535"};
// The phrase in parentheses stays in English in both halves. Translating it would stop a user from
// matching it with the server's own wording.
inline constexpr TextPair kSshServerTemporarilyRefusedConnectionNotAllowedAt{
    "SSH-сервер временно отклонил соединение (Not allowed at this time)",
    "The SSH server temporarily refused the connection (Not allowed at this time)"};
inline constexpr TextPair kSshUser{"Пользователь SSH", "SSH user"};
// SFTP is opened as a subsystem after authentication, so this failure points to the server's SFTP
// setup and not to the username, password or key.
inline constexpr TextPair kSshSignInSucceededButSftpSubsystemCould{
    "Вход по SSH выполнен, но не удалось открыть SFTP",
    "SSH sign-in succeeded, but the SFTP subsystem could not be opened"};
inline constexpr TextPair kSymbolicLink{"Символическая ссылка", "Symbolic link"};
inline constexpr TextPair kSystemTrustStore{"Системное хранилище доверия", "System trust store"};
inline constexpr TextPair kTestConnection{"Проверить подключение", "Test connection"};
inline constexpr TextPair kTestingConnection{"Проверяем подключение", "Testing connection"};
// Written in the first person, as a statement the user makes. It covers the comparison as well as
// the trust, so shortening it to the trust alone would change what is being confirmed.
inline constexpr TextPair kIVerifiedFingerprintAndTrustThisHostKey{
    "Сверил отпечаток с данными сервера и доверяю ключу",
    "I verified the fingerprint and trust this host key"};
inline constexpr TextPair kUnknownFtpProtocol{"Неизвестный FTP-протокол", "Unknown FTP protocol"};
// Unlike kSpecialFile and kSpecialFtpFile, this also covers an entry whose type is not known,
// since SFTP servers may leave the type out of the attributes they send.
inline constexpr TextPair kSpecialFileOrUnknownSftpFileType{
    "Специальный файл или неизвестный тип SFTP",
    "Special file or unknown SFTP file type"};
inline constexpr TextPair kUnknownSshAuthenticationMethod{
    "Неизвестный способ входа SSH",
    "Unknown SSH authentication method"};
inline constexpr TextPair kUnknownTlsMode{"Неизвестный режим TLS", "Unknown TLS mode"};
// The output of LIST has no fixed standard layout and varies between servers, so a working
// connection can still return a listing that cannot be read.
inline constexpr TextPair kUnsupportedFtpListFormat{
    "Неподдерживаемый формат FTP LIST",
    "Unsupported FTP LIST format"};
inline constexpr TextPair kUsername{"Имя пользователя", "Username"};
inline constexpr TextPair kCheckingChangedSftpFile{
    "Проверка изменившегося SFTP-файла",
    "Checking changed SFTP file"};
inline constexpr TextPair kCheckingSftpFile{"Проверка SFTP-файла", "Checking SFTP file"};
// Names two checks: that the certificate is trusted and that it was issued for this server name. A
// valid certificate for another host passes the first and fails the second.
inline constexpr TextPair kVerifyCertificateAndServerName{
    "Проверять сертификат и имя сервера",
    "Verify certificate and server name"};

}  // namespace moor::texts

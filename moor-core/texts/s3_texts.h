/*
 * Supplies the wording for working with an S3 bucket, from the connection settings to the notes
 * kept with a finished copy. There is no logic or changing state here: code picks a pair, and
 * localize_text can later recognise a stored text by comparing all of it, byte for byte, with both
 * sides. Rewording a side therefore leaves texts stored under the old wording unrecognised, unless
 * they are also mapped as older texts. None of these pairs holds a placeholder, so each is stored
 * exactly as written here.
 */
#pragma once

#include "moor-core/base/text_pair.h"

// The S3 bucket source: connection settings, listings, object downloads and the S3 index.
// Each constant is one Russian/English pair; messages are built from these constants so that the
// stored text table, which lists the same constants, always recognises them.

namespace moor::texts {

inline constexpr TextPair kAccessDeniedCheckS3KeyAndPermissions{
    "Доступ отклонён. Проверьте ключ и разрешения S3",
    "Access denied. Check the S3 key and permissions"};
inline constexpr TextPair kAccessKeyId{"Идентификатор ключа доступа", "Access key ID"};
inline constexpr TextPair kEnterS3AccessKeyId{
    "Введите идентификатор ключа доступа S3",
    "Enter an S3 access key ID"};
// The lookup compares whole texts, so this one-word label has no effect on longer texts that
// contain the same word.
inline constexpr TextPair kBucket{"Бакет", "Bucket"};
inline constexpr TextPair kS3BucketWasNotFound{"Бакет S3 не найден", "The S3 bucket was not found"};
inline constexpr TextPair kCheckS3BucketRegion{"Проверьте регион бакета S3", "Check the S3 bucket region"};
inline constexpr TextPair kDownloadingS3Objects{"Загрузка объектов S3", "Downloading S3 objects"};
inline constexpr TextPair kS3CompatibleEndpoint{"Адрес S3-совместимого сервиса", "S3-compatible endpoint"};
inline constexpr TextPair kLeaveBlankForAmazonS3{"Пусто для Amazon S3", "Leave blank for Amazon S3"};
inline constexpr TextPair kS3AndS3CompatibleStorageVersionHistory{
    "S3 и S3-совместимые хранилища · история версий",
    "S3 and S3-compatible storage · version history"};
// In a versioned bucket a plain delete adds a delete marker and keeps the earlier versions, which
// is why markers are named beside the versions.
inline constexpr TextPair kBackUpObjectVersionsAndDeleteMarkers{
    "Копировать историю версий и маркеры удаления",
    "Back up object versions and delete markers"};
inline constexpr TextPair kEnterNameOfGeneralPurposeS3Bucket{
    "Введите имя бакета S3 общего назначения",
    "Enter the name of a general purpose S3 bucket"};
// The name stops at "Or" because names keep at most eight words, while the text goes on to the
// fragment. Search for the English text, not the name.
inline constexpr TextPair kEnterHttpsEndpointWithoutCredentialsQueryParametersOr{
    "Укажите адрес S3 по HTTPS без учётных данных, параметров и фрагмента",
    "Enter an HTTPS endpoint without credentials, query parameters, or a fragment"};
inline constexpr TextPair kS3ReturnedIncompleteOrInvalidListing{
    "Хранилище S3 вернуло неполный или некорректный список",
    "S3 returned an incomplete or invalid listing"};
inline constexpr TextPair kS3IndexIsInvalidOrDoesNotMatch{
    "Индекс S3 повреждён или не соответствует содержимому архива",
    "The S3 index is invalid or does not match the archive contents"};
inline constexpr TextPair kEnterS3Region{"Введите регион S3", "Enter the S3 region"};
inline constexpr TextPair kS3DidNotReturnAllCustomMetadataFor{
    "Хранилище S3 вернуло пользовательские метаданные объекта не полностью",
    "S3 did not return all custom metadata for the object"};
inline constexpr TextPair kCouldNotListS3Objects{
    "Не удалось получить список объектов S3",
    "Could not list S3 objects"};
inline constexpr TextPair kCouldNotListS3ObjectVersions{
    "Не удалось получить историю версий S3",
    "Could not list S3 object versions"};
inline constexpr TextPair kListingS3Objects{"Получаем список объектов S3", "Listing S3 objects"};
inline constexpr TextPair kCheckStorageEndpointCertificateAndNetwork{
    "Проверьте адрес хранилища, сертификат и сеть",
    "Check the storage endpoint, certificate, and network"};
inline constexpr TextPair kS3ObjectChangedOrItsDownloadIsIncomplete{
    "Объект S3 изменился или загружен не полностью",
    "The S3 object changed or its download is incomplete"};
inline constexpr TextPair kKeyPrefixOptional{"Префикс ключей (необязательно)", "Key prefix (optional)"};
// The limit counts bytes, not characters. A Cyrillic letter takes two bytes in UTF-8, so 512 such
// letters fill 1024 bytes and 513 need 1026. The number is written out on both sides, so a new
// limit means editing both.
inline constexpr TextPair kS3PrefixCannotExceed1024Bytes{
    "Префикс S3 должен занимать не более 1024 байт",
    "The S3 prefix cannot exceed 1024 bytes"};
inline constexpr TextPair kCouldNotReadS3Object{
    "Не удалось прочитать объект S3",
    "Could not read the S3 object"};
inline constexpr TextPair kRegion{"Регион", "Region"};
inline constexpr TextPair kSecretAccessKey{"Секретный ключ", "Secret access key"};
inline constexpr TextPair kEnterSecretAccessKeyForThisS3Connection{
    "Введите секретный ключ для этого подключения S3",
    "Enter the secret access key for this S3 connection"};
// Reading in sequence means the copy is not a snapshot of one moment: an object read late may have
// changed after an earlier one was read. The full stops are part of the text that must match.
inline constexpr TextPair kS3ObjectsAndVersionsWereReadInSequence{
    "Объекты и версии S3 прочитаны по очереди. Исходные ключи и метаданные сохранены в индексе.",
    "S3 objects and versions were read in sequence. Original keys and metadata are stored in the index."};

}  // namespace moor::texts

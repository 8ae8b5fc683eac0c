/*
 * Holds constants only, with no functions or state: the Russian wording comes first in each pair
 * and the English second. Five entries carry places to fill, {} or {status}, and both languages
 * must keep the same places in the same order, because one set of values serves either. The
 * constants are inline constexpr, so including files share one definition and nothing is
 * initialised at run time. Limits named in the wording are literal text and do not follow a change
 * of the values they describe.
 */
#pragma once

#include "moor-core/base/text_pair.h"

// Site crawl: HTTP settings and their checks, scope and robots.txt, sitemaps, the headless
// browser, the crawl preview and the crawl's issues.
// Each constant is one Russian/English pair; messages are built from these constants so that the
// stored text table, which lists the same constants, always recognises them.

namespace moor::texts {

// Concerns a single address that robots.txt rules out;
// kStoppedCrawlingBecauseRobotsTxtReturnedHttp is the text for a whole crawl that ends because of
// robots.txt.
inline constexpr TextPair kBlockedByRobotsTxt{"Запрещено robots.txt", "Blocked by robots.txt"};
inline constexpr TextPair kCrawlReachedDiscoveredUrlLimit{
    "Достигнут лимит обнаруженных URL",
    "The crawl reached the discovered URL limit"};
inline constexpr TextPair kDownloadLimitMiB{"Лимит загрузки, МиБ", "Download limit, MiB"};
inline constexpr TextPair kDownloadingOverHttpHttps{"Загрузка HTTP/HTTPS", "Downloading over HTTP/HTTPS"};
inline constexpr TextPair kEnterCompleteUrl{
    "Укажите полный URL: https://example.com/",
    "Enter a complete URL such as https://example.com/"};
// The place takes the status code: 404 gives "The home page returned HTTP 404".
inline constexpr TextPair kHomePageReturnedHttp{
    "Главная страница вернула HTTP {}",
    "The home page returned HTTP {}"};
inline constexpr TextPair kHttpBasicOverHttps{"HTTP Basic по HTTPS", "HTTP Basic over HTTPS"};
inline constexpr TextPair kHttpBasicUsername{"Логин HTTP Basic", "HTTP Basic username"};
inline constexpr TextPair kHttpBasicPassword{"Пароль HTTP Basic", "HTTP Basic password"};
// HTTP Basic joins username and password with a colon and splits them at the first one, so
// username "a:b" with password "c" would be read as username "a" and password "b:c". A colon in
// the password does no harm.
inline constexpr TextPair kEnterValidHttpBasicUsernameWithoutColon{
    "Укажите логин HTTP Basic без двоеточия",
    "Enter a valid HTTP Basic username without a colon"};
inline constexpr TextPair kEnterHttpBasicPasswordForThisAddressAnd{
    "Введите пароль HTTP Basic для этого адреса и логина",
    "Enter the HTTP Basic password for this address and username"};
inline constexpr TextPair kSendProfileCookies{"Отправлять cookies профиля", "Send profile cookies"};
// The request form, pairs such as "a=1; b=2", and not the Set-Cookie form with attributes such as
// Path or Expires.
inline constexpr TextPair kCookiesInCookieHeaderFormat{
    "Cookies в формате заголовка Cookie",
    "Cookies in Cookie header format"};
inline constexpr TextPair kEnterCookiesForThisAddress{
    "Введите cookies для этого адреса",
    "Enter cookies for this address"};
inline constexpr TextPair kEnterCookiesAsNameValueAnotherValue{
    "Укажите cookies в формате имя=значение; другое=значение",
    "Enter cookies as name=value; another=value"};
inline constexpr TextPair kCouldNotReadHttpProfileCredentials{
    "Не удалось прочитать учётные данные HTTP-профиля",
    "Could not read the HTTP profile credentials"};
// Basic credentials are only base64-encoded and cookies are sent as they are, so plain HTTP would
// expose both. One text names both, so it fits whichever of them is set.
inline constexpr TextPair kUseHttpsStartUrlForHttpBasicAnd{
    "Для HTTP Basic и cookies укажите стартовый адрес HTTPS",
    "Use an HTTPS start URL for HTTP Basic and cookies"};
inline constexpr TextPair kBrowserMode{"Браузерный режим", "Browser mode"};
inline constexpr TextPair kChromeOrChromiumRunsJavaScriptAndScrollsPages{
    "Chrome или Chromium загружает JavaScript и прокручивает страницы. Копия сохраняется для офлайн-просмотра.",
    "Chrome or Chromium runs JavaScript and scrolls the pages. The copy is saved for offline viewing."};
inline constexpr TextPair kInstallChromeOrChromiumToUseBrowserMode{
    "Установите Chrome или Chromium для браузерного режима",
    "Install Chrome or Chromium to use browser mode"};
inline constexpr TextPair kCouldNotStartChromiumForCapture{
    "Не удалось запустить Chromium для копирования",
    "Could not start Chromium for capture"};
// Starting the browser, loading the page and capturing it have separate texts, so the message
// tells at which stage browser mode stopped.
inline constexpr TextPair kBrowserDidNotFinishLoadingPageInTime{
    "Браузер не закончил загрузку страницы за отведённое время",
    "The browser did not finish loading the page in time"};
inline constexpr TextPair kCouldNotCaptureRenderedPage{
    "Не удалось сохранить страницу из браузера",
    "Could not capture the rendered page"};
inline constexpr TextPair kAdditionalStartURLs{"Дополнительные стартовые URL", "Additional start URLs"};
inline constexpr TextPair kAllowedCdnOriginsForAssets{
    "Разрешённые адреса CDN для ресурсов",
    "Allowed CDN origins for assets"};
// Scheme, host and port are what makes up a URL origin. A path or query is not part of it and
// could not narrow what the origin allows.
inline constexpr TextPair kEnterCdnSchemeAndHostWithOptionalPort{
    "Для CDN укажите схему и хост с необязательным портом, без пути и параметров",
    "Enter a CDN scheme and host, with an optional port and no path or query"};
inline constexpr TextPair kHtmlOnCdnIsOutsideCrawl{
    "HTML на CDN не входит в обход",
    "HTML on a CDN is outside the crawl"};
inline constexpr TextPair kBeyondConfiguredLinkDepth{
    "За пределами заданной глубины",
    "Beyond the configured link depth"};
inline constexpr TextPair kExcludePaths{"Исключить пути", "Exclude paths"};
inline constexpr TextPair kIncludePagesUnderPaths{"Включать страницы по путям", "Include pages under paths"};
inline constexpr TextPair kAssetTypeIsExcludedByFilter{
    "Тип ресурса исключён фильтром",
    "The asset type is excluded by the filter"};
inline constexpr TextPair kEnterMimeTypesSuchAsTextCssOr{
    "Укажите MIME-типы, например text/css или image/*",
    "Enter MIME types such as text/css or image/*"};
inline constexpr TextPair kOfflinePages{"Страницы офлайн-копии", "Offline pages"};
// Has the same cause as kPageTooComplexForLinks but another result: here the page is missing from
// the offline copy, there its links were not followed. The folder name "original" is left
// untranslated in the Russian text, so it must match the name on disk in both languages.
inline constexpr TextPair kOfflinePageNotRewritten{
    "Эта страница слишком велика или слишком глубоко вложена для офлайн-копии. Исходный файл сохранён в папке original.",
    "This page is too large or too deeply nested for the offline copy. Its original file is kept in the original folder."};
inline constexpr TextPair kPageTooComplexForLinks{
    "Ссылки страницы не просмотрены: она слишком велика или слишком глубоко вложена",
    "The links of this page were not followed: it is too large or too deeply nested"};
inline constexpr TextPair kInvalidOfflinePath{
    "Недопустимый путь в офлайн-копии: {}",
    "Invalid path in the offline copy: {}"};
inline constexpr TextPair kUrlIsExcludedByPathFilter{
    "URL исключён фильтром путей",
    "The URL is excluded by the path filter"};
// By this rule /docs is accepted, while docs, /docs?page=2 and /docs#top are not. Spaces are ruled
// out because they separate the entries of a list.
inline constexpr TextPair kEnterPathsStartingWithWithoutSpacesQueryStrings{
    "Укажите пути с начальным / без пробелов, параметров и фрагментов",
    "Enter paths starting with /, without spaces, query strings, or fragments"};
inline constexpr TextPair kPreviewCrawl{"Предварительный просмотр", "Preview crawl"};
// The ending is the single character "…", not three dots; typing dots instead would make a
// different string.
inline constexpr TextPair kCheckingPagesAndAssetsEllipsis{
    "Проверяем страницы и ресурсы…",
    "Checking pages and assets…"};
inline constexpr TextPair kPreviewListsPagesResourcesAndReasonsForSkips{
    "Просмотр показывает страницы, ресурсы и причины пропусков. Архив появится после создания копии.",
    "The preview lists pages, resources, and reasons for skips. Create a backup to save the archive."};
inline constexpr TextPair kHeadersCheckedInPreview{
    "В предварительном просмотре проверены заголовки",
    "Headers checked in preview"};
// Bare {} places are filled by position, so the values must come as eligible, skipped, issues: 12,
// 3 and 1 give "Eligible: 12 · Skipped: 3 · Issues: 1".
inline constexpr TextPair kEligibleSkippedIssues{
    "Подходит: {} · Пропущено: {} · Ошибок: {}",
    "Eligible: {} · Skipped: {} · Issues: {}"};
inline constexpr TextPair kInCrawlScope{"В области обхода", "In crawl scope"};
inline constexpr TextPair kPrevious{"Назад", "Previous"};
inline constexpr TextPair kNext{"Далее", "Next"};
// The 500 counts for each kind separately, so a full view can hold 1000 rows.
inline constexpr TextPair kShowingUpTo500SkippedLinksAnd500{
    "Показаны первые 500 пропусков или замечаний каждого вида",
    "Showing up to 500 skipped links and 500 issues"};
inline constexpr TextPair kMimeTypesOfAssetsToDownload{
    "MIME-типы ресурсов для скачивания",
    "MIME types of assets to download"};
// The length is in bytes, not characters: a Cyrillic letter takes two bytes in UTF-8, so 4096
// bytes hold 2048 of them. A full list comes to 32 * 4096 = 131072 bytes.
inline constexpr TextPair kEachHttpListCanContainUpTo32{
    "В каждом списке HTTP допускается до 32 значений длиной до 4096 байт",
    "Each HTTP list can contain up to 32 entries of at most 4096 bytes each"};
inline constexpr TextPair kAdditionalStartUrlMustBelongToSameSite{
    "Дополнительный URL должен принадлежать сайту основного URL",
    "An additional start URL must belong to the same site as the primary URL"};
inline constexpr TextPair kDiscoverPagesThroughSitemapXml{
    "Искать страницы через sitemap.xml",
    "Discover pages through sitemap.xml"};
inline constexpr TextPair kCouldNotReadSitemap{
    "Не удалось прочитать карту сайта",
    "Could not read the sitemap"};
inline constexpr TextPair kExpectedXmlSitemapOrSitemapIndex{
    "Ожидается XML-карта сайта или индекс карт",
    "Expected an XML sitemap or sitemap index"};
inline constexpr TextPair kSitemapDocumentLimitWasReached{
    "Достигнут лимит карт сайта",
    "The sitemap document limit was reached"};
// Matching by segment means that /docs takes in /docs/guide but not /docs-old, which a plain
// prefix comparison would also accept.
inline constexpr TextPair kSeparateEntriesWithSpacesPathsMatchEntireSegments{
    "Разделяйте значения пробелами. Для путей учитываются границы разделов, например /docs включает /docs/guide.",
    "Separate entries with spaces. Paths match entire segments, so /docs includes /docs/guide."};
inline constexpr TextPair kUseHttpOrHttpsUrl{
    "Поддерживаются только HTTP и HTTPS",
    "Use an HTTP or HTTPS URL"};
// The 10 minutes are written into both texts, so a change of the time limit has to be made here as
// well.
inline constexpr TextPair kHttpCrawlReachedIts10MinuteTimeLimit{
    "Достигнут лимит времени HTTP-обхода (10 минут)",
    "The HTTP crawl reached its 10-minute time limit"};
// Both ends belong to the range: 0 and 10 are accepted, 11 is not. The bounds are spelled out in
// both languages and must agree with the check that uses this text.
inline constexpr TextPair kSetHttpLinkDepthBetween0And10{
    "HTTP: глубина от 0 до 10",
    "Set an HTTP link depth between 0 and 10"};
// Concerns the sum over the crawl, whereas kResponseExceedsResourceSizeLimit concerns one
// response.
inline constexpr TextPair kCrawlReachedTotalDownloadLimit{
    "Достигнут общий лимит загрузки",
    "The crawl reached the total download limit"};
// The third place has no label, so the value put there must be understandable by itself. In
// English the counts follow their nouns, which avoids a separate singular form: "issues 1" reads
// as well as "issues 2".
inline constexpr TextPair kHttpResourcesIssues{
    "HTTP · {} ресурсов · {} замечаний · {}",
    "HTTP · resources {} · issues {} · {}"};
// The upper end, 2048 MiB, is 2147483648 bytes, one more than a signed 32-bit integer can hold, so
// the limit in bytes needs a wider type.
inline constexpr TextPair kSetHttpDownloadLimitBetween1And2048{
    "HTTP: от 1 до 2048 МиБ",
    "Set an HTTP download limit between 1 and 2048 MiB"};
inline constexpr TextPair kSetBetween1And16ParallelHttpDownloads{
    "Число параллельных загрузок HTTP должно быть от 1 до 16",
    "Set between 1 and 16 parallel HTTP downloads"};
inline constexpr TextPair kSetHttpPageLimitBetween1And1000{
    "HTTP: от 1 до 1000 страниц",
    "Set an HTTP page limit between 1 and 1000"};
inline constexpr TextPair kCrawlReachedPageLimit{
    "Достигнут лимит страниц",
    "The crawl reached the page limit"};
inline constexpr TextPair kHttpRequestFailed{"Ошибка HTTP-запроса", "HTTP request failed"};
// Describes a success, not a fault: the content is present, but was taken from the earlier
// archive.
inline constexpr TextPair kUnchangedResourceReusedFromPreviousArchive{
    "Ресурс не изменился, использован предыдущий архив",
    "Unchanged resource reused from the previous archive"};
inline constexpr TextPair kResponseExceedsResourceSizeLimit{
    "Ответ превышает лимит размера ресурса",
    "The response exceeds the resource size limit"};
inline constexpr TextPair kStoppedCrawlingBecauseServerIsOverloaded{
    "Сервер перегружен; обход остановлен",
    "Stopped crawling because the server is overloaded"};
// Refers to credentials written inside the address, before the host. The username and password
// have labels of their own, kHttpBasicUsername and kHttpBasicPassword.
inline constexpr TextPair kEnterUrlWithoutUsernameOrPassword{
    "URL с логином или паролем не поддерживается",
    "Enter a URL without a username or password"};
// One text for two causes, so the reader can't tell which limit was met;
// kCrawlReachedDiscoveredUrlLimit and kHttpCrawlReachedIts10MinuteTimeLimit each name one.
inline constexpr TextPair kStoppedCrawlingAtUrlOrTimeLimit{
    "Достигнут лимит URL или времени; обход остановлен",
    "Stopped crawling at the URL or time limit"};
// The direction matters: this step would leave encryption behind, while a redirect from HTTP to
// HTTPS is not what the text describes.
inline constexpr TextPair kBlockedRedirectFromHttpsToHttp{
    "Переход с HTTPS на HTTP запрещён",
    "Blocked a redirect from HTTPS to HTTP"};
inline constexpr TextPair kServerReturnedIncompleteHttpResponse{
    "Сервер вернул неполный HTTP-ответ",
    "The server returned an incomplete HTTP response"};
inline constexpr TextPair kCouldNotLoadStartingUrl{
    "Не удалось загрузить начальный URL",
    "Could not load the starting URL"};
inline constexpr TextPair kLinkDepth{"Глубина переходов", "Link depth"};
inline constexpr TextPair kCouldNotSaveAnyHttpResources{
    "Не удалось сохранить ни одного HTTP-ресурса",
    "Could not save any HTTP resources"};
inline constexpr TextPair kBlockedLinkOutsideSite{
    "Переход за пределы сайта заблокирован",
    "Blocked a link outside the site"};
// Narrower than kBlockedLinkOutsideSite: the address may be on the same site but outside the
// chosen section.
inline constexpr TextPair kBlockedRequestOutsideSiteSection{
    "Переход за пределы раздела заблокирован",
    "Blocked a request outside the site section"};
inline constexpr TextPair kPageLimit{"Максимум страниц", "Page limit"};
inline constexpr TextPair kCouldNotReadHttpResponse{
    "Ошибка чтения HTTP-ответа",
    "Could not read the HTTP response"};
// The Location header names the next address, so without it there is nothing to follow.
inline constexpr TextPair kRedirectIsMissingItsLocationHeader{
    "Редирект без Location",
    "Redirect is missing its Location header"};
inline constexpr TextPair kRespectRobotsTxt{"Учитывать robots.txt", "Respect robots.txt"};
// The English text has a typographic apostrophe (U+2019); a straight one would make a different
// string.
inline constexpr TextPair kDownloadOnlyStartingURLsSection{
    "Скачивать только раздел стартового URL",
    "Download only the starting URL’s section"};
// The only named place among these texts: it must be filled under the name "status", not by
// position. With 503 the English text ends in "returned HTTP 503".
inline constexpr TextPair kStoppedCrawlingBecauseRobotsTxtReturnedHttp{
    "robots.txt: HTTP {status}; обход остановлен",
    "Stopped crawling because robots.txt returned HTTP {status}"};
inline constexpr TextPair kSiteUrl{"URL сайта", "Site URL"};
inline constexpr TextPair kTooManyHttpRedirects{"Слишком много HTTP-редиректов", "Too many HTTP redirects"};

}  // namespace moor::texts

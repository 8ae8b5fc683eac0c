/*
 * Builds the TLS context of an FTPS server, from the default trust paths alone or with a CA file
 * read into memory first. The file is read under a size cap, and its content is judged only by
 * TlsClientContext::create.
 */
#include "moor-core/ftp/ftp_tls.h"

#include <cerrno>
#include <fstream>

#include "moor-core/texts/remote_texts.h"

namespace moor::ftp {
namespace {

// At most 1 MiB + 1 bytes are read, so a huge file costs nothing.
Result<std::string> read_ca_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Error::from_errno(errno).context(texts::kCouldNotReadPemFormatCaCertificate);
  std::string content(kMaxCaFileBytes + 1, '\0');
  // A file shorter than the buffer sets eofbit and failbit, which is normal here; so only bad()
  // counts as an error, and gcount() gives the real length.
  in.read(content.data(), static_cast<std::streamsize>(content.size()));
  if (in.bad()) return Error::from_errno(errno).context(texts::kCouldNotReadPemFormatCaCertificate);
  content.resize(static_cast<std::size_t>(in.gcount()));
  if (content.size() > kMaxCaFileBytes) return Error(texts::kCaCertificateFileIsTooLarge);
  return content;
}

}  // namespace

Result<std::shared_ptr<const FtpTlsContext>> ftp_tls_context(const std::string& ca_file) {
  if (ca_file.empty()) return crypto::TlsClientContext::create(std::nullopt);
  const std::string pem = TRY(read_ca_file(ca_file));
  return crypto::TlsClientContext::create(pem);
}

}  // namespace moor::ftp

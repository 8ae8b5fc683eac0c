/*
 * Reads and writes project attachments as a JSON object keyed by kind name, each value an array of
 * byte numbers. Reading checks a key against kKinds before touching its value, fills a fresh
 * buffer, and stores it only once its array has closed.
 */
#include "moor-core/records/secret_codec.h"

#include <array>

#include <fmt/format.h>

namespace moor {

namespace {
// The order here is the order in the unknown-variant message, which has exactly four placeholders;
// a kind added here needs one there too.
constexpr std::array kKinds = {AttachmentKind::SourceKey, AttachmentKind::DatabaseKey, AttachmentKind::FtpCa,
                               AttachmentKind::DatabaseCa};
}

bool AttachmentsCodec::read(json::Reader& r, ProjectAttachments& v) const {
  return r.read_map({}, "a map", [&] {
    json::Reader::Walk walk;
    bool has = false;
    std::string_view key;
    for (;;) {
      if (!r.next_key(walk, has, key)) return false;
      if (!has) return true;
      const AttachmentKind* kind = nullptr;
      for (const AttachmentKind& k : kKinds) {
        if (attachment_name(k) == key) kind = &k;
      }
      if (kind == nullptr) {
        return r.fail_at(fmt::format("unknown variant `{}`, expected one of `{}`, `{}`, `{}`, `{}`", key,
                                     attachment_name(kKinds[0]), attachment_name(kKinds[1]),
                                     attachment_name(kKinds[2]), attachment_name(kKinds[3])));
      }
      SecretBuffer bytes;
      bool ok = r.object_colon() && r.read_seq("a sequence", [&] {
        json::Reader::Walk elements;
        bool more = false;
        for (;;) {
          if (!r.next_element(elements, more)) return false;
          if (!more) return true;
          std::uint8_t byte = 0;
          if (!json::u8.read(r, byte)) return false;
          bytes.push_back(static_cast<char>(byte));
        }
      });
      // An error in the middle of an array drops the partial buffer, but kinds finished earlier
      // stay in `v`.
      if (!ok) return false;
      v[*kind] = std::move(bytes);
    }
  });
}

void AttachmentsCodec::write(json::Writer& w, const ProjectAttachments& v) const {
  w.begin_object();
  for (const auto& [kind, bytes] : v) {
    w.key(attachment_name(kind));
    w.begin_array();
    // Bytes go out as unsigned numbers, so the byte 0xFF is written as 255, not -1.
    for (std::uint8_t b : bytes.span()) {
      w.element();
      w.unsigned_integer(b);
    }
    w.end_array();
  }
  w.end_object();
}

}  // namespace moor

#pragma once

// JSON forms of secret values: a SecretBuffer is read from and written as a
// JSON string; a ProjectAttachments map as an object from kind names to
// arrays of bytes. The bytes stay in SecretBuffers; the reader's scratch for
// strings with escapes and the writer's output buffer are plain memory, so
// callers wipe documents that held secrets (wipe_string).

#include "moor-core/base/secret_buffer.h"
#include "moor-core/json/record.h"
#include "moor-core/records/project_attachments.h"

namespace moor {

struct SecretTextCodec {
  bool read(json::Reader& r, SecretBuffer& v) const {
    return r.read_str("a string", [&](std::string_view s) {
      v.assign(s);
      return true;
    });
  }
  void write(json::Writer& w, const SecretBuffer& v) const { w.string(v.view()); }
};
constexpr SecretTextCodec json_codec(std::type_identity<SecretBuffer>) { return {}; }

// `attachments`: keys in any order, each one of the four kind names (else the
// unknown-variant error listing them in kind order); a repeated key replaces
// (and wipes) the earlier bytes; values are arrays of 0..255.
struct AttachmentsCodec {
  bool read(json::Reader& r, ProjectAttachments& v) const;
  void write(json::Writer& w, const ProjectAttachments& v) const;
};

}  // namespace moor

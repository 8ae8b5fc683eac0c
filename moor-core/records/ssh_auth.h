#pragma once

#include <string>

#include "moor-core/json/record.h"
#include "moor-core/records/connection_kinds.h"

namespace moor {

// How an SSH connection signs in: "key" (with `private_key`, the path of the
// key file), "password" or "agent". The decoder takes any text (an unknown
// one reads as Unknown and is written back as read); the steps that sign in
// refuse Unknown. Every key is defaulted, so `{}` and `[]`
// read as the default (method "password", no key file).
struct SshAuth {
  StoredKind<SshAuthMethod> method = SshAuthMethod::Password;
  std::string private_key;

  friend bool operator==(const SshAuth&, const SshAuth&) = default;

  static constexpr auto json_record() {
    using namespace json;
    return record<SshAuth>("SshAuth", field("method", &SshAuth::method).defaulted(),
                           field("private_key", &SshAuth::private_key).defaulted());
  }
};

}  // namespace moor

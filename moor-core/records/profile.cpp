/*
 * Encodes a project and the connection records inside it, each through the same json::encode call,
 * so a record's json_record() alone settles its keys, their order and what is left out. Reading
 * back is offered for the whole Profile.
 */
#include "moor-core/records/profile.h"

#include "moor-core/json/record_registry.h"

namespace moor {

Result<std::string> write_profile_json(const Profile& profile) { return json::encode(profile); }
Result<std::string> encode_source_config(const SourceConfig& source) { return json::encode(source); }
Result<std::string> encode_ssh_auth(const SshAuth& auth) { return json::encode(auth); }
Result<std::string> write_s3_options_json(const S3Options& options) { return json::encode(options); }
Result<std::string> encode_ssh_config(const SshConfig& ssh) { return json::encode(ssh); }
Result<std::string> encode_database_config(const DatabaseConfig& database) { return json::encode(database); }

Result<Profile> decode_profile(std::string_view document) { return json::decode<Profile>(document); }

MOOR_JSON_REGISTER_RECORD(Profile, "Profile");
MOOR_JSON_REGISTER_RECORD(SourceConfig, "SourceConfig");
MOOR_JSON_REGISTER_RECORD(SshAuth, "SshAuth");
MOOR_JSON_REGISTER_RECORD(FtpOptions, "FtpOptions");
// The registered name differs from the name in the record itself, "Options", which its errors
// carry.
MOOR_JSON_REGISTER_RECORD(S3Options, "S3Options");
MOOR_JSON_REGISTER_RECORD(DatabaseConfig, "DatabaseConfig");
MOOR_JSON_REGISTER_RECORD(SshConfig, "SshConfig");
MOOR_JSON_REGISTER_RECORD(HttpOptions, "HttpOptions");

}  // namespace moor

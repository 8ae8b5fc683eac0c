/*
 * Gives the project editor's fields their fixed text names and tells which of them hold secrets.
 * Both answers depend on the enum value alone, so they can be asked from any thread and in any
 * order.
 */
#include "quillmoor/app/editor_field.h"

namespace quillmoor {

std::string_view field_name(Field field) {
  // There is no default label, so a compiler that checks enum switches can warn when a new
  // enumerator has no name here. The names are string literals, so the returned views stay valid
  // for the whole run.
  switch (field) {
    case Field::Name: return "name";
    case Field::StartUrl: return "start_url";
    case Field::Host: return "host";
    case Field::Port: return "port";
    case Field::Username: return "username";
    case Field::Root: return "root";
    case Field::Password: return "password";
    case Field::S3Region: return "s3_region";
    case Field::S3Endpoint: return "s3_endpoint";
    case Field::PrivateKeyPath: return "private_key_path";
    case Field::FtpCaCertificate: return "ftp_ca_certificate";
    case Field::MaxPages: return "max_pages";
    case Field::MaxDepth: return "max_depth";
    case Field::MaxMegabytes: return "max_megabytes";
    case Field::ParallelDownloads: return "parallel_downloads";
    case Field::AdditionalUrls: return "additional_urls";
    case Field::IncludePaths: return "include_paths";
    case Field::ExcludePaths: return "exclude_paths";
    case Field::ResourceTypes: return "resource_types";
    case Field::CdnOrigins: return "cdn_origins";
    case Field::Cookies: return "cookies";
    case Field::DbHost: return "db_host";
    case Field::DbPort: return "db_port";
    case Field::DbUsername: return "db_username";
    case Field::DbName: return "db_name";
    case Field::DbPassword: return "db_password";
    case Field::DbClientPath: return "db_client_path";
    case Field::DbCaCertificate: return "db_ca_certificate";
    case Field::DbMaxMegabytes: return "db_max_megabytes";
    case Field::DbTimeoutMinutes: return "db_timeout_minutes";
    case Field::DbSshHost: return "db_ssh_host";
    case Field::DbSshPort: return "db_ssh_port";
    case Field::DbSshUsername: return "db_ssh_username";
    case Field::DbSshPassword: return "db_ssh_password";
    case Field::DbSshPrivateKeyPath: return "db_ssh_private_key_path";
  }
  // Reached only by a number outside the enumerators, such as 35 cast to Field; the caller then
  // gets an empty name.
  return {};
}

// A field not listed here counts as plain, so a new secret field must be added by hand. The two
// private key path fields answer false: they hold a path.
bool is_secret_field(Field field) {
  return field == Field::Password || field == Field::Cookies || field == Field::DbPassword ||
         field == Field::DbSshPassword;
}

}  // namespace quillmoor

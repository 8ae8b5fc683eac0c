#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "moor-core/testing/temp_dir.h"

namespace moor::testing {

// A real MariaDB server (mariadbd) on 127.0.0.1 with a free port and a fresh
// data folder, utf8mb4, for one test suite. It holds the database "shop"
// (table "items" with two rows) and the user "moor" with password() who may
// read it over TCP. Stopped (by process id) when dropped. In CI a server that
// does not come up fails the test; elsewhere started() tells the test to skip.
class MariadbPeer {
 public:
  explicit MariadbPeer(std::string password);
  ~MariadbPeer();
  MariadbPeer(const MariadbPeer&) = delete;
  MariadbPeer& operator=(const MariadbPeer&) = delete;

  [[nodiscard]] bool started() const { return m_pid > 0; }
  [[nodiscard]] std::uint16_t port() const { return m_port; }
  [[nodiscard]] const std::string& password() const { return m_password; }
  // Runs SQL as root over the server's socket; the client's output, or a test failure.
  std::string sql(const std::string& statements) const;

 private:
  TempDir m_dir;
  pid_t m_pid = -1;
  std::uint16_t m_port = 0;
  std::string m_password;
};

// A real PostgreSQL 15 cluster (initdb and pg_ctl as the "postgres" account)
// on 127.0.0.1 with a free port, password (SCRAM) sign-in over TCP, and the
// database "shop" owned by the role "moor" with password(). Stopped with
// pg_ctl when dropped. CI rule as for MariadbPeer.
class PostgresPeer {
 public:
  explicit PostgresPeer(std::string password);
  ~PostgresPeer();
  PostgresPeer(const PostgresPeer&) = delete;
  PostgresPeer& operator=(const PostgresPeer&) = delete;

  [[nodiscard]] bool started() const { return m_started; }
  [[nodiscard]] std::uint16_t port() const { return m_port; }
  [[nodiscard]] const std::string& password() const { return m_password; }
  // Runs SQL as the superuser in `database` over the socket folder.
  std::string sql(const std::string& statements, const std::string& database = "shop") const;

 private:
  TempDir m_dir;
  bool m_started = false;
  std::uint16_t m_port = 0;
  std::string m_password;
};

}  // namespace moor::testing

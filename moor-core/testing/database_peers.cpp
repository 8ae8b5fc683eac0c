/*
 * Starts throwaway MariaDB and PostgreSQL servers on loopback ports and fills each with the same
 * small `shop` data. Each constructor builds a data folder, starts the server, waits until it
 * accepts connections and then loads the data through sql(). A failure before the server is up
 * records a test failure and returns with started() false. The destructors stop the server before
 * the temporary folder, a member, is dropped.
 */
#include "moor-core/testing/database_peers.h"

#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "moor-core/testing/free_port.h"
#include "moor-core/testing/peer_process.h"
#include "moor-core/testing/run_process.h"

extern char** environ;  // NOLINT: the POSIX process environment

namespace moor::testing {

namespace {

constexpr const char* kPgBin = "/usr/lib/postgresql/15/bin/";

// SQL text literal with quotes doubled (the test passwords hold quotes).
std::string sql_literal(const std::string& text, bool backslash_escapes) {
  // For the text a'b\c the result is 'a''b\\c' with backslash_escapes, as MariaDB reads
  // backslashes as escapes by default, and 'a''b\c' without it.
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += '\'';
    if (c == '\\' && backslash_escapes) out += '\\';
    out += c;
  }
  return out + "'";
}

}  // namespace

MariadbPeer::MariadbPeer(std::string password) : m_dir("moor-mariadb-"), m_password(std::move(password)) {
  const std::filesystem::path dir = m_dir.path();
  // A private temporary folder: servers set up at the same time otherwise
  // clash over their temporary tables in the shared one.
  std::filesystem::create_directories(dir / "tmp");
  // --no-defaults keeps the machine's option files out. The "normal" method gives root no
  // password, so sql() can sign in without one.
  ProcessOutput init = run_process({"/usr/bin/mariadb-install-db", "--no-defaults",
                                    "--datadir=" + (dir / "data").string(), "--tmpdir=" + (dir / "tmp").string(),
                                    "--user=root", "--auth-root-authentication-method=normal", "--skip-test-db"});
  if (init.exit_status != 0) {
    // ADD_FAILURE, since GoogleTest's fatal assertions cannot be used in a constructor.
    ADD_FAILURE() << "mariadb-install-db: " << init.err;
    return;
  }
  // A server that listens but never finishes starting (seen under heavy
  // load: its start-up stuck inside the server) is killed and started
  // afresh, so that the suite neither hangs nor waits on the machine's speed.
  for (int attempt = 0; attempt < 3 && m_pid <= 0; ++attempt) {
    m_port = free_loopback_port();
    std::vector<std::string> args{"/usr/sbin/mariadbd",
                                  "--no-defaults",
                                  "--datadir=" + (dir / "data").string(),
                                  "--socket=" + (dir / "mysqld.sock").string(),
                                  "--tmpdir=" + (dir / "tmp").string(),
                                  "--port=" + std::to_string(m_port),
                                  "--bind-address=127.0.0.1",
                                  "--user=root",
                                  "--skip-log-bin",
                                  "--pid-file=" + (dir / "mysqld.pid").string(),
                                  "--log-error=" + (dir / "error.log").string(),
                                  "--character-set-server=utf8mb4",
                                  "--collation-server=utf8mb4_unicode_ci"};
    // argv points into the strings of `args`, so `args` must stay alive and unchanged until the
    // spawn.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The attempts share one error log. Waiting from its present end keeps a "ready for
    // connections" line of an earlier, killed attempt from counting for this one.
    const std::uintmax_t log_start = log_end(dir / "error.log");
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
      ADD_FAILURE() << "cannot start mariadbd";
      return;
    }
    const PeerStart start = wait_for_log_line(pid, dir / "error.log", log_start, "ready for connections");
    // m_pid is set only once the log line is there and the port answers; until then it stays -1,
    // which lets the loop try again and keeps started() false. A process that has ended needs no
    // kill.
    if (start == PeerStart::Ready && wait_for_port(m_port, 20000)) {
      m_pid = pid;
    } else if (start != PeerStart::Ended) {
      stop_peer(pid, SIGKILL);
    }
  }
  if (m_pid <= 0) {
    ADD_FAILURE() << "mariadbd did not start on " << m_port << ": " << read_file(dir / "error.log");
    return;
  }
  sql("CREATE DATABASE shop; CREATE TABLE shop.items (id INT PRIMARY KEY, name VARCHAR(40)) ENGINE=InnoDB;"
      "INSERT INTO shop.items VALUES (1, 'кофе'), (2, 'tea');"
      "CREATE USER 'moor'@'127.0.0.1' IDENTIFIED BY " +
      sql_literal(m_password, true) +
      ";"
      "GRANT SELECT, SHOW VIEW, TRIGGER, LOCK TABLES, EVENT ON shop.* TO 'moor'@'127.0.0.1';");
}

MariadbPeer::~MariadbPeer() { stop_peer(m_pid); }

std::string MariadbPeer::sql(const std::string& statements) const {
  ProcessOutput out = run_process({"/usr/bin/mariadb", "--no-defaults", "--user=root",
                                   "--socket=" + (m_dir / "mysqld.sock").string(), "-e", statements});
  if (out.exit_status != 0) ADD_FAILURE() << "mariadb: " << out.err;
  return out.out;
}

PostgresPeer::PostgresPeer(std::string password) : m_dir("moor-postgres-"), m_password(std::move(password)) {
  const std::filesystem::path dir = m_dir.path();
  struct passwd* pg = getpwnam("postgres");
  if (pg == nullptr) {
    ADD_FAILURE() << "no postgres account";
    return;
  }
  // The server runs as "postgres": it must own its folder, and every parent
  // must be traversable (the system temporary folder is).
  if (chown(dir.c_str(), pg->pw_uid, pg->pw_gid) != 0) {
    ADD_FAILURE() << "chown " << dir;
    return;
  }
  // initdb refuses to run as root, hence runuser. Local trust lets sql() connect over the socket
  // without a password, while TCP needs SCRAM.
  ProcessOutput init = run_process({"/usr/sbin/runuser", "-u", "postgres", "--", std::string(kPgBin) + "initdb", "-D",
                                    (dir / "data").string(), "--username=postgres", "--auth-local=trust",
                                    "--auth-host=scram-sha-256", "--encoding=UTF8", "--locale=C.UTF-8"});
  if (init.exit_status != 0) {
    ADD_FAILURE() << "initdb: " << init.err;
    return;
  }
  m_port = free_loopback_port();
  const std::string options = "-c listen_addresses=127.0.0.1 -c port=" + std::to_string(m_port) +
                              " -c unix_socket_directories=" + dir.string();
  ProcessOutput start =
      run_process({"/usr/sbin/runuser", "-u", "postgres", "--", std::string(kPgBin) + "pg_ctl", "-D",
                   (dir / "data").string(), "-o", options, "-l", (dir / "server.log").string(), "-w", "start"});
  if (start.exit_status != 0 || !wait_for_port(m_port, 20000)) {
    ADD_FAILURE() << "pg_ctl start: " << start.err << read_file(dir / "server.log");
    return;
  }
  // Set before the SQL runs, so that the destructor stops the server even when a statement fails.
  m_started = true;
  sql("CREATE ROLE moor LOGIN PASSWORD " + sql_literal(m_password, false), "postgres");
  // A call of its own: psql sends the statements of one -c as one transaction, and CREATE DATABASE
  // cannot run inside one. Both calls connect to `postgres` because `shop` does not exist yet.
  sql("CREATE DATABASE shop OWNER moor", "postgres");
  // SET ROLE makes `moor`, not the superuser, the owner of the table.
  sql("SET ROLE moor; CREATE TABLE items (id INT PRIMARY KEY, name TEXT); INSERT INTO items VALUES (1, 'кофе'), (2, 'tea');");
}

PostgresPeer::~PostgresPeer() {
  // Immediate mode skips the clean shutdown, which the data does not need as its folder is thrown
  // away.
  if (m_started) {
    (void)run_process({"/usr/sbin/runuser", "-u", "postgres", "--", std::string(kPgBin) + "pg_ctl", "-D",
                       (m_dir / "data").string(), "-m", "immediate", "-w", "stop"});
  }
  // TempDir removes the folder as root; the files belong to postgres.
}

std::string PostgresPeer::sql(const std::string& statements, const std::string& database) const {
  // psql takes a host that starts with a slash as a socket folder. -X keeps a personal psqlrc from
  // changing the output.
  ProcessOutput out = run_process({"/usr/sbin/runuser", "-u", "postgres", "--", "/usr/bin/psql", "-v",
                                   "ON_ERROR_STOP=1", "-X", "-q", "-h", m_dir.path().string(), "-p",
                                   std::to_string(m_port), "-U", "postgres", "-d", database, "-c", statements});
  if (out.exit_status != 0) ADD_FAILURE() << "psql: " << out.err;
  return out.out;
}

}  // namespace moor::testing

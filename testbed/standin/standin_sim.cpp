// The stand-in server's simulated database (standin_sim.h).
#include "standin/standin_sim.h"

#include <sqlite3.h>

#include <stdexcept>
#include <string>

#include "demosite/demosite.h"

namespace {

bool run(sqlite3 *db, const char *sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

}  // namespace

std::unique_ptr<dbsim::Database> standin_sim_open(sqlite3 *db, dbsim::Status *failed,
                                                  dbsim::Handler open_cursor) {
  *failed = dbsim::Status{};
  // Every server of the file registers the same tables and procedures:
  // taking the write lock first makes a second one wait for the first
  // instead of failing when both try to write what both have read.
  const bool own = sqlite3_get_autocommit(db) != 0;
  if (own && !run(db, "BEGIN IMMEDIATE")) {
    *failed = dbsim::error(dbsim::kSqlFailed, sqlite3_errmsg(db));
    return nullptr;
  }
  std::unique_ptr<dbsim::Database> sim;
  try {
    sim = std::make_unique<dbsim::Database>(db);
    *failed = demosite_install(*sim);
    // The security server's packages, for the security toolkit's storage.
    if (failed->ok()) dbsim::install_security_packages(*sim);
    if (failed->ok() && open_cursor)
      sim->add_procedure({STANDIN_OPEN_CURSOR, {{"CURSOR", false, false, dbsim::Direction::out}},
                          std::move(open_cursor)});
  } catch (const std::runtime_error &e) {
    *failed = dbsim::error(dbsim::kSqlFailed, e.what());
  }
  if (failed->ok() && own && !run(db, "COMMIT")) *failed = dbsim::error(dbsim::kSqlFailed, sqlite3_errmsg(db));
  if (!failed->ok()) {
    sim.reset();
    if (own) run(db, "ROLLBACK");
    return nullptr;
  }
  return sim;
}

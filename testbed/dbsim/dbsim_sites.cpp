// The site-creation package hpz_sbddl and the grant statement of the
// simulated database: both only leave a line in the database's site log
// (the table dbsim_site_log), which tests read to see what a command set
// made the database do.
#include "dbsim/dbsim.h"
#include "dbsim/dbsim_sql.h"

namespace dbsim {

void Database::add_site_log(const std::string &entry) {
  state("INSERT INTO dbsim_site_log(entry) VALUES(?1)", {Value::of_text(entry)});
}

Status execute_grant(Session &session, const StatementData &d) {
  session.database().add_site_log("GRANT " + d.table + " TO " + d.literal);
  return Status{};
}

void install_site_package(Database &db) {
  for (const char *step : {"create_site_init", "create_site_srv"}) {
    std::string entry = upper(step);
    db.add_procedure({std::string("hpz_sbddl.") + step,
                      {{"module_id", false, false, Direction::in}},
                      [entry](Call &call) {
                        call.database().add_site_log(entry + " " + call.arg("module_id"));
                      }});
  }
}

}  // namespace dbsim

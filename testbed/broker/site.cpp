// The demo database of the front-end programs (see site.h).
#include "broker/site.h"

#include "cursorsim/cursorsim.h"
#include "dbsim/dbsim.h"

namespace site {

// Builds a database with two users and two page procedures and attaches it to cursorsim under the
// empty connect string, which logons without a connect string use. The static pointer makes later
// calls return at once, and the database is kept for the life of the process.
void attach() {
  static dbsim::Database *db = nullptr;
  if (db != nullptr) return;
  db = new dbsim::Database();
  db->add_user("scott", "tiger");
  db->add_user("WEB_alice", "secret");
  db->add_procedure({"hello", {{"name", false, true}}, [](dbsim::Call &c) {
                       c.print("<html><body>Hello " + c.arg("name", "world") + "</body></html>");
                     }});
  db->add_procedure({"env", {}, [](dbsim::Call &c) {
                       for (const char *v : {"REMOTE_USER", "REQUEST_METHOD", "PATH_INFO",
                                             "SCRIPT_NAME", "HTTP_USER_AGENT"})
                         c.print(std::string(v) + "=" + c.cgi(v));
                     }});
  cursorsim::attach("", db);
}

}  // namespace site

// The demo site's database for pagegate over the simulated database: one in
// memory with the user "demo" and the site's tables and procedures,
// attached behind the cursor interface as the database of logons without a
// connect string. Linked into pagegate's build, it is set up before main
// runs.
#include "cursorsim/cursorsim.h"
#include "demosite/demosite.h"

namespace {

struct DemoSite {
  dbsim::Database db;

  DemoSite() {
    // A long-running database: its statement log would only grow.
    db.set_recording(false);
    demosite_install(db);
    db.add_user("demo", "demo");
    cursorsim::attach("", &db);
  }
};

DemoSite site;

}  // namespace

// The demo site's database content (demosite_procedures.cpp): its tables
// and procedures, installed into a simulated database.
#ifndef MORVEX_TESTBED_DEMOSITE_DEMOSITE_H
#define MORVEX_TESTBED_DEMOSITE_DEMOSITE_H

#include "dbsim/dbsim.h"

// Creates the tables demo_rows (seeded with the rows the listing shows) and
// demo_guestbook where the database has none yet, and registers the
// procedures home, guestbook, rows, fail, files, getfile, lines, wide, hello
// and env. The failure of
// a table's creation or seeding, with SQLite's text.
dbsim::Status demosite_install(dbsim::Database &db);

#endif  // MORVEX_TESTBED_DEMOSITE_DEMOSITE_H

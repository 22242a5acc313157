// The stand-in server's simulated database: dbsim over the server's own
// connection to the stand-in's SQLite file, so that the gateway's blocks and
// the client's plain SQL meet the same tables, and dbsim's shared state
// (procedure registry, logs) is in that file for anyone who reads it. The
// request state and page queue of the server's session are in the
// connection's temporary tables, which the client's own SQL sees too.
//
// The procedures its blocks can call are C++ code linked into the server:
// the gateway's standard packages (dbsim's own) and the demo site's. A
// server started by exec sees no procedure a test registers in its own
// process, so a procedure the stand-in program must offer is linked here.
#ifndef MORVEX_TESTBED_STANDIN_STANDIN_SIM_H
#define MORVEX_TESTBED_STANDIN_STANDIN_SIM_H

#include <memory>

#include "dbsim/dbsim.h"

struct sqlite3;

// The procedure a block that opens a cursor variable is run as: its one
// parameter, going out, takes the number of the server cursor opened.
#define STANDIN_OPEN_CURSOR "standin.open_cursor"

// Makes the simulated database on the connection, its tables created and
// its procedures registered in one transaction when none is open (another
// server making them at the same time waits for it); open_cursor, when
// given, answers STANDIN_OPEN_CURSOR. Null, with the reason in *failed,
// when that fails; the connection is left as it was.
std::unique_ptr<dbsim::Database> standin_sim_open(sqlite3 *db, dbsim::Status *failed,
                                                  dbsim::Handler open_cursor = nullptr);

#endif  // MORVEX_TESTBED_STANDIN_STANDIN_SIM_H

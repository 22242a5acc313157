// cursorsim: the cursor call interface (morvex/cursor.h) over the simulated
// database, linked in place of the client library's cursor interface in the
// gateway's tests. The entry points keep the real interface's signatures,
// cursor data areas, check values and return codes; each logon's host data
// area holds the simulated connection.
//
// Connect strings name simulated databases: a test attaches a database under
// a connect string (the empty string is the database of a logon without
// one); a connect string that names none fails the logon with 12154, one
// marked unreachable with 12203.
#ifndef MORVEX_TESTBED_CURSORSIM_H
#define MORVEX_TESTBED_CURSORSIM_H

#include <string>

#include "dbsim/dbsim.h"
#include "morvex/cursor.h"

namespace cursorsim {

void attach(const std::string &connect, dbsim::Database *db);
void detach(const std::string &connect);
void set_unreachable(const std::string &connect, bool unreachable);
// Detaches every database and clears every mark.
void reset();
// The server of the connection that the logon area holds ends now; false
// when the area holds none.
bool lose_connection(const cda_def *lda);
// The server of that connection ends when it receives the connection's next
// commit, which it does not carry out; false when the area holds none.
bool lose_connection_at_commit(const cda_def *lda);

// Error numbers of the interface itself.
enum : int {
  kNotLoggedOn = 1012,
  kInvalidCursor = 1001,
  kNoStatement = 1003,
  kModeSet = 1019,
  kBadOperation = 1084,
  kInconsistentTypes = 932,
  kNoPiece = 3128,
  kEmptyPiece = 24306,
  kCannotResolve = 12154,
  kCannotReach = 12203,
  kConnectionLost = 3113,
  kInternal = 600,
};

}  // namespace cursorsim

#endif  // MORVEX_TESTBED_CURSORSIM_H

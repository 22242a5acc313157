// The stand-in server's branches of distributed transactions, over the
// transactions of its SQLite connection.
//
// A branch is named by its identifier (format id, global and branch part).
// Begin opens the session's SQLite transaction for it: the statements the
// session runs until the branch ends are its work. End commits it in one
// phase, prepares it or rolls it back; a prepared branch keeps its
// transaction, and with it its work and its locks, until recover commits
// or rolls it back. Status tells a branch's state and, once committed, its
// commit number. The session keeps the branches it ended (the last
// STANDIN_XA_KEPT of them) so that a status or a repeated recover finds
// their outcome; nothing of a prepared branch outlives the server process,
// whose connection rolls it back when it closes.
//
// While a branch holds the session's transaction the session's own commit
// and rollback (codes 14 and 15) are refused, and so, once the branch is
// prepared, is every call that could run a statement in it.
//
// The words of the calls, as this server gives them meaning:
//   end and recover: STANDIN_XA_COMMIT, STANDIN_XA_PREPARE (end only) or
//   STANDIN_XA_ROLLBACK; the reply's word is the branch's new state and its
//   stamp {commit number, 0};
//   begin: the reply's stamp is {commit numbers handed out so far, session};
//   status: the stamp is {state, commit number}, state 0 for a branch the
//   session does not know.
#ifndef MORVEX_TESTBED_STANDIN_STANDIN_XA_H
#define MORVEX_TESTBED_STANDIN_STANDIN_XA_H

#include <stdint.h>

#include <vector>

#include "standin/standin.h"
#include "twotask/distributed/distributed_calls.h"

// What end and recover are asked to do.
enum {
  STANDIN_XA_COMMIT = 0,
  STANDIN_XA_PREPARE = 1,
  STANDIN_XA_ROLLBACK = 2,
};

// The states of a branch.
enum {
  STANDIN_XA_UNKNOWN = 0,
  STANDIN_XA_ACTIVE = 1,
  STANDIN_XA_PREPARED = 2,
  STANDIN_XA_COMMITTED = 3,
  STANDIN_XA_ROLLED_BACK = 4,
};

// The errors of branches.
enum {
  STANDIN_XA_E_NONE = 24756,       // no such branch (or none holds the transaction)
  STANDIN_XA_E_DUPLICATE = 24757,  // an identifier the session knows already
  STANDIN_XA_E_BUSY = 24776,       // the session's transaction is taken
  STANDIN_XA_E_STATE = 24764,      // the branch is not in a state for the call
  STANDIN_XA_E_LOCAL = 2089,       // a commit or rollback of the session inside a branch
};

// Branches the session keeps after they ended.
#define STANDIN_XA_KEPT 64

struct standin_branch {
  k2xid xid;
  int state = STANDIN_XA_UNKNOWN;
  uint32_t commit = 0;  // its commit number, once committed
};

struct standin_branches {
  std::vector<standin_branch> list;  // oldest first
  int holder = -1;                   // the branch that holds the transaction
  uint32_t commits = 0;              // commit numbers handed out
};

// Whether the server answers a call of code 67 with branches: begin, end,
// recover and status on a session with its database.
bool standin_xa_handles(const standin_session *s, const ttcpeer_call *call);
int32_t standin_xa_answer(standin_session *s, ttcpeer_call *call);
// Code 104, the transaction call of the handle interface, on the session's
// own transaction (no transaction identifier): commit and rollback end it
// as codes 14 and 15 do and answer the outcome (committed, or read-only
// when nothing was open; rolled back). A call that names an identifier, or
// asks for another operation, names a branch the session does not have
// (24756); inside a branch the session's commit and rollback are refused
// (2089).
int32_t standin_txn_answer(standin_session *s, ttcpeer_call *call);
// The refusal of a call that a branch holding the session's transaction
// does not allow (0: the call may go on).
int32_t standin_xa_refusal(standin_session *s, ttcpeer_call *call);

#endif  // MORVEX_TESTBED_STANDIN_STANDIN_XA_H

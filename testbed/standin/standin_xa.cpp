// The stand-in server's branches of distributed transactions (standin_xa.h).
#include "standin/standin_xa.h"

#include <sqlite3.h>
#include <stdio.h>
#include <string.h>

#include <memory>
#include <string>

#include "standin/standin_cursors.h"

namespace {

const char *text_of(int number) {
  switch (number) {
    case STANDIN_XA_E_NONE: return "no such transaction branch";
    case STANDIN_XA_E_DUPLICATE: return "duplicate transaction identifier";
    case STANDIN_XA_E_BUSY: return "the session's transaction is taken";
    case STANDIN_XA_E_STATE: return "the transaction branch is not in a state for this call";
    case STANDIN_XA_E_LOCAL: return "a branch's work is committed or rolled back through its branch";
    default: return "distributed transaction call does not fit its operation";
  }
}

// The message is kept in the session because the call receives only a pointer to it; that pointer
// holds until s->text changes again. Number 2089 gives the prefix "ZEL-02089: ". A detail replaces
// the standard text but not the number.
int32_t fail(standin_session *s, ttcpeer_call *call, int number, const std::string &detail = "") {
  char head[16];
  snprintf(head, sizeof head, "ZEL-%05d: ", number);
  s->text = head + (detail.empty() ? std::string(text_of(number)) : detail);
  call->text = s->text.c_str();
  call->textlen = static_cast<uint32_t>(s->text.size());
  return number;
}

// Both part lengths are compared separately, so "ab" with "c" differs from "a" with "bc" although
// the joined bytes match. The bound on n keeps memcmp inside the identifier's array whatever
// lengths the client sent.
bool same(const k2xid &a, const k2xid &b) {
  if (a.k2xidfmt != b.k2xidfmt || a.k2xidgln != b.k2xidgln || a.k2xidbln != b.k2xidbln) return false;
  const size_t n = static_cast<size_t>(a.k2xidgln) + static_cast<size_t>(a.k2xidbln);
  return n <= sizeof a.k2xiddat && memcmp(a.k2xiddat, b.k2xiddat, n) == 0;
}

// Creates the session's branch list on first use, so code that only inspects it, as
// standin_xa_refusal does, has to test s->branches for null first.
standin_branches &branches_of(standin_session *s) {
  if (!s->branches) s->branches = std::make_shared<standin_branches>();
  return *s->branches;
}

// The result points into the vector, so it must not be used after a branch is added or trimmed.
standin_branch *find(standin_branches &b, const k2xid &xid) {
  for (standin_branch &x : b.list)
    if (same(x.xid, xid)) return &x;
  return nullptr;
}

// Drops the oldest ended branches beyond what the session keeps; the
// branch that holds the transaction is never dropped.
void trim(standin_branches &b) {
  while (b.list.size() > STANDIN_XA_KEPT) {
    size_t k = 0;
    while (k < b.list.size() && static_cast<int>(k) == b.holder) ++k;
    // Nothing but the holder is left to drop, so stop rather than erase past the end.
    if (k == b.list.size()) return;
    b.list.erase(b.list.begin() + static_cast<long>(k));
    // holder is an index, so erasing an entry before it moves it down by one: with 65 branches and
    // holder 64, dropping entry 0 leaves holder 63.
    if (b.holder > static_cast<int>(k)) --b.holder;
  }
}

// Reads the connection's latest error message, so it has to run before any further SQLite call on
// that connection.
int32_t sqlite_failure(standin_session *s, ttcpeer_call *call) {
  return fail(s, call, STANDIN_E_SQL, sqlite3_errmsg(s->data->db));
}

// Ends the branch that holds the transaction by a commit or a rollback of
// it: its new state, or the error.
int32_t finish(standin_session *s, ttcpeer_call *call, standin_branch *br, int what) {
  standin_branches &b = branches_of(s);
  sqlite3 *db = s->data->db;
  // Autocommit being on means that no transaction is open any more, so COMMIT or ROLLBACK would
  // itself fail. The branch is recorded as committed even if a rollback was asked for, and the
  // caller gets an error; a later status or recover finds the real outcome.
  if (sqlite3_get_autocommit(db)) {
    // Data definition inside the branch committed its work already.
    br->state = STANDIN_XA_COMMITTED;
    br->commit = ++b.commits;
    b.holder = -1;
    return fail(s, call, STANDIN_XA_E_STATE, "the branch's work was committed by data definition");
  }
  const char *sql = what == STANDIN_XA_COMMIT ? "COMMIT" : "ROLLBACK";
  // On failure the state, commit number and holder stay as they were, so the branch still owns the
  // transaction.
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) return sqlite_failure(s, call);
  if (what == STANDIN_XA_COMMIT) {
    br->state = STANDIN_XA_COMMITTED;
    // Incrementing first makes the first commit number 1, which leaves 0 for branches that have
    // not committed.
    br->commit = ++b.commits;
  } else {
    br->state = STANDIN_XA_ROLLED_BACK;
  }
  b.holder = -1;
  return 0;
}

// The reply of end and recover: the branch's state, its commit number.
int32_t reply_outcome(standin_session *s, ttcpeer_call *call, k2rpc *r, const standin_branch &br,
                      int32_t (*reply)(k2rpc *, int32_t, const k2scn *)) {
  const k2scn stamp{br.commit, 0};
  const int32_t e = reply(r, br.state, &stamp);
  return e == 0 ? 0 : fail(s, call, e);
}

int32_t answer_begin(standin_session *s, ttcpeer_call *call, k2rpc *r) {
  k2req q;
  int32_t e = k2ubgi(r, &q);
  if (e != 0) return fail(s, call, e);
  standin_branches &b = branches_of(s);
  // Ended branches still in the list count as well, so an identifier can be used again only after
  // trim has dropped it.
  if (find(b, q.k2reqxid) != nullptr) return fail(s, call, STANDIN_XA_E_DUPLICATE);
  // The transaction must be free: neither a branch nor the session's own
  // work may hold it.
  if (b.holder >= 0 || !sqlite3_get_autocommit(s->data->db)) return fail(s, call, STANDIN_XA_E_BUSY);
  // Runs before the branch is listed, so a failed BEGIN leaves no trace of it.
  if (sqlite3_exec(s->data->db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) return sqlite_failure(s, call);
  standin_branch br;
  br.xid = q.k2reqxid;
  br.state = STANDIN_XA_ACTIVE;
  b.list.push_back(br);
  // Must be set before trim, which spares only the branch that holder names.
  b.holder = static_cast<int>(b.list.size()) - 1;
  trim(b);
  const k2scn stamp{b.commits, s->session_id};
  return (e = k2mbgo(r, &stamp)) == 0 ? 0 : fail(s, call, e);
}

int32_t answer_end(standin_session *s, ttcpeer_call *call, k2rpc *r) {
  k2req q;
  int32_t e = k2ueni(r, &q);
  if (e != 0) return fail(s, call, e);
  standin_branches &b = branches_of(s);
  if (b.holder < 0) return fail(s, call, STANDIN_XA_E_NONE);
  // End acts on the branch holding the transaction, not on one looked up by identifier. The
  // pointer stays valid because nothing on this path adds or removes branches.
  standin_branch *br = &b.list[static_cast<size_t>(b.holder)];
  // A prepared branch is resolved by recover, not by another end.
  if (br->state != STANDIN_XA_ACTIVE) return fail(s, call, STANDIN_XA_E_STATE);
  const int what = q.k2reqwrd[0];
  if (what == STANDIN_XA_PREPARE) {
    // With no transaction left to prepare, finish takes its data definition path: it marks the
    // branch committed and returns the error.
    if (sqlite3_get_autocommit(s->data->db)) return finish(s, call, br, STANDIN_XA_COMMIT);
    // Preparing runs no SQL. The transaction stays open and holder stays set, which keeps new
    // branches out until recover settles this one.
    br->state = STANDIN_XA_PREPARED;
  } else if (what == STANDIN_XA_COMMIT || what == STANDIN_XA_ROLLBACK) {
    if ((e = finish(s, call, br, what)) != 0) return e;
  } else {
    return fail(s, call, K2_E_FIT);
  }
  return reply_outcome(s, call, r, *br, k2meno);
}

int32_t answer_recover(standin_session *s, ttcpeer_call *call, k2rpc *r) {
  k2req q;
  int32_t e = k2urei(r, &q);
  if (e != 0) return fail(s, call, e);
  standin_branches &b = branches_of(s);
  standin_branch *br = find(b, q.k2reqxid);
  if (br == nullptr) return fail(s, call, STANDIN_XA_E_NONE);
  const int what = q.k2reqwrd[0];
  if (what != STANDIN_XA_COMMIT && what != STANDIN_XA_ROLLBACK) return fail(s, call, K2_E_FIT);
  if (br->state == STANDIN_XA_ACTIVE) return fail(s, call, STANDIN_XA_E_STATE);
  if (br->state == STANDIN_XA_PREPARED) {
    // A prepared branch is still the holder, because only finish clears holder and it changes the
    // state at the same time. The open transaction is therefore this branch's own.
    if ((e = finish(s, call, br, what)) != 0) return e;
  } else if ((br->state == STANDIN_XA_COMMITTED) != (what == STANDIN_XA_COMMIT)) {
    // The outcome is settled: asking for the other one is refused.
    return fail(s, call, STANDIN_XA_E_STATE);
  }
  // Repeating a recover with the settled outcome runs no SQL and gives the same answer: a second
  // commit request returns the same commit number.
  return reply_outcome(s, call, r, *br, k2mreo);
}

int32_t answer_status(standin_session *s, ttcpeer_call *call, k2rpc *r) {
  k2req q;
  int32_t e = k2ugsi(r, &q);
  if (e != 0) return fail(s, call, e);
  const standin_branch *br = find(branches_of(s), q.k2reqxid);
  // An unknown identifier is not an error here; it is answered with the stamp {0, 0}.
  const k2scn stamp{br != nullptr ? static_cast<uint32_t>(br->state) : 0u, br != nullptr ? br->commit : 0u};
  return (e = k2mgso(r, &stamp)) == 0 ? 0 : fail(s, call, e);
}

}  // namespace

bool standin_xa_handles(const standin_session *s, const ttcpeer_call *call) {
  // The function code is tested before the record is cast, since the record's type depends on it.
  if (s->data == nullptr || call->fcn != K2_FC_TRANSACTION) return false;
  const k2rpc *r = static_cast<const k2rpc *>(call->record);
  return r->k2rpctyp == K2_OP_BEGIN || r->k2rpctyp == K2_OP_END || r->k2rpctyp == K2_OP_RECOVER ||
         r->k2rpctyp == K2_OP_STATUS;
}

int32_t standin_xa_answer(standin_session *s, ttcpeer_call *call) {
  k2rpc *r = static_cast<k2rpc *>(call->record);
  switch (r->k2rpctyp) {
    case K2_OP_BEGIN: return answer_begin(s, call, r);
    case K2_OP_END: return answer_end(s, call, r);
    case K2_OP_RECOVER: return answer_recover(s, call, r);
    // Status is the one operation left of the four that standin_xa_handles admits.
    default: return answer_status(s, call, r);
  }
}

int32_t standin_xa_refusal(standin_session *s, ttcpeer_call *call) {
  if (!s->branches || s->branches->holder < 0) return 0;
  const standin_branch &br = s->branches->list[static_cast<size_t>(s->branches->holder)];
  switch (call->fcn) {
    case 12:
    case 14:
    case 15:
      // Autocommit switched on would commit the branch's work too.
      return fail(s, call, STANDIN_XA_E_LOCAL);
    case 4: case 39: case 70: case 71: case 78:
      // A prepared branch takes no more work.
      return br.state == STANDIN_XA_PREPARED ? fail(s, call, STANDIN_XA_E_STATE) : 0;
    default:
      return 0;
  }
}

int32_t standin_txn_answer(standin_session *s, ttcpeer_call *call) {
  // The operations and the outcomes the call answers with.
  enum { OP_COMMIT = 1, OP_ROLLBACK = 2 };
  // These outcomes are numbered differently from the branch states: committed is 2 here but
  // STANDIN_XA_COMMITTED is 3, so the two sets must not be mixed.
  enum { COMMITTED = 2, ROLLED_BACK = 3, READ_ONLY = 4 };
  // Instance word of a one-phase commit.
  constexpr uint32_t ONE_PHASE = 4;
  txndef *r = static_cast<txndef *>(call->record);
  standin_data *d = s->data;
  const bool local = r->txnxid == nullptr || r->txnlen == 0;
  // A commit is accepted only with the one-phase instance word, while a rollback is accepted
  // whatever that word holds.
  if (!local || (r->txnopc != OP_COMMIT && r->txnopc != OP_ROLLBACK) ||
      (r->txnopc == OP_COMMIT && r->txnins != ONE_PHASE))
    return fail(s, call, STANDIN_XA_E_NONE);
  if (s->branches && s->branches->holder >= 0) return fail(s, call, STANDIN_XA_E_LOCAL);
  // A commit counts as read-only until an open SQLite transaction is found and committed below; a
  // rollback reports rolled back either way.
  uint32_t outcome = r->txnopc == OP_COMMIT ? READ_ONLY : ROLLED_BACK;
  if (d != nullptr) {
    if (d->sim_session) {
      if (r->txnopc == OP_COMMIT) d->sim_session->commit();
      else d->sim_session->rollback();
    }
    // SQLite reports an error for COMMIT or ROLLBACK outside a transaction, so both are skipped
    // when none is open.
    if (!sqlite3_get_autocommit(d->db)) {
      if (sqlite3_exec(d->db, r->txnopc == OP_COMMIT ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr) != SQLITE_OK)
        return standin_fail_sqlite(s, call);
      if (r->txnopc == OP_COMMIT) outcome = COMMITTED;
    }
  }
  // Reached only on success, so a refused or failed call leaves the client's outcome word
  // untouched.
  if (r->txnous != nullptr) *r->txnous = outcome;
  return 0;
}

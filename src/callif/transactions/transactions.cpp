// Global transactions: each call checks its handles, locks the service
// context with its session, transaction and server, checks that the
// service context is ready, takes the connection out of non-blocking mode
// for the call, and makes its round trip. Outcomes the server returns are
// mapped to results here; an undecided one is polled once a second.
#include "callif/transactions/transactions.h"

#include <string.h>
#include <time.h>

#include <atomic>

#include "callif/errors/error_handles.h"
#include "callif/handles/handles.h"
#include "callif/heaps/heaps.h"
#include "callif/server/server.h"
#include "callif/sessions/sessions.h"
#include "objects/environment/kernel_vector.h"
#include "twotask/host/distributed_upi.h"
#include "twotask/host/upi.h"

namespace {

// Starts, detaches, commits, rolls back, prepares and forgets the transaction held by a service
// context, and sends the site list of a distributed one. Each of these calls goes in through
// enter, which fills a txctx, and after a 0 from it must go out through leave, which undoes it. In
// between, a zeroed request record is filled from the transaction handle and sent with kpurcs. The
// context that a start or detach returns is kept on the handle and identifies the transaction in
// later requests. Commit and rollback turn to kputxrec when their round trip ends in
// KPUTX_E_NOTPOLLED.
std::atomic<uint32_t> poll_wait_ms{1000};

kpdGH *gh(void *h) { return static_cast<kpdGH *>(h); }

// Outcomes of txnous.
enum : uint32_t {
  OUT_NONE = 0,
  OUT_PREPARED = 1,
  OUT_COMMITTED = 2,
  OUT_ROLLEDBACK = 3,
  // A plain commit takes this as success, while prepare reports it as information with result 1.
  OUT_READONLY = 4,
  // Only the two-phase form of commit expects this outcome; a plain commit that receives it fails
  // as unexpected.
  OUT_TWOPHASE = 5,
};

// What the prologue found and what the epilogue gives back.
struct txctx {
  kpdSvc *svc;
  kpdErr *err;
  kpdTxn *txn;     // null when the service context has none
  hstdef *hst;
  bool nonblocking;  // the connection was in non-blocking mode
};

// TXN_OPTIONAL lets commit and rollback run on a service context that has no transaction handle; a
// handle that is present is validated in both cases.
enum need { TXN_NEEDED, TXN_OPTIONAL };

// Checks the handles (-2), locks, runs the readiness check (-1 with its
// error recorded) and switches non-blocking mode off. 0 when the call may
// go on; the locks are held then and only then.
int32_t enter(kpdSvc *svc, kpdErr *err, need n, txctx *c) {
  if (!kpuhvld(svc, KPU_HTYPE_SVCCTX) || !kpuhvld(err, KPU_HTYPE_ERROR)) return KPU_INVALID_HANDLE;
  kpdTxn *txn = svc->Txtion_kpdSvc;
  if (txn != nullptr || n == TXN_NEEDED) {
    if (!kpuhvld(txn, KPU_HTYPE_TRANS)) return KPU_INVALID_HANDLE;
  }
  kpusvclck(svc);
  // The check runs under the lock, so its failure has to unlock here: the caller returns at once
  // on a non-zero result and does not call leave.
  if (kpuValidateSvc(svc, err) != 0) {
    kpusvculk(svc);
    return KPU_ERROR;
  }
  c->svc = svc;
  c->err = err;
  c->txn = txn;
  c->hst = &svc->Server_kpdSvc->Hst_kpdSrv;
  // The mode is remembered before it is switched off, because leave restores it from this field
  // and rollback uses it to decide whether to break the connection first.
  c->nonblocking = (c->hst->hstflg & UPI_HST_NONBLOCKING) != 0;
  if (c->nonblocking) upinblc(c->hst);
  return 0;
}

// Passes the result through unchanged, so that callers can write it as their return statement. The
// mode is restored before the unlock, while the connection is still held.
int32_t leave(txctx *c, int32_t result) {
  // Quietly: a failure to switch back must not replace the call's error.
  if (c->nonblocking) upinbls0(c->hst, 1);
  kpusvculk(c->svc);
  return result;
}

// Compares the whole flag word rather than one bit, so any further flag set on a transaction
// handle would make it count as not started.
bool started(const kpdTxn *t) { return t != nullptr && gh(const_cast<kpdTxn *>(t))->Flags_kpdGH == KPUTX_STARTED; }

// Marks the session as being inside a global transaction or clears the mark; a service context
// without a user session is left alone.
void set_session_flag(kpdSvc *svc, bool on) {
  kpdUsr *usr = svc->User_kpdSvc;
  if (usr == nullptr) return;
  if (on) {
    gh(usr)->Flags_kpdGH |= KPU_USR_GLOBALTXN;
  } else {
    gh(usr)->Flags_kpdGH &= ~KPU_USR_GLOBALTXN;
  }
}

// The id fields of a txndef from the transaction's xid_t, when it has one.
void txn_id(txndef *r, kpdTxn *t) {
  if (t == nullptr) return;
  // The record borrows the context and the id bytes instead of copying them, so the handle's
  // memory must stay in place until the round trip is over.
  r->txnctx = t->Context_kpdTxn;
  r->txnctl = static_cast<int32_t>(t->Length_kpdTxn);
  if (t->XID_kpdTxn != nullptr) {
    xid_t *x = t->XID_kpdTxn;
    r->txnfmt = static_cast<uint32_t>(x->formatID);
    r->txngln = static_cast<uint32_t>(x->gtrid_length);
    r->txnbln = static_cast<uint32_t>(x->bqual_length);
    r->txnxid = reinterpret_cast<ttcbyte *>(x->data);
    // The length covers the whole data area, not just the bytes in use; the two part lengths above
    // tell how much of it counts.
    r->txnlen = KPU_XID_DATA;
  }
}

// Tells whether an outcome request could name the transaction at all; without a context or an id,
// commit and rollback keep their error instead of polling.
bool has_context_or_id(const kpdTxn *t) {
  return t != nullptr && (t->Context_kpdTxn != nullptr || t->XID_kpdTxn != nullptr);
}

// The transaction's heap receives the context a start or detach returns.
void *txn_alloc(void *ctx, size_t size, const char *comment) {
  return kpuhhalo(static_cast<kpdGH *>(ctx), size, comment);
}
void txn_free(void *ctx, void *mem, const char *comment) { kpuhhfre(static_cast<kpdGH *>(ctx), mem, comment); }

// The connection's own allocator, kept while the transaction's heap stands in for it. A zeroed
// record has swapped false, which makes restore_memory do nothing.
struct saved_memory {
  hstmalcf alloc;
  hstmfref release;
  void *ctx;
  bool swapped;
};

void swap_memory(hstdef *hst, kpdTxn *txn, saved_memory *s) {
  s->alloc = hst->hstmalc;
  s->release = hst->hstmfre;
  s->ctx = hst->hstmctx;
  s->swapped = true;
  hst->hstmalc = txn_alloc;
  hst->hstmfre = txn_free;
  // The context must change together with the two functions, because txn_alloc and txn_free cast
  // it to the handle whose heap they use.
  hst->hstmctx = gh(txn);
}

void restore_memory(hstdef *hst, const saved_memory *s) {
  if (!s->swapped) return;
  hst->hstmalc = s->alloc;
  hst->hstmfre = s->release;
  hst->hstmctx = s->ctx;
}

bool call_in_progress(hstdef *hst) {
  // The extension is read only after the flag and the pointer have been tested. Start and detach
  // ask this before swapping the allocator, so that a call under way keeps the one it began with.
  return (hst->hstflg & HST_HANDLE) != 0 && hst->hsteun.hstext != nullptr &&
         hst->hsteun.hstext->hx1nblk.hstnbfc != 0;
}

// The start and detach round trip: the returned context replaces the
// transaction's (the previous one goes back to its heap).
int32_t xid_call(txctx *c, xiddef *r, bool swap) {
  kpdTxn *txn = c->txn;
  uint8_t *fresh = nullptr;
  uint16_t freshl = 0;
  r->xidapp = &txn->Appval_kpdTxn;
  r->xidtxn = nullptr;
  // The returned length is written to a local, so a failed call leaves the length on the handle as
  // it was.
  r->xidtxl = &freshl;
  saved_memory mem{};
  if (swap) swap_memory(c->hst, txn, &mem);
  const int32_t e = kpurcs(c->svc, KPUTX_FC_XID, r);
  // Restored before the error test, so that a failed round trip does not leave the connection
  // allocating from the transaction's heap.
  restore_memory(c->hst, &mem);
  fresh = r->xidtxn;
  if (e != 0) return e;
  // The server may hand back the same block or none; freeing the old context without this
  // comparison could release the one still in use.
  if (fresh != nullptr && fresh != txn->Context_kpdTxn) {
    if (swap && txn->Context_kpdTxn != nullptr) kpuhhfre(gh(txn), txn->Context_kpdTxn, "free transaction context");
    txn->Context_kpdTxn = fresh;
  }
  txn->Length_kpdTxn = freshl;
  return 0;
}

// The after-call function of the service context, when set: its answer
// becomes the result of the commit or rollback.
int32_t after_call(kpdSvc *svc, hstdef *hst) {
  return svc->aftupi_kpdSvc != nullptr ? svc->aftupi_kpdSvc(hst, nullptr, 0, 1, 0) : 0;
}

void sleep_ms(uint32_t ms) {
  // Splits the wait into seconds and nanoseconds: 1500 ms becomes 1 s and 500000000 ns. nanosleep
  // writes the remaining time back into ts, so a wait interrupted by a signal goes on for the rest
  // only.
  timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) != 0) {
  }
}

}  // namespace

extern "C" void kputxwait(uint32_t ms) { poll_wait_ms.store(ms); }

// Looks the outcome up in a small table. The flag is written only on a match and is otherwise left
// untouched, so the caller must set it to 0 beforehand.
extern "C" int32_t kpuho2oc(uint32_t outcome, int32_t *heuristic) {
  struct row {
    uint32_t outcome;
    int32_t error;
  };
  static const row table[] = {
      {4, KPUTX_E_HEURCOM},
      {5, KPUTX_E_HEURMIX},
      {6, KPUTX_E_HEURRB},
  };
  for (const row &r : table) {
    if (r.outcome == outcome) {
      *heuristic = 1;
      return r.error;
    }
  }
  return KPUTX_E_UNEXPECTED;
}

extern "C" int32_t kpuflobj(kpdSvc *svc, kpdErr *err, uint32_t which) {
  kpdEnv *env = gh(svc)->Env_kpdGH;
  const kooosc *v = nullptr;
  vtuenv *oenv = kpuobjenv(env, &v);
  // Without an object environment there is nothing to do, and the commit or rollback simply goes
  // on.
  if (oenv == nullptr) return 0;
  // Any value other than 1 selects the rollback operation.
  auto op = which == 1 ? v->kokocmt : v->kokorlb;
  char msg[256];
  uint32_t len = sizeof msg;
  const int32_t r = op(oenv, svc, err, msg, &len);
  if (r == 0) return 0;
  kpuseb(err, r, "", 0);
  return KPU_ERROR;
}

extern "C" int32_t kputxrec(kpdSvc *svc, txndef *txn, uint32_t kind, uint32_t retries) {
  hstdef *hst = &svc->Server_kpdSvc->Hst_kpdSrv;
  txn->txnopc = KPUTX_OUTCOME;
  // The instruction sent depends on the kind: 3 for commit, 2 for forget and 0 for rollback.
  txn->txnins = kind == KPUTX_REC_COMMIT ? 3u : kind == KPUTX_REC_FORGET ? 2u : 0u;
  uint32_t outcome = 0;
  txn->txnous = &outcome;
  int32_t e = kpurcs(svc, KPUTX_FC_TXN, txn);
  // The first request goes out without a wait and each retry sleeps first: with retries 2 there
  // are at most three requests and, at the default wait, two seconds of sleep. An error ends the
  // polling at once.
  for (uint32_t i = 0; e == 0 && outcome == KPUTX_UNDECIDED && i < retries; ++i) {
    sleep_ms(poll_wait_ms.load());
    e = kpurcs(svc, KPUTX_FC_TXN, txn);
  }
  // The pointer refers to a local variable, and the record belongs to the caller, so it is cleared
  // before any return.
  txn->txnous = nullptr;
  if (e != 0) return e;
  if (outcome == KPUTX_UNDECIDED) return KPUTX_E_UNDECIDED;

  int32_t result = 0;
  // The end code handed to upi2en is 8 unless a case below changes it to 7.
  int32_t end = 8;
  int32_t heuristic = 0;
  switch (outcome) {
    case OUT_NONE:
      if (kind == KPUTX_REC_COMMIT) {
        result = KPUTX_E_NOTPOLLED;
        end = 7;
      } else if (kind == KPUTX_REC_ROLLBACK) {
        // A rollback that finds no outcome has nothing left to undo, so it counts as success.
        end = 7;
      } else {
        result = KPUTX_E_UNEXPECTED;
      }
      break;
    case OUT_COMMITTED:
      result = kind == KPUTX_REC_FORGET ? KPUTX_E_FORGET : kpuho2oc(outcome, &heuristic);
      break;
    case OUT_ROLLEDBACK:
      if (kind == KPUTX_REC_COMMIT) {
        end = 7;
      } else {
        result = KPUTX_E_UNEXPECTED;
      }
      break;
    default:
      result = kpuho2oc(outcome, &heuristic);
      // Forgetting a heuristically decided transaction is what forget is for.
      if (kind == KPUTX_REC_FORGET && heuristic != 0) {
        result = 0;
        end = 7;
      }
      break;
  }
  hst->hstv8Svc = svc;
  const uint8_t byte = static_cast<uint8_t>(outcome);
  // The ending is sent even when an error has been chosen, and that error then takes precedence
  // over whatever the ending returns.
  const int32_t ended = upi2en(hst, end, nullptr, &byte, nullptr, 0, nullptr, nullptr);
  return result != 0 ? result : ended;
}

extern "C" int32_t kputxst(kpdSvc *svc, kpdErr *err, uint32_t timeout, uint32_t flags) {
  txctx c;
  const int32_t in = enter(svc, err, TXN_NEEDED, &c);
  if (in != 0) return in;
  kpdTxn *txn = c.txn;
  // Decided before the request, since a successful start changes the flag word that started looks
  // at.
  const bool swap = !call_in_progress(c.hst) && !started(txn);

  // The flags hold three fields, each allowing 0 or a single listed value. Only the first bad
  // field is reported, and bits outside the three are passed on unchecked.
  uint32_t kind = flags & 0xffu;
  const uint32_t tight = flags & 0xff00u;
  const uint32_t mode = flags & 0xf0000u;
  int32_t bad = 0;
  if (kind != 0 && kind != 1 && kind != 2 && kind != 4) {
    bad = KPUTX_E_KIND;
  } else if (tight != 0 && tight != 0x100u && tight != 0x200u && tight != 0x400u) {
    bad = KPUTX_E_FLAGS;
  } else if (mode != 0 && mode != 0x10000u && mode != 0x20000u) {
    bad = KPUTX_E_MODE;
  }
  if (bad != 0) {
    kpusebh(err, bad, c.hst);
    return leave(&c, KPU_ERROR);
  }
  // Kind 0 means the default, 1. Flags 0x10200, for instance, pass the checks and travel as
  // 0x10201.
  if (kind == 0) kind = 1;

  xiddef r{};
  r.xidopc = KPUTX_XID_START;
  // Without an id the fields stay zero from the initialiser.
  if (txn->XID_kpdTxn != nullptr) {
    xid_t *x = txn->XID_kpdTxn;
    r.xidfmt = static_cast<uint32_t>(x->formatID);
    r.xidgln = static_cast<uint32_t>(x->gtrid_length);
    r.xidbln = static_cast<uint32_t>(x->bqual_length);
    r.xidxid = reinterpret_cast<ttcbyte *>(x->data);
    r.xidlen = KPU_XID_DATA;
  }
  r.xidflg = (flags & ~0xffu) | kind;
  r.xidtim = static_cast<int32_t>(timeout);
  const int32_t e = xid_call(&c, &r, swap);
  if (e != 0) {
    kpusebh(err, e, c.hst);
    return leave(&c, KPU_ERROR);
  }
  // Assigned, not or-ed in, because started expects the word to equal this value exactly.
  gh(txn)->Flags_kpdGH = KPUTX_STARTED;
  set_session_flag(svc, true);
  return leave(&c, KPU_SUCCESS);
}

extern "C" int32_t kputxdt(kpdSvc *svc, kpdErr *err, uint32_t flags) {
  txctx c;
  const int32_t in = enter(svc, err, TXN_NEEDED, &c);
  if (in != 0) return in;
  kpdTxn *txn = c.txn;
  // The request names the transaction by its context, so a handle that was never started or has no
  // context is turned away before anything is sent.
  if (!started(txn) || txn->Context_kpdTxn == nullptr) return leave(&c, KPU_INVALID_HANDLE);
  xiddef r{};
  r.xidopc = KPUTX_XID_DETACH;
  r.xidctx = txn->Context_kpdTxn;
  r.xidctl = static_cast<int32_t>(txn->Length_kpdTxn);
  r.xidflg = flags;
  r.xidtim = 0;
  const int32_t e = xid_call(&c, &r, !call_in_progress(c.hst));
  if (e != 0) {
    kpusebh(err, e, c.hst);
    return leave(&c, KPU_ERROR);
  }
  set_session_flag(svc, false);
  return leave(&c, KPU_SUCCESS);
}

extern "C" int32_t kputxcmt(kpdSvc *svc, kpdErr *err, uint32_t flags) {
  txctx c;
  const int32_t in = enter(svc, err, TXN_OPTIONAL, &c);
  if (in != 0) return in;
  // The object layer has to finish before the commit is sent; if it fails, nothing is committed,
  // and its error is already in the handle.
  if (kpuflobj(svc, err, 1) != 0) return leave(&c, KPU_ERROR);
  kpdTxn *txn = c.txn;
  txndef r{};
  r.txnopc = KPUTX_COMMIT;
  txn_id(&r, txn);
  if (txn != nullptr) r.txntim = static_cast<int32_t>(txn->Timeout_kpdTxn);
  const bool twophase = (flags & KPUTX_TWOPHASE) != 0;
  // The two-phase form sends 2 and expects outcome 5; the plain form sends 4 and accepts outcome 2
  // or 4.
  r.txnins = twophase ? 2u : 4u;
  const uint32_t expected = twophase ? OUT_TWOPHASE : OUT_COMMITTED;

  int32_t e = 0;
  // Under protocol 4 the request record built above is not sent; the cursor layer finds the
  // service context through hstv8Svc, which must be set first.
  if (c.hst->hstpro == 4) {
    c.hst->hstv8Svc = svc;
    e = upicom(c.hst);
  } else {
    uint32_t outcome = 0;
    r.txnous = &outcome;
    e = kpurcs(svc, KPUTX_FC_TXN, &r);
    r.txnous = nullptr;
    if (e == 0 && outcome != expected && !(r.txnins == 4 && outcome == OUT_READONLY)) {
      e = outcome == OUT_ROLLEDBACK ? KPUTX_E_OUTCOME3 : KPUTX_E_UNEXPECTED;
    }
    // This error can only come from the round trip itself, since the outcome check above assigns
    // other numbers. The same record is reused for up to three outcome requests.
    if (e == KPUTX_E_NOTPOLLED && has_context_or_id(txn)) e = kputxrec(svc, &r, KPUTX_REC_COMMIT, 2);
  }
  if (e == 0) {
    set_session_flag(svc, false);
    // The cursor layer's commit has told the service context already.
    if (c.hst->hstpro != 4) e = after_call(svc, c.hst);
    if (e == 0) return leave(&c, KPU_SUCCESS);
  }
  // After a failover the transaction is no longer active in the session, so the mark is cleared
  // although the commit is reported as failed.
  if (e == KPUTX_E_FAILOVER) {
    e = KPUTX_E_COMMITFO;
    set_session_flag(svc, false);
  }
  kpusebf(err, e, 0);
  return leave(&c, KPU_ERROR);
}

extern "C" int32_t kputxabt(kpdSvc *svc, kpdErr *err) {
  txctx c;
  const int32_t in = enter(svc, err, TXN_OPTIONAL, &c);
  if (in != 0) return in;
  // enter has already switched the mode off, so the remembered value is tested. A connection that
  // was non-blocking may have a call outstanding, which is broken off and reset before the
  // rollback uses the connection.
  if (c.nonblocking) {
    upibrk(c.hst);
    upirst(c.hst);
  }
  if (kpuflobj(svc, err, 2) != 0) return leave(&c, KPU_ERROR);
  kpdTxn *txn = c.txn;
  txndef r{};
  r.txnopc = KPUTX_ROLLBACK;
  r.txnins = 3;
  txn_id(&r, txn);

  int32_t e = 0;
  if (c.hst->hstpro == 4) {
    c.hst->hstv8Svc = svc;
    e = upirol(c.hst);
  } else {
    uint32_t outcome = 0;
    r.txnous = &outcome;
    e = kpurcs(svc, KPUTX_FC_TXN, &r);
    r.txnous = nullptr;
    // A failover during rollback is not treated as a failure: the mark is cleared and the call
    // returns 1 with its own error number recorded.
    if (e == KPUTX_E_FAILOVER) {
      set_session_flag(svc, false);
      kpusebh(err, KPUTX_E_ROLLBACKFO, c.hst);
      return leave(&c, KPU_SUCCESS_WITH_INFO);
    }
    if (e == 0 && outcome != OUT_ROLLEDBACK) e = KPUTX_E_UNEXPECTED;
    // Rollback allows 10 retries where commit allows 2, so at the default wait it may hold the
    // locks for about ten seconds.
    if (e == KPUTX_E_NOTPOLLED && has_context_or_id(txn)) e = kputxrec(svc, &r, KPUTX_REC_ROLLBACK, 10);
  }
  if (e == 0) {
    set_session_flag(svc, false);
    if (c.hst->hstpro != 4) e = after_call(svc, c.hst);
    if (e == 0) return leave(&c, KPU_SUCCESS);
  }
  kpusebf(err, e, 0);
  return leave(&c, KPU_ERROR);
}

// Sends the prepare request and turns the outcome into a result. The session's mark stays set
// whatever the answer, since clearing it is left to commit, rollback or detach.
extern "C" int32_t kputxpre(kpdSvc *svc, kpdErr *err) {
  txctx c;
  const int32_t in = enter(svc, err, TXN_NEEDED, &c);
  if (in != 0) return in;
  if (kpuflobj(svc, err, 1) != 0) return leave(&c, KPU_ERROR);
  kpdTxn *txn = c.txn;
  txndef r{};
  r.txnopc = KPUTX_PREPARE;
  txn_id(&r, txn);
  r.txntim = static_cast<int32_t>(txn->Timeout_kpdTxn);
  r.txnins = 0;
  uint32_t outcome = 0;
  r.txnous = &outcome;
  int32_t e = kpurcs(svc, KPUTX_FC_TXN, &r);
  if (e != 0) {
    kpusebh(err, e, c.hst);
    return leave(&c, KPU_ERROR);
  }
  switch (outcome) {
    case OUT_PREPARED:
      return leave(&c, KPU_SUCCESS);
    case OUT_READONLY:
      kpusebf(err, KPUTX_E_READONLY, 0);
      return leave(&c, KPU_SUCCESS_WITH_INFO);
    case OUT_ROLLEDBACK:
      e = KPUTX_E_OUTCOME3;
      break;
    default:
      e = KPUTX_E_PREPARE;
      break;
  }
  kpusebf(err, e, 0);
  return leave(&c, KPU_ERROR);
}

extern "C" int32_t kputxfgt(kpdSvc *svc, kpdErr *err) {
  txctx c;
  const int32_t in = enter(svc, err, TXN_NEEDED, &c);
  if (in != 0) return in;
  txndef r{};
  txn_id(&r, c.txn);
  // Forget sends no request of its own: the outcome polling, here with one retry, finds the state
  // and ends the transaction.
  const int32_t e = kputxrec(svc, &r, KPUTX_REC_FORGET, 1);
  if (e != 0) {
    kpusebf(err, e, 0);
    return leave(&c, KPU_ERROR);
  }
  return leave(&c, KPU_SUCCESS);
}

namespace {

// The blocks of a site list, all from the server's heap.
struct sites {
  uint32_t *xids;
  uint32_t *namel;
  uint32_t *openl;
  uint32_t *closel;
  char *names;
  char *opens;
  char *closes;
};

void free_sites(kpdGH *srv, sites *s) {
  kpuhhfre(srv, s->xids, "free otcdef xids");
  kpuhhfre(srv, s->namel, "free otcdef name lengths");
  kpuhhfre(srv, s->names, "free otcdef dbnames");
  kpuhhfre(srv, s->opens, "free otcdef open strs");
  kpuhhfre(srv, s->openl, "free otcdef open str lengths");
  kpuhhfre(srv, s->closes, "free otcdef close strs");
  kpuhhfre(srv, s->closel, "free otcdef close str lengths");
}

// Concatenates the strings of strs (null: none, each length 0) into one
// block; the lengths go to lens. Null (and *total 0) when all are empty.
char *concatenate(kpdGH *srv, uint32_t n, const char *const *strs, uint32_t *lens, uint32_t *total,
                  const char *comment, bool *failed) {
  size_t sum = 0;
  for (uint32_t i = 0; i < n; ++i) {
    lens[i] = strs != nullptr && strs[i] != nullptr ? static_cast<uint32_t>(strlen(strs[i])) : 0;
    sum += lens[i];
  }
  *total = static_cast<uint32_t>(sum);
  if (sum == 0) return nullptr;
  auto *block = static_cast<char *>(kpuhhalo(srv, sum, comment));
  if (block == nullptr) {
    *failed = true;
    return nullptr;
  }
  size_t at = 0;
  for (uint32_t i = 0; i < n; ++i) {
    if (lens[i] != 0) memcpy(block + at, strs[i], lens[i]);
    at += lens[i];
  }
  return block;
}

}  // namespace

extern "C" int32_t kputxcrs(kpdSvc *svc, kpdErr *err, uint32_t action, uint32_t nsites, const xid_t *xids,
                            const char *const *names, const char *const *opens, const char *const *closes,
                            const char *comment, uint32_t commentl) {
  // The server is checked here because its heap supplies the blocks below. An invalid service
  // context is not dereferenced; it falls through to enter, which refuses it.
  if (kpuhvld(svc, KPU_HTYPE_SVCCTX) && !kpuhvld(svc->Server_kpdSvc, KPU_HTYPE_SERVER)) return KPU_INVALID_HANDLE;
  txctx c;
  const int32_t in = enter(svc, err, TXN_NEEDED, &c);
  if (in != 0) return in;
  if (nsites == 0 || xids == nullptr || names == nullptr) return leave(&c, KPU_INVALID_HANDLE);
  // Each id's bytes are copied by its own lengths into a 140-byte slot:
  // lengths beyond its data would read past the caller's id.
  for (uint32_t i = 0; i < nsites; ++i) {
    // The sum is formed in 64 bits, so two large 32-bit lengths cannot wrap round and pass the
    // limit.
    const int64_t g = xids[i].gtrid_length, b = xids[i].bqual_length;
    if (g < 0 || b < 0 || g + b > KPU_XID_DATA || names[i] == nullptr) {
      kpusebf(err, KPU_E_XIDLEN, 0);
      return leave(&c, KPU_ERROR);
    }
  }
  kpdGH *srv = gh(svc->Server_kpdSvc);
  // A slot of 140 bytes is 35 words, so two sites make a count of 70.
  constexpr uint32_t words = KPUTX_SITE_ID / sizeof(uint32_t);
  static_assert(sizeof(xid_t) == KPUTX_SITE_ID, "a site id slot is the image of an xid_t");
  sites s{};
  bool failed = false;
  s.xids = static_cast<uint32_t *>(kpuhhalo(srv, size_t{nsites} * KPUTX_SITE_ID, "Alloc otcdef xids for nsites"));
  s.namel = static_cast<uint32_t *>(kpuhhalo(srv, size_t{nsites} * sizeof(uint32_t), "Alloc otcdef name lengths"));
  s.openl = static_cast<uint32_t *>(kpuhhalo(srv, size_t{nsites} * sizeof(uint32_t), "Alloc otcdef open str lengths"));
  s.closel =
      static_cast<uint32_t *>(kpuhhalo(srv, size_t{nsites} * sizeof(uint32_t), "Alloc otcdef close str lengths"));
  failed = s.xids == nullptr || s.namel == nullptr || s.openl == nullptr || s.closel == nullptr;
  otcdef r{};
  uint32_t namesl = 0, opensl = 0, closesl = 0;
  if (!failed) {
    for (uint32_t i = 0; i < nsites; ++i) {
      // A zeroed slot keeps the bytes after the id at zero, so nothing beyond the caller's stated
      // lengths is sent.
      xid_t slot{};
      slot.formatID = xids[i].formatID;
      slot.gtrid_length = xids[i].gtrid_length;
      slot.bqual_length = xids[i].bqual_length;
      memcpy(slot.data, xids[i].data, static_cast<size_t>(slot.gtrid_length + slot.bqual_length));
      memcpy(s.xids + size_t{i} * words, &slot, sizeof slot);
    }
    // The three calls share one flag that is only ever set, so a single test afterwards covers
    // them all.
    s.names = concatenate(srv, nsites, names, s.namel, &namesl, "Alloc otcdef dbnames", &failed);
    s.opens = concatenate(srv, nsites, opens, s.openl, &opensl, "Alloc otcdef open strs", &failed);
    s.closes = concatenate(srv, nsites, closes, s.closel, &closesl, "Alloc otcdef close strs", &failed);
  }
  if (failed) {
    free_sites(srv, &s);
    kpusebf(err, KPU_E_NOMEM, 0);
    return leave(&c, KPU_ERROR);
  }
  r.otcact = static_cast<int32_t>(action);
  r.otcndb = static_cast<int32_t>(nsites);
  // The ids travel as 32-bit words: the count is of words.
  r.otcxid = s.xids;
  r.otcxln = static_cast<int32_t>(nsites * words);
  r.otcdbn = s.names;
  r.otcdbl = static_cast<int32_t>(namesl);
  r.otcdil = s.namel;
  r.otcoln = static_cast<int32_t>(nsites);
  r.otcost = s.opens;
  r.otcosl = static_cast<int32_t>(opensl);
  r.otcoil = s.openl;
  r.otcoal = static_cast<int32_t>(nsites);
  r.otccst = s.closes;
  r.otccsl = static_cast<int32_t>(closesl);
  r.otccil = s.closel;
  r.otccal = static_cast<int32_t>(nsites);
  r.otccmt = const_cast<char *>(comment);
  r.otccml = comment != nullptr ? static_cast<int32_t>(commentl) : 0;
  const int32_t e = kpurcs(svc, KPUTX_FC_SITES, &r);
  if (e != 0) kpusebh(err, e, c.hst);
  // The request record points into these blocks, so they are freed only after the round trip, on
  // success and failure alike.
  free_sites(srv, &s);
  return leave(&c, e != 0 ? KPU_ERROR : KPU_SUCCESS);
}

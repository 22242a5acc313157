// The server side of the transaction calls: start and detach (103), the
// commit, rollback, prepare and outcome requests (104), the site list
// (117) and the cursor layer's commit and rollback (14, 15). Each call is
// recorded as it arrived and answered from the test's script.
#include <string.h>

#include "ttcpeer/ttcpeer.h"

namespace {

// The context a start or detach hands back.
uint8_t txn_context[4] = {9, 8, 7, 6};

ttcpeer_txn_answer next_answer(ttcpeer_txn *t) {
  if (t->script.empty()) return t->last;
  ttcpeer_txn_answer a = t->script.front();
  t->script.pop_front();
  t->last = a;
  return a;
}

}  // namespace

int32_t ttcpeer_txn_serve(ttcpeer_call *call, ttcpeer_txn *t) {
  ttcpeer_txn_seen s;
  s.fcn = call->fcn;
  s.at = std::chrono::steady_clock::now();
  std::lock_guard<std::mutex> l(t->mu);
  const ttcpeer_txn_answer a = next_answer(t);
  switch (call->fcn) {
    case 103: {
      auto *r = static_cast<xiddef *>(call->record);
      s.opc = r->xidopc;
      s.flg = r->xidflg;
      if (a.error == 0) {
        if (r->xidapp != nullptr) *r->xidapp = t->appval;
        r->xidtxn = txn_context;
        if (r->xidtxl != nullptr) *r->xidtxl = sizeof txn_context;
      }
      break;
    }
    case 104: {
      auto *r = static_cast<txndef *>(call->record);
      s.opc = r->txnopc;
      s.ins = r->txnins;
      if (r->txnous != nullptr) *r->txnous = a.outcome;
      break;
    }
    case 117: {
      auto *r = static_cast<otcdef *>(call->record);
      s.act = r->otcact;
      s.ndb = r->otcndb;
      if (r->otcxid != nullptr && r->otcxln > 0) s.xid.assign(r->otcxid, r->otcxid + r->otcxln);
      if (r->otcdbn != nullptr) s.names.assign(r->otcdbn, static_cast<size_t>(r->otcdbl));
      if (r->otcost != nullptr) s.opens.assign(r->otcost, static_cast<size_t>(r->otcosl));
      if (r->otccmt != nullptr) s.comment.assign(r->otccmt, static_cast<size_t>(r->otccml));
      if (r->otcdil != nullptr && r->otcoln > 0) s.namel.assign(r->otcdil, r->otcdil + r->otcoln);
      break;
    }
    case 14:
    case 15:
      break;
    default:
      // Not a transaction call: nothing recorded, nothing taken from the script.
      return 0;
  }
  t->seen.push_back(s);
  return a.error;
}

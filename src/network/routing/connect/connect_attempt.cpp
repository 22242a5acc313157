// One attempt of the routing connect: the session layer's call to the one
// address in the skeleton, and what a failure leads to. An address used
// directly is given up at its first failure; an address a connection
// manager or a route leads to is retried or its manager marked as failed,
// so that the next selection avoids it.
#include <sched.h>
#include <string.h>
#include <strings.h>

#include "network/routing/common/routing_trace.h"
#include "network/routing/connect/routing_connect.h"
#include "network/routing/select/select_internal.h"
#include "network/session/connect/session_connect.h"
#include "network/session/global/session_errors.h"

namespace {

// What a session error leads to.
enum Action {
  ACT_FAILOVER,  // direct: record and move on; routed: mark the manager failed
  ACT_RETRY,     // direct: record and move on; routed: call again twice, then as ACT_FAILOVER
  ACT_GATEWAY,   // a connection manager refused with gateway information
  ACT_OTHER,     // not routing's to handle
};

struct ErrorAction {
  int32_t error;
  Action action;
  bool mark;  // also marks a local manager's failure once recorded
};

const ErrorAction kActions[] = {
    {NSE_BADADDR, ACT_FAILOVER, false},      {NSE_TIMEOUT, ACT_FAILOVER, false},
    {NSE_ADAPTER_520, ACT_FAILOVER, false},  {NSE_TRANSPORT, ACT_FAILOVER, false},
    {NSE_NOADAPTER, ACT_RETRY, true},        {NSE_NOSLOT, ACT_RETRY, true},
    {NSE_UNREACH, ACT_RETRY, true},          {NSE_NOBUFS, ACT_RETRY, true},
    {NSE_REFUSED, ACT_RETRY, false},         {NSE_ADAPTER_527, ACT_RETRY, false},
    {NSE_NOTINIT, ACT_RETRY, false},         {NSE_REFUSE_HOST, ACT_RETRY, false},
    {NSE_REFUSE_SYSTEM, ACT_GATEWAY, false},
};

const ErrorAction *action_for(int32_t error) {
  for (const ErrorAction &a : kActions)
    if (a.error == error) return &a;
  return nullptr;
}

// Calls of a routed address before its manager counts as failed.
constexpr int kRoutedCalls = 3;

// The received connect data as a C text, when the buffer has room.
void terminate(nscnd *data) {
  if (data != nullptr && data->nscndbuf != nullptr && data->nscndlen < data->nscndblen)
    data->nscndbuf[data->nscndlen] = '\0';
}

void restore(nricst *st, const nsinf *saved) {
  if (st->inf != nullptr) *st->inf = *saved;
}

int call(nricst *st) {
  if (st->data != nullptr) st->data->nscndlen = 0;
  return nscall(st->sg, st->cxd, &st->routing, &st->outgoing, st->data, st->inf, st->res);
}

// Refusal data of a connection manager: its gateway information decides.
int32_t gateway(nricst *st, const nsinf *saved) {
  nscnd *data = st->data;
  if (data == nullptr || data->nscndbuf == nullptr || data->nscndlen == 0)
    return nri_fail(st->res, NRIE_GWAYINFO);
  nlnvb *info = nullptr;
  nlnvse se{};
  if (nlnvcrb(reinterpret_cast<const char *>(data->nscndbuf), data->nscndlen, &info, &se) != 0)
    return nri_fail(st->res, NRIE_GWAYINFO);
  const int32_t r = nricpgi(st->gbl, st->rec, st->skeleton, st->tree, info, st->res);
  nri_free(&info);
  if (st->res->nsresnr != NRIE_GWAYINFO) {
    terminate(data);
    restore(st, saved);
  }
  return r;
}

// Records the failure and moves on to the next address of the list.
int32_t move_on(nricst *st, const nsinf *saved, bool mark) {
  nsres *res = st->res;
  res->nsresnr = nrirme(st->gbl, res);
  nri_keep_result(st->rec, res, nullptr, 0);
  bool marked = false;
  if (st->rec->nricdinm != nullptr && mark) {
    // A local manager's failure is entered into the failover list, which
    // also takes the address out of the skeleton.
    if (nricfg(st->gbl, st->rec, st->skeleton, res) == -1) return -1;
    marked = true;
  }
  if (st->has_list == 0) return -1;
  if (!marked) {
    nlnvse se{};
    if (nlnvdbp(st->skeleton, "DESCRIPTION/ADDRESS", 19, &se) != 0)
      return nri_fail(res, NRIE_NVFAIL);
  }
  restore(st, saved);
  res->nsresnr = 0;
  return NRI_RETRY;
}

int32_t attempt(nricst *st, int32_t r) {
  st->outgoing.nscndbuf[st->outgoing.nscndlen] = '\0';
  nrubla(st->gbl, &st->routing);
  nsinf saved{};
  if (st->inf != nullptr) saved = *st->inf;
  if (call(st) == 0) {
    terminate(st->data);
    return 0;
  }
  for (int calls = 1;; ++calls) {
    const int32_t error = st->res->nsresns;
    const ErrorAction *a = action_for(error);
    if (a == nullptr) {
      nttrc(st->gbl, NRFN_CDT, NLDT_LEVEL_ERR, "session error %d not handled", error);
      return nri_fail(st->res, NRIE_UNHANDLED);
    }
    if (a->action == ACT_GATEWAY) return gateway(st, &saved);
    if (r == NRI_DIRECT) return move_on(st, &saved, a->mark);
    if (a->action != ACT_RETRY || calls == kRoutedCalls) break;
    // A manager that was busy or not yet listening gets two more calls.
    sched_yield();
    restore(st, &saved);
    if (call(st) == 0) {
      terminate(st->data);
      return 0;
    }
  }
  restore(st, &saved);
  return nricfg(st->gbl, st->rec, st->skeleton, st->res);
}

}  // namespace

extern "C" {

int32_t nricdt(nricst *st, int32_t r) {
  nlu_trace_io(st->gbl, NRFN_CDT, 1);
  const int32_t rc = attempt(st, r);
  nttrc(st->gbl, NRFN_CDT, rc == 0 ? NLDT_LEVEL_USER : NLDT_LEVEL_ERR,
        "attempt: %d (session %d, routing %d)", rc, st->res->nsresns, st->res->nsresnr);
  nlu_trace_io(st->gbl, NRFN_CDT, 0);
  return rc;
}

void nrubla(nlstdgd *, nscnd *text) {
  static const char kName[] = "CMANAGER_NAME";
  const size_t nlen = sizeof kName - 1;
  uint8_t *buf = text->nscndbuf;
  const uint32_t len = text->nscndlen;
  uint32_t out = 0;
  uint32_t i = 0;
  while (i < len) {
    if (buf[i] == '(' && len - i - 1 >= nlen &&
        strncasecmp(reinterpret_cast<const char *>(buf + i + 1), kName, nlen) == 0) {
      // Drop the run up to and including the next ")"; an unclosed run
      // takes the rest of the text.
      while (i < len && buf[i] != ')') ++i;
      if (i < len) ++i;
      continue;
    }
    buf[out++] = buf[i++];
  }
  text->nscndlen = out;
  if (out < text->nscndblen) buf[out] = '\0';
}

}  // extern "C"

// Making and releasing the names client context and its request state:
// the parameters, the default domain, the server list and the two address
// files. Code between an error frame and a raise holds no object with a
// destructor.
#include <stdlib.h>
#include <string.h>

#include "core/os/os_alloc.h"
#include "core/threads/thread_services.h"
#include "network/common/context/global_context_lock.h"
#include "network/common/messages/message_context.h"
#include "network/common/utils/network_utils.h"
#include "network/names/client/names_client.h"
#include "network/names/client/names_client_trace.h"
#include "network/names/common/names_errors.h"
#include "network/names/common/names_params.h"
#include "network/names/common/names_trace.h"
#include "network/names/wellknown/wellknown.h"

namespace {

nncpclockfn clock_fn = nullptr;

// Parses an address text and adds it as server n; false (the error
// dropped) when it does not parse or is refused, so that one bad address
// does not cost the others.
bool add_server_text(nncpctx *ctx, const char *text, uint32_t len, uint32_t n) {
  nlnvb *tree = nullptr;
  nlnvse se{};
  if (len == 0 || nlnvcrb(text, len, &tree, &se) != 0) return false;
  nlercx *cx = ctx->gbl_nncpctx->nlsgdnsc;
  nlerfc fr;
  int32_t ok = 0;
  if (slgset(&fr.nlerfcofr) == 0) {
    fr.nlerfcprv = cx->nlercxtfr;
    cx->nlercxtfr = &fr;
    ok = nncpsai_init_srvaddr(ctx, ctx->srvblk_nncpctx, n, tree);
    cx->nlercxtfr = fr.nlerfcprv;
  } else {
    nngerdrop(cx);
  }
  nlnvdeb(tree);
  return ok != 0;
}

// Stores the context in the global; with threads, under the mark of the
// common library's mutex word, as every store into the global's slots.
void store_context(nlstdgd *gbl, nncpctx *ctx) {
  sltsctx *threads = gbl->nlctx_nlstdgd;
  if (threads != nullptr) sltsmda(threads, &gbl->nlmutex_nlstdgd);
  gbl->nlsgdpyvt = ctx;
  if (threads != nullptr) sltsmdr(threads, &gbl->nlmutex_nlstdgd);
}

// Frees what a request state holds and the state itself.
void free_state(nncpctx *ctx, nncpsrvblk *st) {
  free(st->curdom_nncpsrvblk);
  free(st->cfgdom_nncpsrvblk);
  for (nncpsrv &s : st->srv_nncpsrvblk)
    if (s.addr_nncpsrv.copy_nngsaddr != nullptr) nngsfad_free_stream_addr(ctx, &s.addr_nncpsrv);
  if (st->local_nncpsrvblk.table_nncpadf != nullptr) nlpatrm(nullptr, &st->local_nncpsrvblk.table_nncpadf);
  if (st->system_nncpsrvblk.table_nncpadf != nullptr) nlpatrm(nullptr, &st->system_nncpsrvblk.table_nncpadf);
  free(st);
}

// Drops the context's request state and, with the last use, the context
// with its message and stream pools.
void release(nlstdgd *gbl, nncpctx *ctx) {
  nncpsrvblk *st = ctx->srvblk_nncpctx;
  if (st != nullptr) {
    if (st->lastrsp_nncpsrvblk != nullptr && ctx->msgpool_nncpctx != nullptr)
      nngtrms_release_msg(ctx, st->lastrsp_nncpsrvblk);
    st->lastrsp_nncpsrvblk = nullptr;
    free_state(ctx, st);
  }
  ctx->srvblk_nncpctx = nullptr;
  if (--ctx->usecnt_nncpctx <= 0) {
    nngtdei_deinit_msg(ctx);
    nngsdei_deinit_streams(ctx);
    nngwkfad_free_adtab(static_cast<nngwktab *>(ctx->wktab_nncpctx));
    free(ctx);
    store_context(gbl, nullptr);
  }
}

// Reads the parameters and builds what depends on them; raises on error.
void fill_state(nlstdgd *gbl, nncpctx *ctx, nncpsrvblk *st, uint32_t hint) {
  ctx->usecnt_nncpctx++;
  st->msgid_nncpsrvblk = static_cast<uint16_t>(nncpclock() * 111u % 65536u);
  st->retrytime_nncpsrvblk =
      nngmpgu_get_unsigned(ctx, "names.initial_retry_timeout", 0, 15, 1, 600, NNC_FACILITY,
                           NNCE_PARAMRANGE) * 100;
  st->retries_nncpsrvblk = static_cast<uint8_t>(nngmpgu_get_unsigned(
      ctx, "names.request_retries", 0, 1, 1, 5, NNC_FACILITY, NNCE_PARAMRANGE));
  nncpsvi_init_srvlist(ctx);
  // At least one connection per server, so that none evicts another's.
  const uint32_t base = hint != 0 ? hint : NNCP_OPENCONN;
  const uint32_t conns = st->srvcount_nncpsrvblk > base ? st->srvcount_nncpsrvblk : base;
  nngsini_init_streams(ctx, static_cast<int32_t>(nngmpgu_get_unsigned(
                                ctx, "names.max_open_connections", 0, conns, NNCP_OPENCONN_MIN,
                                NNCP_OPENCONN_MAX, NNC_FACILITY, NNCE_PARAMRANGE)));
  // The default lies below the accepted range: absent or refused, the
  // pool starts with two messages.
  nngtini_init_msg(ctx, nngmpgu_get_unsigned(ctx, "names.message_pool_start_size", 0,
                                             NNCP_MSGPOOL, NNCP_MSGPOOL_MIN, NNCP_MSGPOOL_MAX,
                                             NNC_FACILITY, NNCE_PARAMRANGE));
  const char *dom = nullptr;
  size_t domlen = nngmpgs_get_string(gbl, "names.default_domain", 0, &dom);
  if (!nngxidn_init_dname(ctx, dom, domlen, &st->curdom_nncpsrvblk) ||
      !nngxidn_init_dname(ctx, dom, domlen, &st->cfgdom_nncpsrvblk))
    nlersec(gbl->nlsgdnsc, NNC_FACILITY, NNCE_BADDOMAIN, 1, NLER_PTEXT,
            static_cast<unsigned>(domlen), dom);
  nncptrace(gbl, NNTR_CIN, NNCT_DOMAIN, "%s",
            st->curdom_nncpsrvblk->len_nngxdn == 0 ? "[root]" : st->curdom_nncpsrvblk->text_nngxdn);
}

// fill_state inside a frame: 0, or the raised number.
int32_t guarded_fill(nlstdgd *gbl, nncpctx *ctx, nncpsrvblk *st, uint32_t hint) {
  nlercx *cx = gbl->nlsgdnsc;
  nlerfc fr;
  int32_t rc = slgset(&fr.nlerfcofr);
  if (rc != 0) return rc;
  fr.nlerfcprv = cx->nlercxtfr;
  cx->nlercxtfr = &fr;
  fill_state(gbl, ctx, st, hint);
  cx->nlercxtfr = fr.nlerfcprv;
  return 0;
}

}  // namespace

extern "C" {

void nncpsetclock(nncpclockfn clock) { clock_fn = clock; }

uint32_t nncpclock(void) {
  if (clock_fn != nullptr) return clock_fn();
  slerc err{};
  return snltmgcs(&err);
}

int32_t nncpper_push_err(nlstdgd *gbl, int32_t error) {
  if (gbl != nullptr) nlerrec(gbl->nlsgdnsc, NNC_FACILITY, error, 0);
  return error;
}

int32_t nncpcin_maybe_init(nlstdgd *gbl, nncpctx **out, uint32_t hint) {
  return nlu_trace_call(gbl, NNTR_CIN, [&]() -> int32_t {
    if (gbl == nullptr) return NNCE_NOTINIT;
    // The global's mutex word only marks the store: two threads resolving
    // a name at once would both make the context. The global context's
    // lock makes the look and the making one step.
    std::lock_guard<std::recursive_mutex> hold(nlstdlock());
    nncpctx *ctx = static_cast<nncpctx *>(gbl->nlsgdpyvt);
    if (ctx != nullptr && ctx->srvblk_nncpctx != nullptr) {
      *out = ctx;
      return 0;
    }
    nlepe pe{};
    if (nlemfireg(&pe, gbl->nlsgdnec, NNC_FACILITY, NNC_PRODUCT, 7, "NNC", 3) != 0) {
      nlerlpe(gbl->nlsgdnsc, &pe);
      return nncpper_push_err(gbl, NNCE_INITFAIL);
    }
    if (ctx == nullptr) {
      ctx = static_cast<nncpctx *>(slalloc(sizeof(nncpctx)));
      if (ctx == nullptr) return nncpper_push_err(gbl, NNCE_NOMEM);
      memset(ctx, 0, sizeof *ctx);
      ctx->gbl_nncpctx = gbl;
      store_context(gbl, ctx);
    }
    nncpsrvblk *st = static_cast<nncpsrvblk *>(slalloc(sizeof(nncpsrvblk)));
    if (st == nullptr) return nncpper_push_err(gbl, NNCE_NOMEM);
    memset(st, 0, sizeof *st);
    ctx->srvblk_nncpctx = st;
    nncpmlf_make_local_addrfile(ctx, st);
    nncpmsf_make_sys_addrfile(ctx, st);

    if (gbl->nlsgdnsc == nullptr) {
      release(gbl, ctx);
      return NNCE_INITFAIL;
    }
    const int32_t raised = guarded_fill(gbl, ctx, st, hint);
    if (raised != 0) {
      nncptrace(gbl, NNTR_CIN, NNCT_INITFAIL, "%d", static_cast<int>(nlergoc(gbl->nlsgdnsc, 1)));
      // The raised error stays on the stack below 401.
      if (ctx->usecnt_nncpctx == 0) ctx->usecnt_nncpctx = 1;
      release(gbl, ctx);
      *out = nullptr;
      return nncpper_push_err(gbl, NNCE_INITFAIL);
    }
    *out = ctx;
    return 0;
  });
}

int32_t nncidei(nlstdgd *gbl) {
  return nlu_trace_call(gbl, NNTR_CDEI, [&]() -> int32_t {
    std::unique_lock<std::recursive_mutex> hold(nlstdlock(), std::defer_lock);
    if (gbl != nullptr) hold.lock();
    nncpctx *ctx = gbl != nullptr ? static_cast<nncpctx *>(gbl->nlsgdpyvt) : nullptr;
    if (ctx == nullptr || ctx->srvblk_nncpctx == nullptr) {
      if (gbl != nullptr) nncpper_push_err(gbl, NNCE_NOTINIT);
      return NNCE_NOTINIT;
    }
    // Closing the streams may raise; what was freed by then stays freed.
    nlercx *cx = gbl->nlsgdnsc;
    if (cx == nullptr) {
      release(gbl, ctx);
      return 0;
    }
    nlerfc fr;
    if (slgset(&fr.nlerfcofr) != 0) return nncpper_push_err(gbl, NNCE_DEINITFAIL);
    fr.nlerfcprv = cx->nlercxtfr;
    cx->nlercxtfr = &fr;
    release(gbl, ctx);
    cx->nlercxtfr = fr.nlerfcprv;
    return 0;
  });
}

void nncpsvi_init_srvlist(nncpctx *ctx) {
  nlstdgd *gbl = ctx->gbl_nncpctx;
  nncpsrvblk *st = ctx->srvblk_nncpctx;
  st->srvcount_nncpsrvblk = 0;
  const char *text = nullptr;
  size_t len = nngmpga_get_addr(gbl, "names.preferred_servers", 0, &text);
  if (len == 0) {
    nncpgea_init_srvlist(ctx);
    return;
  }
  nlnvb *tree = nullptr;
  nlnvse se{};
  if (len > UINT32_MAX || nlnvcrb(text, static_cast<uint32_t>(len), &tree, &se) != 0) {
    nlersec(gbl->nlsgdnsc, NNC_FACILITY, NNCE_BADSRVADDR, 0);
    return;
  }
  nlercx *cx = gbl->nlsgdnsc;
  nlerfc fr;
  int32_t walked = 0;
  if (slgset(&fr.nlerfcofr) == 0) {
    fr.nlerfcprv = cx->nlercxtfr;
    cx->nlercxtfr = &fr;
    walked = nngmnvi_nv_iterate(ctx, tree, "ADDRESS_LIST", 0, "ADDRESS", 0, 0,
                                nncpsai_init_srvaddr, st, 0);
    cx->nlercxtfr = fr.nlerfcprv;
  } else {
    nlnvdeb(tree);
    nlerrse(cx);
    return;
  }
  nlnvdeb(tree);
  if (!walked) nlersec(cx, NNC_FACILITY, NNCE_BADSRVADDR, 0);
}

// The discovery list is read afresh for every request state: its first
// servers are the fastest the last writer found.
int32_t nncpgea_init_srvlist(nncpctx *ctx) {
  nngdrec *records[NNCP_DISCOVERED];
  int32_t count = NNCP_DISCOVERED;
  nngdrdl_read_discovery_list(ctx->gbl_nncpctx, records, &count);
  for (int32_t i = 0; i < count; ++i) {
    add_server_text(ctx, records[i]->addr_nngdrec,
                    static_cast<uint32_t>(records[i]->addrlen_nngdrec),
                    ctx->srvblk_nncpctx->srvcount_nncpsrvblk + 1u);
    free(records[i]);
  }
  return count;
}

int32_t nncpgwa_init_srvlist(nncpctx *ctx) {
  nncpsrvblk *st = ctx->srvblk_nncpctx;
  if (ctx->wktab_nncpctx == nullptr) {
    nngwktab *list = nullptr;
    if (nngwkmwt_make_wk_table(ctx->gbl_nncpctx, &list, 0) != 0) return 0;
    ctx->wktab_nncpctx = list;
  }
  int32_t added = 0;
  for (nngwktab *t = static_cast<nngwktab *>(ctx->wktab_nncpctx); t != nullptr;
       t = t->next_nngwktab)
    for (int32_t i = 0; i < t->count_nngwktab; ++i) {
      const char *a = t->addr_nngwktab[i];
      if (add_server_text(ctx, a, static_cast<uint32_t>(strlen(a)),
                          st->srvcount_nncpsrvblk + 1u))
        ++added;
    }
  st->flags_nncpsrvblk |= NNCP_WELLKNOWN;
  return added > 0 ? 1 : 0;
}

int32_t nncpsai_init_srvaddr(nncpctx *ctx, void *state, uint32_t n, nlnvb *tree) {
  nlstdgd *gbl = ctx->gbl_nncpctx;
  nncpsrvblk *st = static_cast<nncpsrvblk *>(state);
  if (n > NNCP_MAXSRV) {
    nncptrace(gbl, NNCT_SVI, NNCT_SRVLIMIT, "%u", static_cast<unsigned>(NNCP_MAXSRV));
    return 0;
  }
  char text[NNCP_MAXADDR + 1];
  uint32_t len = 0;
  if (nlnvcrs(tree, text, NNCP_MAXADDR, &len) != 0 || !nngxvad_validate_addr(ctx, text, len)) {
    nlersec(gbl->nlsgdnsc, NNC_FACILITY, NNCE_BADSRVADDR, 0);
    return 0;
  }
  nncpsrv &s = st->srv_nncpsrvblk[n - 1];
  if (s.addr_nncpsrv.copy_nngsaddr != nullptr) nngsfad_free_stream_addr(ctx, &s.addr_nncpsrv);
  nngsnad_new_stream_addr(ctx, text, len, &s.addr_nncpsrv);
  s.wait_nncpsrv = st->retrytime_nncpsrvblk;
  s.flags_nncpsrv = NNCPSRV_INUSE;
  st->srvcount_nncpsrvblk++;
  return 1;
}

}  // extern "C"

// The records are sized by the compiler; the texts keep the sizes that
// callers and files rely on.
static_assert(sizeof(nncpadf::name_nncpadf) == 256, "an address file name is 256 bytes");
static_assert(NNCP_MAXADDR + 1 == 512, "a server address text fits 512 bytes");
static_assert(sizeof(nncpsrvblk) == offsetof(nncpsrvblk, system_nncpsrvblk) + sizeof(nncpadf),
              "the request state ends with the system address file");

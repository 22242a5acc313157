// The local naming file adapter ("QRMNAMES"): answers a query from the
// user's address file, then the system's, and keeps the answer in its
// answer cache for the ans operation.
#include <stdlib.h>
#include <string.h>

#include "core/os/os_alloc.h"
#include "network/names/cache/answer_cache.h"
#include "network/names/client/names_client.h"
#include "network/names/common/names_errors.h"
#include "network/names/common/names_trace.h"
#include "network/names/localfile/local_naming.h"

namespace {

// Room for one descriptor read from an address file.
constexpr size_t kValueSize = 4096;

// Looks the name up and stores the answer, inside a frame: 0, or the
// error raised.
int32_t lookup_and_store(nlstdgd *gbl, nnfcactx *ctx, const char *const *types, uint32_t ntypes,
                         const char *copy, size_t len, char *value, uint16_t *status) {
  nlercx *cx = gbl->nlsgdnsc;
  nlerfc fr;
  // slgset returns 0 when it arms the frame and nonzero when a raise comes back to it, so
  // everything below runs with the frame linked in and a raise ends up in this early return.
  int32_t rc = slgset(&fr.nlerfcofr);
  if (rc != 0) return rc;
  fr.nlerfcprv = cx->nlercxtfr;
  cx->nlercxtfr = &fr;
  *status = 0;
  // The previous query's memory and answers go first, so the cache holds the result of one query
  // at a time.
  nnfcmmcl(gbl, &ctx->mem_nnfcactx);
  nnfcrcl(gbl, &ctx->cache_nnfcactx);
  if (ntypes >= 1) {
    char *type = nullptr;
    size_t tlen = 0;
    nncistx syntax = 0;
    // Only the first requested type is used: it supplies the type and syntax under which the value
    // is stored.
    nnfcactx_first_type(gbl, ctx, types, ntypes, &type, &tlen, &syntax);
    size_t vlen = 0;
    // The copy is NUL-terminated, so its buffer size is len + 1 while the name itself is len: a
    // 5-character name passes 6 and 5.
    int32_t found = nnfotran(gbl, copy, len + 1, len, value, kValueSize, &vlen);
    if (found == NNCE_NOSUCHNAME)
      nlersec(cx, NNC_FACILITY, NNCE_NOSUCHNAME, 1, NLER_PTEXT, static_cast<unsigned>(len), copy);
    else if (found != 0)
      nlerrse(cx);
    nnfcraa(gbl, &ctx->cache_nnfcactx, type, tlen, syntax, value, vlen);
  }
  cx->nlercxtfr = fr.nlerfcprv;
  return 0;
}

// Runs one query. The answer itself stays in the context's cache, where nnftans picks it up later;
// the caller gets back just the count, the status and the name that was asked for.
int32_t nnftqnm(nlstdgd *gbl, nnfgsvc *svc, const char *name, size_t len_in,
                const char *const *types,
                uint32_t ntypes, uint16_t, uint16_t *status, uint32_t *count, char *qname,
                size_t qsize, size_t *qlen) {
  return nlu_trace_call(gbl, NNTR_TQNM, [&]() -> int32_t {
    nnfcactx *ctx = nullptr;
    // nnftboot leaves the context null, so nnftinit is handed over here to make one when it is
    // needed.
    int32_t rc = nnfciauto(gbl, svc, &ctx, nnftinit);
    if (rc != 0) return rc;
    // A length of 0 means the name is NUL-terminated and has to be measured.
    const size_t len = len_in == 0 ? strlen(name) : len_in;
    // Both buffers belong to this function and not to lookup_and_store, so a raise that cuts the
    // lookup short still returns here and reaches the two frees.
    char *copy = static_cast<char *>(slalloc(len + 1));
    char *value = static_cast<char *>(slalloc(kValueSize));
    if (copy == nullptr || value == nullptr) {
      free(copy);
      free(value);
      return nncpper_push_err(gbl, NNCE_NOMEM);
    }
    memcpy(copy, name, len);
    copy[len] = '\0';
    rc = lookup_and_store(gbl, ctx, types, ntypes, copy, len, value, status);
    if (rc == 0) {
      *count = 1;
      rc = nncpcbf_copy_buffer(gbl, qname, qsize, copy, len);
      if (rc == 0) {
        *status = 0;
        *qlen = len;
      }
    }
    free(copy);
    free(value);
    return rc;
  });
}

int32_t nnftans(nlstdgd *gbl, nnfgsvc *svc, nncirr *array, uint32_t max, uint32_t *count) {
  return nlu_trace_call(gbl, NNTR_TANS,
                  [&] { return nnfcactx_answers(gbl, svc, nnftinit, array, max, count); });
}

int32_t nnftqua(nlstdgd *gbl, nnfgsvc *, char *buf, size_t size, size_t *len, int32_t flag) {
  return nlu_trace_call(gbl, NNTR_TQUA, [&]() -> int32_t {
    // With flag 0 the name is qualified by nnciqdn alone; otherwise the domain is fetched first
    // and passed on explicitly, and a failure to fetch it is returned as it is.
    if (flag == 0) return nnciqdn(gbl, buf, size, len);
    char dom[255];
    size_t dlen = 0;
    int32_t rc = nncigdd(gbl, dom, sizeof dom, &dlen);
    return rc != 0 ? rc : nnciqd1(gbl, buf, size, len, dom, dlen);
  });
}

// The adapter context goes with the answer cache's own release.
int32_t nnftdei(nlstdgd *gbl, nnfgsvc *svc) {
  return nlu_trace_call(gbl, NNTR_TDEI, [&] { return nnfcactx_free(gbl, svc); });
}

// The slots are positional: each entry must stay at its operation's place, and a null marks an
// operation this adapter does not provide.
const nnfgctab nnftctab = {nnftqnm, nullptr, nullptr, nullptr, nnftans, nullptr,
                           nnftqua, nullptr, nullptr, nullptr, nnftdei};

}  // namespace

extern "C" {

void nnftboot(nlstdgd *, nnfgsvc *svc) {
  svc->ops_nnfgsvc = &nnftctab;
  svc->adctx_nnfgsvc = nullptr;
}

int32_t nnftinit(nlstdgd *gbl, nnfgsvc *svc) { return nnfcactx_make(gbl, svc, 8); }

int32_t nnfotran(nlstdgd *gbl, const char *name, size_t, size_t namelen, char *value,
                 size_t value_size, size_t *value_len) {
  nncpctx *ctx = nullptr;
  int32_t rc = nncpcin_maybe_init(gbl, &ctx, 0);
  if (rc != 0) return rc;
  nncpsrvblk *st = ctx->srvblk_nncpctx;
  // The user's file is asked first, so its entry hides one of the same name in the system file. An
  // error other than not-found ends the search here.
  rc = nncplkp_lookup_addr(ctx, &st->local_nncpsrvblk, name, namelen, value, value_size, value_len);
  if (rc != NNCE_NOSUCHNAME) return rc;
  // The first miss is dropped before the second lookup; otherwise a name found in the system file
  // would succeed with a stale not-found error still on the stack.
  nngerdrop(gbl->nlsgdnsc);
  rc = nncplkp_lookup_addr(ctx, &st->system_nncpsrvblk, name, namelen, value, value_size, value_len);
  if (rc != NNCE_NOSUCHNAME) return rc;
  nngerdrop(gbl->nlsgdnsc);
  return NNCE_NOSUCHNAME;
}

}  // extern "C"

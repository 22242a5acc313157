// Reading the last response: its answers (always from the first, so two
// calls hand out the same records) and the walk over one of its object
// arrays. Records without the NACK flag are handed out as client records
// that point into the response; they stay valid until the next request.
#include <stdlib.h>
#include <string.h>

#include "network/names/interface/interface_internal.h"
#include "network/names/message/names_message.h"

namespace {

// The last response, or null.
const nngtms *last_response(nncpctx *ctx) {
  return static_cast<const nngtms *>(ctx->srvblk_nncpctx->lastrsp_nncpsrvblk);
}

// The answer objects of a response: only Query and Scan bodies have them.
const nngtoa *answers_of(const nngtms *rsp) {
  if (rsp == nullptr) return nullptr;
  if (rsp->type_nngtms != NNGT_QUERY && rsp->type_nngtms != NNGT_SCAN) return nullptr;
  return &rsp->body_nngtms.qry_nngtms.ans_nngtqry;
}

// Copies the object's records without the NACK flag into out, at most max.
uint32_t copy_records(const nngtobj *o, nncirr *out, uint32_t max) {
  uint32_t n = 0;
  for (int32_t i = 0; i < o->rrcnt_nngtobj && n < max; i++) {
    const nngrr *rr = &o->rrs_nngtobj[i];
    if (rr->flags_nngrr & NNGRR_NACK) continue;
    nncpcpr_copy_rr(&out[n++], rr);
  }
  return n;
}

// Runs the callback for one object inside a frame: 0, or the NNC error.
int32_t call_back(nlstdgd *gbl, nncisecfn callback, void *user, int32_t index, const nngtobj *o,
                  nncirr *records, uint32_t count) {
  nlercx *cx = gbl->nlsgdnsc;
  nlerfc fr;
  if (slgset(&fr.nlerfcofr) != 0) {
    int32_t rc = nncierr_top_nnc(gbl);
    return rc != 0 ? rc : nncpper_push_err(gbl, NNCIE_STOPPED);
  }
  fr.nlerfcprv = cx->nlercxtfr;
  cx->nlercxtfr = &fr;
  const nngxdn *name = o->name_nngtobj;
  int32_t stop = callback(user, index, name != nullptr ? name->text_nngxdn : "",
                          name != nullptr ? name->len_nngxdn : 0, o->ttl_nngtobj, records, count);
  cx->nlercxtfr = fr.nlerfcprv;
  if (stop == 0) return 0;
  nlerrec(cx, NNC_FACILITY, NNCIE_STOPPED, 1, NLER_PNUM, static_cast<unsigned>(stop));
  return NNCIE_STOPPED;
}

}  // namespace

extern "C" {

int32_t nncians(nlstdgd *gbl, nncirr *array, uint32_t max, uint32_t *count) {
  return nlu_trace_call(gbl, NNTR_CIANS, [&]() -> int32_t {
    if (count != nullptr) *count = 0;
    nncpctx *ctx = nullptr;
    int32_t rc = nncpcin_maybe_init(gbl, &ctx, 0);
    if (rc != 0) return rc;
    const nngtoa *ans = answers_of(last_response(ctx));
    if (ans == nullptr || array == nullptr) return 0;
    nncpsrvblk *st = ctx->srvblk_nncpctx;
    uint32_t copied = 0;
    for (int32_t i = 0; i < ans->count_nngtoa && copied < max; i++) {
      copied += copy_records(&ans->objs_nngtoa[i], array + copied, max - copied);
      st->handed_nncpsrvblk += static_cast<int32_t>(copied);
    }
    if (count != nullptr) *count = copied;
    return 0;
  });
}

int32_t nncisec(nlstdgd *gbl, int32_t section, nncisecfn callback, void *user) {
  return nlu_trace_call(gbl, NNTR_CISEC, [&]() -> int32_t {
    nncpctx *ctx = nullptr;
    int32_t rc = nncpcin_maybe_init(gbl, &ctx, 0);
    if (rc != 0) return rc;
    // Section 1 is the response's second array, 2 its first.
    static const int32_t array_of[] = {1, 0, 2, 3};
    if (section < 1 || section > 4) return nncpper_push_err(gbl, NNCIE_BADSECTION);
    const nngtms *rsp = last_response(ctx);
    if (rsp == nullptr) return 0;
    const nngtoa *oa = &rsp->oa_nngtms[array_of[section - 1]];
    for (int32_t i = 0; i < oa->count_nngtoa; i++) {
      const nngtobj *o = &oa->objs_nngtoa[i];
      size_t n = o->rrcnt_nngtobj > 0 ? static_cast<size_t>(o->rrcnt_nngtobj) : 1;
      auto *records = static_cast<nncirr *>(calloc(n, sizeof(nncirr)));
      if (records == nullptr) return nncpper_push_err(gbl, NNCE_NOMEM);
      uint32_t count = copy_records(o, records, static_cast<uint32_t>(n));
      rc = callback != nullptr ? call_back(gbl, callback, user, i, o, records, count) : 0;
      free(records);
      if (rc != 0) return rc;
    }
    return 0;
  });
}

}  // extern "C"

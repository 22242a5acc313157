// The pieces of a names message in its BER form, shared by the writer and
// the reader. Writers return 0 or the BER library's error; readers raise
// (50 for an unexpected class or tag, 53 for a BER failure).
#ifndef MORVEX_NETWORK_NAMES_MESSAGE_BER_H
#define MORVEX_NETWORK_NAMES_MESSAGE_BER_H

#include "network/names/ber/ber.h"
#include "network/names/message/names_message.h"

#ifdef __cplusplus
extern "C" {
#endif

// Tags of the BER form.
enum {
  NNGTB_DNAME = 7,     // [APPLICATION 7] a domain name
  NNGTB_RECORD = 120,  // [APPLICATION 120] a resource record
  NNGTB_TTL = 121,     // [APPLICATION 121] a TTL
  NNGTB_TYPES = 5,     // [CONTEXT 5] the RR types of a Query
  NNGTB_OBJARR = 6,    // [CONTEXT 6] an object array
  NNGTB_OBJECT = 7,    // [CONTEXT 7] an object
  NNGTB_RRS = 1,       // [CONTEXT 1] the records of an object
};

// An attribute record with class and tag given.
static inline nplattr nngtb_attr(uint32_t cls, uint32_t tag) {
  nplattr a = {NPLA_CLASS | NPLA_TAG, cls, 0, tag, 0, 0};
  return a;
}

int32_t nngxpdp_put_dname(nncpctx *ctx, nplctx *ber, uint32_t version, const nngxdn *name);
int32_t nngxppc_put_datbuf(nncpctx *ctx, nplctx *ber, uint32_t version, const nncidbuf *buf);
int32_t nngtprt_put_rrtype(nncpctx *ctx, nplctx *ber, uint32_t version, const nngrrtyp *type);
int32_t nngtprr_put_rr(nncpctx *ctx, nplctx *ber, uint32_t version, const nngrr *record);
int32_t nngtpoa_put_objarr(nncpctx *ctx, nplctx *ber, uint32_t version, const nngtoa *array);

void nngxgdp_get_dname(nncpctx *ctx, nplctx *ber, uint32_t version, nngxdn **name);
void nngxgpc_get_datbuf(nncpctx *ctx, nplctx *ber, uint32_t version, nncidbuf **buf);
void nngtgrt_get_rrtype(nncpctx *ctx, nplctx *ber, uint32_t version, nngrrtyp *type);
void nngtgrr_get_rr(nncpctx *ctx, nplctx *ber, uint32_t version, nngrr *record);
void nngtgoa_get_objarr(nncpctx *ctx, nplctx *ber, uint32_t version, nngtoa *array);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_NAMES_MESSAGE_BER_H

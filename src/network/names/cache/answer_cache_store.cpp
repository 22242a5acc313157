// Storing answers in the adapter's cache: the adapter context made on
// first use, the data syntax of a record type, and the conversion of an
// answer text into a data buffer of that syntax.
#include <stdlib.h>
#include <string.h>

#include "network/names/cache/answer_cache.h"
#include "network/names/client/names_client.h"
#include "network/names/common/names_errors.h"

namespace {

// Makes the ADDR buffer inside a frame: 0, or 400 when memory failed.
int32_t nnfcria_fill(nncpctx *ctx, const char *text, const size_t len, nncidbuf **buf) {
  nlstdgd *gbl = ctx->gbl_nncpctx;
  nlercx *cx = gbl->nlsgdnsc;
  nlerfc fr;
  if (slgset(&fr.nlerfcofr) == 0) {
    fr.nlerfcprv = cx->nlercxtfr;
    cx->nlercxtfr = &fr;
    nncidbuf *b = nnfcrndb_new_datbuf(ctx, NNCI_STX_ADDR, NNCIADR_HEAD + len + 1, buf);
    cx->nlercxtfr = fr.nlerfcprv;
    if (b == nullptr) return nncpper_push_err(gbl, NNCE_NOMEM);
    nnciadr *a = &b->un_nncidbuf.ad_nncidbuf;
    a->size_nnciadr = static_cast<uint32_t>(len);
    char *out = a->buf_nnciadr;
    if (len != 0) memcpy(out, text, len);
    out[len] = '\0';
    a->rsptime_nnciadr = 0;
    a->cost_nnciadr = 0;
    return 0;
  }
  return nncpper_push_err(gbl, NNCE_NOMEM);
}

}  // namespace

extern "C" {

// Only the first seven rows are searched: "ctxt.smd" is known to the
// table but rejected as an unknown type, as the adapters have always done.
const nnfcaprow nnfcapr[NNFCAPR_ROWS] = {
    {"a.smd", 5, NNCI_STX_ADDR},    {"v1addr.npd.jfw", 14, NNCI_STX_ADDR},
    {"txt.smd", 7, NNCI_STX_TEXT},  {"oct.smd", 7, NNCI_STX_OCTET},
    {"meta.smd", 8, NNCI_STX_META}, {"nv.smd", 6, NNCI_STX_NVSTR},
    {"dn.smd", 6, NNCI_STX_DOMAIN}, {"ctxt.smd", 8, NNCI_STX_CTEXT},
};
const uint32_t nnfcaps = 7;

int32_t nnfciauto(nlstdgd *gbl, nnfgsvc *adapter, nnfcactx **ctx, nnfcinitfn init) {
  if (gbl == nullptr) return 2;
  if (adapter == nullptr) {
    nlerrec(gbl->nlsgdnsc, NNF_FACILITY, 2, 0);
    return 2;
  }
  if (adapter->adctx_nnfgsvc == nullptr) {
    int32_t rc = init(gbl, adapter);
    if (rc != 0) return rc;
  }
  *ctx = static_cast<nnfcactx *>(adapter->adctx_nnfgsvc);
  return 0;
}

int32_t nnfcagmd(nlstdgd *gbl, const char *name, size_t len, nncistx *syntax, nnfcmem *mem,
                 nnfcfallfn fallback) {
  if (len == 0 && name != nullptr) len = strlen(name);
  for (uint32_t i = 0; i < nnfcaps; i++)
    if (nnfcapr[i].len_nnfcapr == len && strncasecmp(nnfcapr[i].name_nnfcapr, name, len) == 0) {
      *syntax = nnfcapr[i].stx_nnfcapr;
      return 0;
    }
  if (fallback != nullptr) return fallback(gbl, mem, name, len, syntax);
  if (gbl != nullptr) nlersec(gbl->nlsgdnsc, NNC_FACILITY, NNCE_UNKNOWNTYPE, 0);
  return NNCE_UNKNOWNTYPE;
}

nncidbuf *nnfcrndb_new_datbuf(nncpctx *ctx, nncistx syntax, size_t size, nncidbuf **buf) {
  return nngxndb_new_datbuf(ctx, syntax, size, buf);
}

int32_t nnfcria(nlstdgd *gbl, const char *text, size_t len, nncidbuf **buf) {
  nncpctx *ctx = nullptr;
  int32_t rc = nncpcin_maybe_init(gbl, &ctx, 0);
  if (rc != 0) return rc;
  return nnfcria_fill(ctx, text, len == 0 && text != nullptr ? strlen(text) : len, buf);
}

}  // extern "C"

namespace {

// Builds the entry's data buffer from the answer text: 0 or the error
// recorded by the builder. Raises for a syntax without a data form and a
// META text without its space.
int32_t build_answer(nlstdgd *gbl, nncirr *e, nncistx syntax, const char *text, size_t len) {
  switch (syntax) {
    case NNCI_STX_OCTET:
      return nnciiub(gbl, text, len, &e->data_nncirr);
    case NNCI_STX_ADDR:
      return nnfcria(gbl, text, len, &e->data_nncirr);
    case NNCI_STX_META: {
      const char *space = static_cast<const char *>(memchr(text, ' ', len));
      if (space == nullptr) {
        nlersec(gbl->nlsgdnsc, NNC_FACILITY, NNCE_BADMETA, 0);
        return NNCE_BADMETA;
      }
      // Two decimal numbers: the syntax code (its low 8 bits) and the flags.
      char digits[32];
      size_t n1 = static_cast<size_t>(space - text);
      size_t n2 = len - n1 - 1;
      if (n1 >= sizeof digits) n1 = sizeof digits - 1;
      memcpy(digits, text, n1);
      digits[n1] = '\0';
      unsigned long code = strtoul(digits, nullptr, 10);
      if (n2 >= sizeof digits) n2 = sizeof digits - 1;
      memcpy(digits, space + 1, n2);
      digits[n2] = '\0';
      unsigned long flags = strtoul(digits, nullptr, 10);
      return nnciimt(gbl, static_cast<uint32_t>(code & 0xff), static_cast<uint16_t>(flags),
                     &e->data_nncirr);
    }
    case NNCI_STX_DOMAIN:
      return nnciidn(gbl, text, len, &e->data_nncirr);
    case NNCI_STX_TEXT:
    case NNCI_STX_NVSTR:
    case NNCI_STX_CTEXT:
      return nnciitx(gbl, syntax, text, len, &e->data_nncirr);
    default:
      nlersec(gbl->nlsgdnsc, NNC_FACILITY, NNCE_NOFORM, 1, NLER_PNUM, static_cast<unsigned>(syntax));
      return NNCE_NOFORM;
  }
}

}  // namespace

extern "C" void nnfcraa(nlstdgd *gbl, nnfcrcache *cache, const char *type, size_t typelen,
                        nncistx syntax, const char *text, size_t textlen) {
  nncirr *e = nnfcrgn(gbl, cache);
  if (e == nullptr) return;
  e->type_nncirr = const_cast<char *>(type);
  e->typesize_nncirr = static_cast<uint32_t>(typelen);
  nlercx *cx = gbl->nlsgdnsc;
  nlerfc fr;
  if (slgset(&fr.nlerfcofr) == 0) {
    fr.nlerfcprv = cx->nlercxtfr;
    cx->nlercxtfr = &fr;
    int32_t rc = build_answer(gbl, e, syntax, text, textlen);
    cx->nlercxtfr = fr.nlerfcprv;
    if (rc == 0) return;
  }
  // The answer is dropped again and its error handed to the caller's frame.
  nnfcrab(gbl, cache);
  nlerrse(cx);
}

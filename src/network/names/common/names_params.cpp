// Parameter readers of the names layer. Lookups run on a record of their
// own, so an absent parameter leaves nothing behind, and any other failure
// is carried onto the error stack and raised; nothing here holds an object
// with a destructor.
#include <string.h>

#include "network/common/params/params.h"
#include "network/names/common/names_errors.h"
#include "network/names/common/names_params.h"

namespace {

size_t text_len(const char *text, size_t n) {
  return n != 0 || text == nullptr ? n : strlen(text);
}

}  // namespace

extern "C" {

int32_t nngmprp_pop_prim_err(nlepe *frame) {
  if (frame == nullptr || frame->nlepenerrs == 0) return 0;
  int32_t code = frame->nlepestk[frame->nlepenerrs - 1].nlertcode;
  nlepeje(frame, 1);
  return code;
}

void nngmp2e(nlstdgd *gbl, nlepe *frame) {
  if (gbl == nullptr) return;
  nlercx *cx = gbl->nlsgdnsc;
  if (frame == nullptr || frame->nlepenerrs == 0) {
    nlersec(cx, NLEPE_FAC_NETWORK, 0, 0);
    return;
  }
  nlerlpe(cx, frame);
  nlerrse(cx);
}

uint32_t nngmpgu_get_unsigned(nncpctx *ctx, const char *name, size_t n, uint32_t dflt, uint32_t min,
                              uint32_t max, int32_t facility, int32_t message) {
  nlstdgd *gbl = ctx->gbl_nncpctx;
  n = text_len(name, n);
  // Without a parameter table every parameter is absent.
  if (gbl == nullptr || gbl->nlsgdnpc == nullptr) return dflt;
  nlepe frame{};
  uint32_t value = 0;
  if (nlpagup(&frame, gbl->nlsgdnpc, name, n, 0, &value) != 0) {
    if (frame.nlepenerrs != 0 && frame.nlepestk[frame.nlepenerrs - 1].nlertcode == NLPA_ERR_NOKEY) {
      nngmprp_pop_prim_err(&frame);
      return dflt;
    }
    nngmp2e(gbl, &frame);
    return dflt;
  }
  if (value == 0) return dflt;
  if (value >= min && value <= max) return value;
  if (facility != 0 && message != 0 && gbl->nlsgdnls != nullptr)
    nlershow(gbl, facility, 0, NLERSHOW_ENDLINE, message, static_cast<int>(n), name, min, max, dflt);
  return dflt;
}

size_t nngmpgd_get_string_drv(nlstdgd *gbl, const char *name, size_t n, const char **text,
                              int32_t) {
  *text = nullptr;
  n = text_len(name, n);
  if (gbl == nullptr || gbl->nlsgdnpc == nullptr) return 0;
  nlepe frame{};
  const char *value = nullptr;
  size_t len = 0;
  if (nlpagsp(&frame, gbl->nlsgdnpc, name, n, 0, &value, &len) != 0) {
    if (frame.nlepenerrs != 0 && frame.nlepestk[frame.nlepenerrs - 1].nlertcode == NLPA_ERR_NOKEY)
      return 0;
    nngmp2e(gbl, &frame);
    return 0;
  }
  *text = value;
  return len;
}

size_t nngmpgs_get_string(nlstdgd *gbl, const char *name, size_t n, const char **text) {
  return nngmpgd_get_string_drv(gbl, name, n, text, 0);
}

size_t nngmpga_get_addr(nlstdgd *gbl, const char *name, size_t n, const char **text) {
  return nngmpgd_get_string_drv(gbl, name, n, text, 1);
}

}  // extern "C"

// Data buffers in the names client interface: each builder makes or reuses
// the caller's buffer inside an error frame, so a raised allocation
// failure comes back as NNC 400, and invalid input as the builder's error.
#include <stdlib.h>
#include <string.h>

#include "network/names/client/names_client.h"
#include "network/names/common/names_errors.h"

namespace {

// What to build.
enum class kind { dname, text, octets, meta, any };
// One shape for every builder, so guarded_build needs a single frame. Only text reads syntax, and
// only meta reads code and flags; the other kinds ignore them.
struct request {
  kind what;
  nncistx syntax;
  const void *data;
  size_t len;
  uint32_t code;
  uint16_t flags;
};

// 1 built, 0 invalid input, -1 an error was raised.
int32_t guarded_build(nncpctx *ctx, const request &r, nncidbuf **buf) {
  nlercx *cx = ctx->gbl_nncpctx->nlsgdnsc;
  nlerfc fr;
  int32_t ok = 0;
  // slgset gives 0 when the frame is set; a raised error comes back here with a nonzero value and
  // falls through to the -1 return.
  if (slgset(&fr.nlerfcofr) == 0) {
    fr.nlerfcprv = cx->nlercxtfr;
    cx->nlercxtfr = &fr;
    switch (r.what) {
      case kind::dname:
        ok = nngxidb_init_dname_datbuf(ctx, static_cast<const char *>(r.data), r.len, buf);
        break;
      case kind::text:
        ok = nngxitx_init_text(ctx, r.syntax, static_cast<const char *>(r.data), r.len, buf);
        break;
      case kind::octets:
        ok = nngxiub_init_ub(ctx, r.data, r.len, buf);
        break;
      case kind::meta:
        ok = nngximt_init_meta(ctx, r.code, r.flags, buf);
        break;
      case kind::any:
        ok = nngxian_init_any(ctx, buf);
        break;
    }
    // The frame lives on this stack, so it must be unlinked before returning; a later raise would
    // otherwise jump into a function that has ended.
    cx->nlercxtfr = fr.nlerfcprv;
    return ok;
  }
  return -1;
}

// Turns the builder's result into an error number: 1 gives 0, -1 gives NNCE_NOMEM, and 0 gives the
// code passed as invalid.
int32_t build(nlstdgd *gbl, const request &r, nncidbuf **buf, int32_t invalid) {
  nncpctx *ctx = nullptr;
  int32_t rc = nncpcin_maybe_init(gbl, &ctx, 0);
  if (rc != 0) return rc;
  int32_t ok = guarded_build(ctx, r, buf);
  if (ok > 0) return 0;
  if (ok < 0) return nncpper_push_err(gbl, NNCE_NOMEM);
  if (r.what == kind::dname || r.what == kind::text) {
    const char *text = static_cast<const char *>(r.data);
    // A zero length with non-null text means NUL-terminated, so "abc" passed with 0 is recorded
    // with length 3.
    size_t len = r.len == 0 && text != nullptr ? strlen(text) : r.len;
    nlerrec(gbl->nlsgdnsc, NNC_FACILITY, invalid, 1, NLER_PTEXT, static_cast<unsigned>(len), text);
    return invalid;
  }
  return nncpper_push_err(gbl, invalid);
}

}  // namespace

extern "C" {

int32_t nnciidn(nlstdgd *gbl, const char *text, size_t len, nncidbuf **buf) {
  return build(gbl, {kind::dname, NNCI_STX_DOMAIN, text, len, 0, 0}, buf, NNCE_BADNAME);
}

// Rejected text is reported as NNCE_BADNVSTR whichever syntax was passed.
int32_t nnciitx(nlstdgd *gbl, nncistx syntax, const char *text, size_t len, nncidbuf **buf) {
  return build(gbl, {kind::text, syntax, text, len, 0, 0}, buf, NNCE_BADNVSTR);
}

// A raised error and a rejected input both come back as NNCE_NOMEM here.
int32_t nnciiub(nlstdgd *gbl, const void *bytes, size_t len, nncidbuf **buf) {
  return build(gbl, {kind::octets, NNCI_STX_OCTET, bytes, len, 0, 0}, buf, NNCE_NOMEM);
}

int32_t nnciimt(nlstdgd *gbl, uint32_t code, uint16_t flags, nncidbuf **buf) {
  return build(gbl, {kind::meta, NNCI_STX_META, nullptr, 0, code, flags}, buf, NNCE_BADMETA);
}

int32_t nnciian(nlstdgd *gbl, nncidbuf **buf) {
  return build(gbl, {kind::any, NNCI_STX_NULL, nullptr, 0, 0, 0}, buf, NNCE_NOMEM);
}

// Null is accepted, since free ignores it; nnfcrde relies on this for slots that never got a
// buffer.
void nncifdb(nlstdgd *, nncidbuf *buf) { free(buf); }

}  // extern "C"

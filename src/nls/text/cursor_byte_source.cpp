// Reading one character from a byte source into a writing cursor (lxmnsg).
// The source gives one byte per call, -1 at its end. For a shift-state set
// the source's mode survives between calls in ctx->lxglonss, and the cursor
// is brought to the mode of each character with the shift byte it needs.
#include "nls/text/cursor_internal.h"

namespace {

void store(lxstp* c, uint8_t b, lxglo* ctx) {
  *c->lxstpcur.lxstpvar++ = b;
  ++ctx->lxglobwr;
}

}  // namespace

extern "C" lxwchar lxmnsg(lxmbytef source, void* srcctx, lxstp* c, uint32_t max, lxglo* ctx,
                          int* end) {
  const lxhnd* h = c->lxstplid;
  const uint32_t room = lxmleft(c) < max ? lxmleft(c) : max;
  ctx->lxglobwr = 0;
  ctx->lxglobrd = 0;
  ctx->lxgloerr = LXE_OK;
  *end = 0;
  if (room < h->lxhndmax + (c->lxstpshf ? 1u : 0u)) {
    ctx->lxgloerr = LXSTP_E_ROOM;
    return 0;
  }
  auto next = [&]() -> int {
    int r = source(srcctx);
    if (r >= 0) ++ctx->lxglobrd;
    return r;
  };
  int r = next();
  if (r < 0) {
    *end = 1;
    return 0;
  }
  auto b = static_cast<uint8_t>(r);
  if (h->lxhndflg & LXHND_BYTEEXACT) {
    store(c, b, ctx);
    return b;
  }
  unsigned len;
  if (c->lxstpshf) {
    while (lxmisshift(c, b)) {
      ctx->lxglonss = b == h->lxhndsho ? 1 : 0;
      r = next();
      if (r < 0) {
        *end = 1;
        if (ctx->lxglonss) {
          ctx->lxgloerr = LXSTP_E_INCOMPLETE;
        } else if (c->lxstpsts) {
          store(c, h->lxhndshi, ctx);
          c->lxstpsts = 0;
        }
        return 0;
      }
      b = static_cast<uint8_t>(r);
    }
    if (c->lxstpsts != ctx->lxglonss) {
      store(c, ctx->lxglonss ? h->lxhndsho : h->lxhndshi, ctx);
      c->lxstpsts = ctx->lxglonss;
    }
    len = ctx->lxglonss ? lxmclen(c, nullptr) : 1;
  } else {
    len = (lxmclass(lxmclasstab(h, lxmcs(c, ctx)), b) & LXCC_FOLLOW) + 1u;
  }
  // A class that promises more bytes than the room holds stops here.
  if (ctx->lxglobwr + len > room) {
    ctx->lxgloerr = LXSTP_E_ROOM;
    return 0;
  }
  store(c, b, ctx);
  lxwchar value = b;
  for (unsigned i = 1; i < len; ++i) {
    r = next();
    if (r < 0) {
      *end = 1;
      ctx->lxgloerr = LXSTP_E_INCOMPLETE;
      return 0;
    }
    store(c, static_cast<uint8_t>(r), ctx);
    value = (value << 8) | static_cast<uint8_t>(r);
  }
  return value;
}

// The BER context: making and freeing it, and what the writer and the
// reader share (attribute defaults and checks, error recording).
#include <stdlib.h>
#include <string.h>

#include "core/os/os_alloc.h"
#include "network/common/errors/error_stack.h"
#include "network/common/messages/message_context.h"
#include "network/names/ber/ber.h"

// Sets up and tears down the context that the reader and the writer share, and holds the steps
// both run before touching an element. A typical element call checks that the context is usable,
// fills in default attributes, verifies them, and only then reads or writes. Errors are recorded
// on the stack reached through the global context and also returned as codes.
static_assert(sizeof(nplgelt) == 24, "a reader stack entry is six 32-bit words");

extern "C" {

// Returns the code it was given even when there is nowhere to record it, so callers can record and
// return in one statement.
int32_t nplpper_push_error(nplctx *ctx, int32_t error, int32_t nargs, uint32_t a1, uint32_t a2) {
  nlercx *cx = ctx != nullptr && ctx->gbl_nplctx != nullptr ? ctx->gbl_nplctx->nlsgdnsc : nullptr;
  if (cx == nullptr) return error;
  if (nargs == 0)
    nlerrec(cx, NPL_FACILITY, error, 0);
  else if (nargs == 1)
    nlerrec(cx, NPL_FACILITY, error, 1, NLER_PNUM, static_cast<unsigned>(a1));
  else
    nlerrec(cx, NPL_FACILITY, error, 2, NLER_PNUM, static_cast<unsigned>(a1), NLER_PNUM,
            static_cast<unsigned>(a2));
  return error;
}

// The flag makes nplpcin_check_initted refuse later calls on this context, so this is for errors
// that leave the stream position unknown, such as a failed read callback.
int32_t nplpfail(nplctx *ctx, int32_t error) {
  ctx->flags_nplctx |= NPLF_FAILED;
  return error;
}

void nplpnomem(nplctx *ctx, int32_t code) {
  nlstdgd *gbl = ctx != nullptr ? ctx->gbl_nplctx : nullptr;
  if (gbl != nullptr && gbl->nlsgdnsc != nullptr) nlerasi(gbl->nlsgdnsc, NPL_FACILITY, code, 8, 0);
}

int32_t nplpcin_check_initted(nplctx *ctx) {
  if (ctx == nullptr) return NPLE_NOCTX;
  if (ctx->flags_nplctx & NPLF_FAILED) return nplpper_push_error(ctx, NPLE_UNUSABLE, 0, 0, 0);
  return 0;
}

// With no caller attributes the result points at own, which must therefore outlive its use.
nplattr *nplpsda_set_def_attr(nplattr *attr, nplattr *own, uint32_t cons, uint32_t utag) {
  if (attr == nullptr) {
    memset(own, 0, sizeof *own);
    own->mask_nplattr = NPLA_CLASS | NPLA_CONS | NPLA_TAG;
    own->class_nplattr = NPL_UNIVERSAL;
    own->tag_nplattr = utag;
    attr = own;
  }
  // Overwrites the caller's value too: the operation, not the caller, decides between primitive
  // and constructed.
  attr->cons_nplattr = cons;
  attr->mask_nplattr |= NPLA_CONS;
  return attr;
}

int32_t nplpvat_verify_attr(nplctx *ctx, nplattr *attr, uint32_t strict_utag) {
  if (!(attr->mask_nplattr & NPLA_CLASS)) return nplpper_push_error(ctx, NPLE_NOCLASS, 0, 0, 0);
  if (!(attr->mask_nplattr & NPLA_TAG)) return nplpper_push_error(ctx, NPLE_NOTAG, 0, 0, 0);
  // Keeps only the two class bits, so 0xA0 becomes 0x80.
  attr->class_nplattr &= 0xC0u;
  attr->cons_nplattr &= NPL_CONSTRUCTED;
  uint32_t tag = attr->tag_nplattr;
  if (tag >= NPL_MAXTAG) return nplpper_push_error(ctx, NPLE_TAGRANGE, 1, tag, 0);
  if (attr->class_nplattr != NPL_UNIVERSAL) return 0;
  // Binds universal tags only; other classes have already returned, and 0 accepts any listed type.
  if (strict_utag != 0 && tag != strict_utag) return nplpper_push_error(ctx, NPLE_UNIVTYPE, 0, 0, 0);
  switch (tag) {
    case 1: case 2: case 3: case 4: case 5: case 6: case 16: case 22: case 24: case 27:
      return 0;
    default:
      return nplpper_push_error(ctx, NPLE_BADUNIV, 1, tag, 0);
  }
}

int32_t npliini_initpc(nlstdgd *gbl, nplrdcb rd, nplwrcb wr, nplflcb fl, void *usr, nplctx **out) {
  // Stands in for the context so that errors can be recorded before one exists.
  nplctx probe{};
  probe.gbl_nplctx = gbl;
  if (out == nullptr || gbl == nullptr) return NPLE_NOCTX;
  *out = nullptr;
  nlepe pe{};
  if (gbl->nlsgdnec == nullptr ||
      nlemfireg(&pe, gbl->nlsgdnec, NPL_FACILITY, NPL_PRODUCT, 7, "NPL", 3) != 0)
    return nplpper_push_error(&probe, NPLE_REGISTER, 0, 0, 0);
  if (rd == nullptr || wr == nullptr || fl == nullptr)
    return nplpper_push_error(&probe, NPLE_NOCALLBACK, 0, 0, 0);
  auto *ctx = static_cast<nplctx *>(slalloc(sizeof(nplctx)));
  if (ctx == nullptr) {
    nplpnomem(&probe, NPLI_NOMEM_CTX);
    return NPLI_NOMEM_CTX;
  }
  memset(ctx, 0, sizeof *ctx);
  // The extra entry holds the header of the next element when NPL_MAXDEPTH elements are already
  // open.
  size_t stack = (NPL_MAXDEPTH + 1) * sizeof(nplgelt);
  ctx->rstack_nplctx = static_cast<nplgelt *>(slalloc(stack));
  if (ctx->rstack_nplctx == nullptr) {
    free(ctx);
    nplpnomem(&probe, NPLI_NOMEM_STACK);
    return NPLI_NOMEM_STACK;
  }
  memset(ctx->rstack_nplctx, 0, stack);
  ctx->read_nplctx = rd;
  ctx->write_nplctx = wr;
  ctx->flush_nplctx = fl;
  ctx->usr_nplctx = usr;
  ctx->gbl_nplctx = gbl;
  ctx->root_nplctx.kind_nploelt = NPLO_SHORT;
  *out = ctx;
  return 0;
}

void nplidei_deinitpc(nplctx *ctx) {
  if (ctx == nullptr) return;
  free(ctx->rstack_nplctx);
  // The root element is embedded in the context, so its children and content are released
  // separately, before the context itself.
  nplpfol_free_olist(ctx, &ctx->root_nplctx);
  free(ctx->root_nplctx.data_nploelt);
  free(ctx->rbuf_nplctx);
  free(ctx);
}

}  // extern "C"

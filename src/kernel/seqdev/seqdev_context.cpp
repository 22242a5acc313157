// The sequential layer's context, its record sizes and its fixed answers to
// the framework's queries.
#include <string.h>

#include "kernel/seqdev/seqdev_internal.h"

// The device record keeps its layout: fixed-width words and texts only.
static_assert(sizeof(skgfqdev) == 816, "device record size");
static_assert(offsetof(skgfqdev, skgfqdevpart) == 544, "device record's allocated part");
static_assert(offsetof(skgfqfil, skgfqfilpart) % alignof(skgfqfilp) == 0, "file record part");

skgfqctx* skgfqctx_g = nullptr;

extern "C" void skgfqpini(slerc* err, skgfqctx* ctx, const skgcb* cb, kgsmp* gctx) {
  slseti(err);
  memset(ctx, 0, sizeof *ctx);
  if (cb != nullptr) ctx->skgfqcb = *cb;
  ctx->skgfqgctx = gctx;
  skgfqctx_g = ctx;
  for (int i = 0; i < SKGFQ_SIGNALS; ++i) {
    ctx->skgfqsighdl[i] = SSLSIG_DFL;
    ctx->skgfqsigreg[i] = -1;
  }
  ctx->skgfqobject.sbtobjcount = SBT_OBJECT_UNSET;
}

extern "C" size_t skgfqgsz(uint32_t kind) {
  switch (kind) {
    case 1: return sizeof(skgfqdev);
    case 2: return sizeof(skgfqfil);
    case 3: return sizeof(skgfqsb);
    default: return 0;
  }
}

extern "C" uint32_t skgfqqib(uint32_t /*query*/) { return 0; }

// The parameter the device type understands, for a caller asking about
// device parameters (0x2) of backup devices (0x4).
extern "C" void skgfgparms(skgfqctx* /*ctx*/, uint32_t mask, char* name, char* format) {
  if ((mask & 0x2u) != 0 && (mask & 0x4u) != 0) {
    memcpy(name, "BLKSIZE", sizeof "BLKSIZE");
    memcpy(format, "BLKSIZE=%d", sizeof "BLKSIZE=%d");
    return;
  }
  name[0] = '\0';
  format[0] = '\0';
}

// Device types: the one type for a caller asking about backup devices (0x4).
extern "C" void skgfgdvnt(skgfqctx* /*ctx*/, uint32_t kind, char* name, char* type) {
  name[0] = '\0';
  if ((kind & 0x4u) != 0) {
    memcpy(type, SKGFQ_TYPE_SBT, sizeof SKGFQ_TYPE_SBT);
  } else {
    type[0] = '\0';
  }
}

// kgffquery: can an operation be submitted in a mode? Only transfers and
// device allocation depend on the mode; the other device operations are
// never asked about.
#include <string.h>

#include "kernel/fileio/file_framework_internal.h"

namespace {

uintptr_t addr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// Transfers (14 to 17) asynchronously: the process and the open file must
// both allow it.
uint32_t transfer(kgsmp* ctx, kgffhd* hd, const kgffprm* p) {
  const kgffpga* pga = kgffpgap(ctx);
  if (pga->kgffpgnoa != 0) return 0;
  slerc err;
  slseti(&err);
  kgffiov* iov = kgffgiov(ctx, hd, kgffpn(p, 1), 1, &err);
  if (iov == nullptr || iov->kgffiovos->skgfriovasync == 0) return 0;
  const uintptr_t* flag = kgffpp<const uintptr_t>(p, 3);
  if ((flag == nullptr || *flag != 2) && kgffios(ctx) != 0) return 0;
  return 1;
}

// Device allocation: asked asynchronously, the device itself must say.
uint32_t allocation(kgsmp* ctx, kgffhd* hd, const kgffprm* p) {
  if (kgffios(ctx) != 0) return 0;
  if ((kgffpn(p, 4) & KGFF_DEV_ASYNC) == 0) return 1;
  if (kgffpgap(ctx)->kgffpgnod != 0) return 0;
  if (skgfqqib(1) == 1) return 1;
  slerc err;
  slseti(&err);
  kgffdev* dev = static_cast<kgffdev*>(kgffalo(ctx, hd, KGFF_T_DEV, 1));
  skgfqdev* os = dev->kgffdevos;
  uint32_t answer = 0;
  const char* name = kgffpp<const char>(p, 1);
  const char* type = kgffpp<const char>(p, 2);
  // A name or type the record cannot hold is no device the layer knows.
  if ((name == nullptr || strnlen(name, sizeof os->skgfqdevname) < sizeof os->skgfqdevname) &&
      (type == nullptr || strnlen(type, sizeof os->skgfqdevtype) < sizeof os->skgfqdevtype)) {
    if (name != nullptr) strcpy(os->skgfqdevname, name);
    if (type != nullptr) strcpy(os->skgfqdevtype, type);
    skgfgdvi(&err, kgffpgap(ctx)->kgffpgqc, os, nullptr);
    answer = os->skgfqdevinfo[2];
  } else {
    skgfseterr(&err, SKGFQ_ERR_DEV_NAME, 0);
  }
  kgfffre(ctx, hd, KGFF_T_DEV, dev);
  kgecss(ctx, ctx->kgefac, &err);
  return answer;
}

}  // namespace

extern "C" uint32_t kgffquery(kgsmp* ctx, kgffhd* hd, uint32_t op, const kgffprm* p, uint32_t mode) {
  if (!kgffhdlive(hd)) kgesicu(ctx, ctx->kgefac, KGFF_E_QUERY, 1, KGENUM(addr(hd)));
  const kgffprm none = {};
  if (p == nullptr) p = &none;
  if (op >= KGFF_OP_READ && op <= KGFF_OP_VWRITE) {
    return mode == KGFF_MODE_SYNC || mode == KGFF_MODE_QUEUED ? 1 : transfer(ctx, hd, p);
  }
  if (op == KGFF_OP_DEVALLOC) return allocation(ctx, hd, p);
  if (op >= KGFF_OP_DEVCMD && op <= KGFF_OP_PCLOSE) kgesicu(ctx, ctx->kgefac, KGFF_E_QUERY_DEV, 1, KGENUM(op));
  return 1;
}

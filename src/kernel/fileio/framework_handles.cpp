// Handles: connecting a user to a context with a table of its own for open
// files and devices, and disconnecting it, which closes the open files the
// handle owns.
#include <string.h>

#include "kernel/fileio/file_framework_internal.h"

namespace {

// Builds a handle inside a heap of its own and connects it to two tables: the context's, through
// which registered files are found, and the caller's, which keeps the handle's open files and
// devices under a slot reserved for it. Disconnecting takes this apart in an order that keeps each
// piece until its last use. The open files hang on one list per process, shared by its handles, so
// a handle has to pick out its own there.
const char* const kHandleName = "KGFF handle";
const char* const kHeapName = "KGFF handle heap";
const char* const kHeapDescName = "KGFF handle heap descriptor";
const char* const kVecBufName = "KGFF vec buf";

uintptr_t addr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

kgffhd* fill(kgsmp* ctx, kgffhhp* hp, kgffcx* cx, kgkcx* own, kgkhd* volatile* fth, kgkhd* volatile* oth) {
  const size_t sizes[1] = {0};
  const uint32_t classes[1] = {0};
  kghini(ctx, &hp->kgffhhpds, KGFF_EXTSIZE, ctx->kgsmpg, KGSMV_NONE, KGSMV_NONE, KGSMV_NONE, 1, sizes, classes,
         0, kHeapName);
  kgffhd* hd = static_cast<kgffhd*>(kghalp(ctx, &hp->kgffhhpds, sizeof(kgffhd), 1, nullptr, kHandleName));
  hd->kgffhdcx = cx;
  hd->kgffhdhp = hp;
  *fth = kgkcon(ctx, cx->kgffcxtab);
  hd->kgffhdfth = *fth;
  hd->kgffhdfsl = cx->kgffcxslot;
  *oth = kgkcon(ctx, own);
  hd->kgffhdoth = *oth;
  hd->kgffhdosl = kgkrsvslot(ctx, own);
  hd->kgffhdsame = own == cx->kgffcxtab ? 1 : 0;
  for (kgffqg& g : hd->kgffhdqg) {
    kgglkini(&g.kgffqgrun);
    kgglkini(&g.kgffqgpend);
  }
  for (kgglk& l : hd->kgffhdfre) kgglkini(&l);
  // kgffalo takes this from the handle's free list or, as that is still empty, from its heap, so
  // kgffhdhp and the lists must be set up first.
  hd->kgffhdsb = static_cast<kgffrsb*>(kgffalo(ctx, hd, KGFF_T_RIOSB, 1));
  hd->kgffhdchk = KGFF_HD_CHECK;
  return hd;
}

bool queues_empty(const kgffhd* hd) {
  for (const kgffqg& g : hd->kgffhdqg) {
    if (!kgfflempty(&g.kgffqgrun) || !kgfflempty(&g.kgffqgpend)) return false;
  }
  return true;
}

}  // namespace

extern "C" kgffhd* kgffcon(kgsmp* ctx, kgffcx* cx, kgkcx* own) {
  if (!kgffcxlive(cx) || own == nullptr) kgesicu(ctx, ctx->kgefac, KGFF_E_CONNECT, 2, KGENUM(addr(cx)), KGENUM(addr(own)));
  kgffhhp* hp = static_cast<kgffhhp*>(kghalf(ctx, ctx->kgsmpg, sizeof(kgffhhp), 1, nullptr, kHeapDescName));
  // Volatile because fill sets them after slgset has returned; otherwise their values would be
  // indeterminate once an error jumps back here.
  kgkhd* volatile fth = nullptr;
  kgkhd* volatile oth = nullptr;
  kgefr fr;
  if (slgset(&fr.kgefrjbf) == 0) {
    kgefrpsh(ctx, &fr);
    kgffhd* hd = fill(ctx, hp, cx, own, &fth, &oth);
    kgefrpop(ctx, &fr);
    return hd;
  }
  kgeba ba;
  kgebapsh(ctx, &ba);
  // A connection that is still null was never made, so the cleanup undoes just what fill had
  // reached.
  if (oth != nullptr) kgkdcn(ctx, oth);
  if (fth != nullptr) kgkdcn(ctx, fth);
  kghfrh(ctx, &hp->kgffhhpds);
  kghfrf(ctx, ctx->kgsmpg, hp, kHeapDescName);
  kgebapop(ctx, &ba);
  kgerse(ctx);
}

extern "C" void kgffdcn(kgsmp* ctx, kgffhd* hd) {
  if (!kgffhdlive(hd)) kgesicu(ctx, ctx->kgefac, KGFF_E_DISCONNECT, 1, KGENUM(addr(hd)));
  if (!queues_empty(hd)) kgesicu(ctx, ctx->kgefac, KGFF_E_BUSY, 1, KGENUM(addr(hd)));
  kgkclrslot(ctx, hd->kgffhdoth, static_cast<uint32_t>(hd->kgffhdosl));

  // Close every open file of the process that this handle owns.
  kgffpga* pga = kgffpgap(ctx);
  kgglk* head = &pga->kgffpgopen;
  for (kgglk* l = head->kgglknxt; l != head;) {
    kgglk* next = l->kgglknxt;
    // The cast relies on the link being the first member of kgffiov.
    kgffiov* iov = reinterpret_cast<kgffiov*>(l);
    if (iov->kgffiovhd == hd) {
      slerc err;
      kgffiovcls(ctx, iov, &err);
      kgfflrm(l);
    }
    l = next;
  }
  hd->kgffhdliov = nullptr;
  hd->kgffhdchk = 0;
  kgkdcn(ctx, hd->kgffhdfth);
  kgkdcn(ctx, hd->kgffhdoth);
  if (hd->kgffhdvbuf != nullptr) kghfrf(ctx, ctx->kgsmpg, hd->kgffhdvbuf, kVecBufName);
  // hd itself lies in the heap about to be freed, so hp is copied out first.
  kgffhhp* hp = hd->kgffhdhp;
  kghfrh(ctx, &hp->kgffhhpds);
  kghfrf(ctx, ctx->kgsmpg, hp, kHeapDescName);
}

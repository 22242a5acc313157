// The heap error report and the recovery journal of shared heaps.
//
// The report writes what it knows (the error, the memory around the
// address, the heap) through slot 0 and raises the internal error numbered
// by the heap error. A heap error met while a report is being written (a
// host output callback that uses a heap, a dump that trips) only writes a
// line and returns, so the first report can finish.
#include <string.h>

#include "kernel/errors/error_area_internal.h"
#include "kernel/heap/heap_internal.h"

namespace {

#define KGH_OUT(ctx, ...) kgsfslot((ctx), KGSF_WRF)->kgsfvwrf((ctx), __VA_ARGS__)

unsigned long ul(const void* p) { return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p)); }

// Bytes of memory dumped on each side of the address concerned.
constexpr uintptr_t kAround = 512;

void dump_around(kgsmp* ctx, const void* addr) {
  if (addr == nullptr) return;
  const uintptr_t a = reinterpret_cast<uintptr_t>(addr);
  const uintptr_t from = a < kAround ? 0 : a - kAround;
  KGH_OUT(ctx, "***** Dump of memory around addr 0x%lx: \n", ul(addr));
  kghmemdmp(ctx, kgsfslot(ctx, KGSF_WRF)->kgsfvwrf, reinterpret_cast<const void*>(from),
            static_cast<size_t>(a + kAround - from));
}

void pairs(kgsmp* ctx, const char* title, const kghrew* p, int32_t n, int32_t cap) {
  KGH_OUT(ctx, "%s", title);
  for (int32_t i = 0; i < n && i < cap; i++) {
    KGH_OUT(ctx, "  %lx %lx\n", ul(reinterpret_cast<const void*>(p[i].kghrewadr)),
            static_cast<unsigned long>(p[i].kghrewold));
  }
}

// Writes the recorded old values back, newest first.
void roll_back(kghrew* p, int32_t n) {
  for (int32_t i = n - 1; i >= 0; i--) *p[i].kghrewadr = p[i].kghrewold;
}
void roll_back(kghrep* p, int32_t n) {
  for (int32_t i = n - 1; i >= 0; i--) *p[i].kghrepadr = p[i].kghrepold;
}

}  // namespace

extern "C" void kgherror(kgsmp* ctx, kghds* h, int32_t errnum, const void* addr) {
  kghpg* pg = &ctx->kghpga;
  const int32_t hla = pg->kghpghla;
  const uint32_t lvl = pg->kghpghch;
  pg->kghpghch = 0;
  if (pg->kghpgerr > 0) {
    KGH_OUT(ctx, "**** Recursive heap error: %d addr=0x%lx, ds=%lx\n", errnum, ul(addr), ul(h));
    dump_around(ctx, addr);
    pg->kghpghch = lvl;
    return;
  }
  pg->kghpgerr++;
  KGH_OUT(ctx, "********** Internal heap ERROR %d addr=0x%lx *********\n\n", errnum, ul(addr));
  dump_around(ctx, addr);
  kghre* re = ctx->kgsmsp != nullptr ? &ctx->kgsmsp->kghrec : nullptr;
  if (h != nullptr && kghshared(h) && hla > 0 && re != nullptr) {
    KGH_OUT(ctx, "Recovery state: ds=%lx rtn=%lx *rtn=%lx szo=%d hdo=%d off=%d\n", ul(re->kghredsc),
            ul(re->kghrertn), ul(re->kghrertn != nullptr ? *re->kghrertn : nullptr), re->kghreszo,
            re->kghrehdo, re->kghreoff);
    pairs(ctx, " Szo:\n", re->kghrehdr, re->kghreszo, 24);
    pairs(ctx, " UB4o:\n", re->kghreub4, re->kghreu4o, 16);
    KGH_OUT(ctx, " Hdo:\n");
    for (int32_t i = 0; i < re->kghrehdo && i < 16; i++) {
      KGH_OUT(ctx, "  %lx %lx\n", ul(re->kghrehdp[i].kghrepadr), ul(re->kghrehdp[i].kghrepold));
    }
    KGH_OUT(ctx, " Off:\n");
    for (int32_t i = 0; i < re->kghreoff && i < 32; i++) {
      KGH_OUT(ctx, "  %lx %lx\n", ul(re->kghrelnk[i].kghrepadr), ul(re->kghrelnk[i].kghrepold));
    }
    KGH_OUT(ctx, " Hla: %ld\n", static_cast<long>(hla));
    kghidmp(ctx, h, 0);
    kghcln(ctx);
    pg->kghpghla = 1;
    kghlfre(ctx, h);
  } else {
    if (h != nullptr) kghidmp(ctx, h, 0);
    KGH_OUT(ctx, " Hla: %ld\n\n", static_cast<long>(hla));
  }
  pg->kghpgerr--;
  pg->kghpghch = lvl;
  // An event that silences internal errors cannot make a heap operation
  // go on.
  kgesic1(ctx, ctx->kgefac, errnum, KGENUM(reinterpret_cast<uintptr_t>(addr)));
  kgepop(ctx, ctx->kgefac, kgeintn(ctx, ctx->kgefac));
}

extern "C" void kghing(kgsmp* ctx) {
  if (ctx->kgsmsp != nullptr) memset(&ctx->kgsmsp->kghrec, 0, sizeof ctx->kgsmsp->kghrec);
}

extern "C" void kghcln(kgsmp* ctx) {
  if (ctx->kgsmsp == nullptr) return;
  kghre* re = &ctx->kgsmsp->kghrec;
  if (re->kghreszo > 24 || re->kghreu4o > 16 || re->kghrehdo > 16 || re->kghreoff > 32) {
    kgherror(ctx, re->kghredsc, KGHE_RECCOUNT, re);
  }
  kghds* h = re->kghredsc;
  if (h != nullptr) {
    const auto undo = [&] {
      roll_back(re->kghrelnk, re->kghreoff);
      roll_back(re->kghrehdp, re->kghrehdo);
      roll_back(re->kghreub4, re->kghreu4o);
      roll_back(re->kghrehdr, re->kghreszo);
    };
    switch (h->kghdsopc) {
      case KGHOP_NONE:
      case KGHOP_RELEASE:
        break;
      case KGHOP_EXTENT:
        // An extent not yet added goes back to where it came from.
        if (h->kghdsnex != nullptr && h->kghdsnex != h->kghdsfst) {
          kghxfree(ctx, h, &h->kghdsnex, h->kghdsfst == nullptr);
        }
        break;
      case KGHOP_ALLOC:
      case KGHOP_FREE:
      case KGHOP_FREEUNP:
      case KGHOP_FLUSH:
      case KGHOP_UNPIN:
      case KGHOP_REBAL:
        undo();
        break;
      case KGHOP_FREEHEAP:
        h->kghdsopc = KGHOP_NONE;
        kghfrh(ctx, h);
        break;
      default:
        KGH_OUT(ctx, "\nBad heap recovery opcode: %d\n", h->kghdsopc);
        kgherror(ctx, h, KGHE_RECOPC, h);
        return;
    }
    if (re->kghresub != nullptr && re->kghresub->kghdsopc != KGHOP_EXTENT &&
        re->kghresub->kghdsopc != KGHOP_RELEASE) {
      kgherror(ctx, re->kghresub, KGHE_RECSUB, re->kghresub);
    }
    h->kghdsopc = KGHOP_NONE;
  }
  re->kghreszo = re->kghreu4o = re->kghrehdo = re->kghreoff = 0;
  re->kghrepsz = 0;
  re->kghredsc = nullptr;
  re->kghresub = nullptr;
  kghevt(ctx);
}

extern "C" void kghaex(kgsmp* ctx, kghds* h, void* mem, size_t size) {
  if ((h->kghdsflg & KGHDS_INIT) == 0) kgherror(ctx, h, KGHE_NOTINIT, h);
  if (mem == nullptr || reinterpret_cast<uintptr_t>(mem) % KGH_GRAIN != 0 ||
      size < KGH_EXT_HDR + KGH_MINCHUNK) {
    return;
  }
  if (size - KGH_EXT_HDR > KGH_MAXCHUNKG) kgherror(ctx, h, KGHE_BIGEXTENT, mem);
  kghlget(ctx, h, ctx->kgsmsp != nullptr ? &ctx->kgsmsp->kghla08 : nullptr);
  kghxadd(ctx, h, mem, size);
  kghlfre(ctx, h);
}

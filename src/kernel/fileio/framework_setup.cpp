// Setting the framework up: the shared area with its pool of shared
// contexts, the per-process area with the operating-system layers'
// contexts, the process's limits and switches, and the post routine.
#include <string.h>

#include "kernel/fileio/file_framework_internal.h"

namespace {

const char* const kSgaName = "KGFF sga";
const char* const kPoolName = "KGFF contexts";

// The generic context of this process, for the state-object operations,
// which are called without one (see framework_contexts.cpp).
kgsmp* process_context = nullptr;

// Raises the error a layer left in its record, if any.
void raise_layer(kgsmp* ctx, const slerc* err) {
  if (err->slercoer != 0) kgecss(ctx, ctx->kgefac, err);
}

}  // namespace

kgsmp* kgffpctx() { return process_context; }

extern "C" void kgffsgi(kgsmp* ctx) {
  kgsms* sms = ctx->kgsmsp;
  kgffsga* sga = static_cast<kgffsga*>(kghalp(ctx, sms->kgsmsg, sizeof(kgffsga), 1, nullptr, kSgaName));
  sga->kgffsgpool = kghxrg(ctx, sms->kgsmsg, sizeof(kgffcx), KGFF_POOL_FLAGS, sms->kgffla, kPoolName, 0);
  sms->kgffsg = sga;
}

extern "C" void kgffshu(kgsmp* ctx) {
  kgffsga* sga = kgffsgap(ctx);
  if (sga != nullptr && sga->kgffsgpool != nullptr) kghxur(ctx, sga->kgffsgpool);
}

extern "C" void kgffpini(kgsmp* ctx) {
  kghds* pg = ctx->kgsmpg;
  kgffpga* pga = static_cast<kgffpga*>(kghalp(ctx, pg, sizeof(kgffpga), 1, nullptr, "KGFF pga"));
  kgglkini(&pga->kgffpgopen);
  pga->kgffpgrc = static_cast<skgfrctx*>(kghalp(ctx, pg, sizeof(skgfrctx), 1, nullptr, "SKGFR OSD context"));
  pga->kgffpgqc = static_cast<skgfqctx*>(kghalp(ctx, pg, sizeof(skgfqctx), 1, nullptr, "SKGFQ OSD context"));
  pga->kgffpgrw = static_cast<skgfrwctx*>(kghalp(ctx, pg, sizeof(skgfrwctx), 1, nullptr, "SKGFR wait context"));
  pga->kgffpgqw = static_cast<uintptr_t*>(kghalp(ctx, pg, sizeof(uintptr_t), 1, nullptr, "SKGFQ wait context"));
  ctx->kgffpg = pga;
  process_context = ctx;

  const skgcb* cb = kgffcbp(ctx);
  slerc err;
  skgfrpini(&err, pga->kgffpgrc, pga->kgffpgrw, cb, ctx);
  raise_layer(ctx, &err);
  skgfqpini(&err, pga->kgffpgqc, cb, ctx);
  raise_layer(ctx, &err);
}

extern "C" void kgffpdes(kgsmp*) {}

extern "C" void kgffpgi(kgsmp* ctx, uint32_t noasync, uint32_t noasyncdev, uint32_t limit, kgffntf ntf,
                        void* openarg, void* closearg, void* reusearg, uint32_t rolemask) {
  kgffpga* pga = kgffpgap(ctx);
  pga->kgffpgvec.kgffvecqry = kgffquery;
  pga->kgffpgvec.kgffvecsub = kgffsubmit;
  pga->kgffpgvec.kgffvecgo = kgffgo;
  pga->kgffpgvec.kgffvecchk = kgffchk;
  pga->kgffpgvec.kgffvecwat = kgffwat;
  pga->kgffpgpoll = skgfrqib(1);
  pga->kgffpgnoa = noasync;
  pga->kgffpgnod = noasyncdev;
  pga->kgffpgrmsk = rolemask;
  kgglkini(&pga->kgffpgopen);
  pga->kgffpgnopen = 0;
  pga->kgffpgfrw = 0;
  pga->kgffpggen = 0;
  pga->kgffpgkeep = 0;
  pga->kgffpglimr = 0;
  pga->kgffpgntf = ntf;
  pga->kgffpgnarg[KGFF_NTF_OPEN] = openarg;
  pga->kgffpgnarg[KGFF_NTF_CLOSE] = closearg;
  pga->kgffpgnarg[KGFF_NTF_REUSE] = reusearg;

  // The layer answers the smaller of the request and what the process's
  // descriptors allow.
  slerc err;
  const uint32_t requested = limit > INT32_MAX ? INT32_MAX : limit;
  const int32_t allowed = skgfrofl(&err, pga->kgffpgrc, static_cast<int32_t>(requested));
  raise_layer(ctx, &err);
  const uint32_t got = allowed < 0 ? 0 : static_cast<uint32_t>(allowed);
  pga->kgffpglim = got < requested ? got : requested;
  if (pga->kgffpglim == 0) kgesicu(ctx, ctx->kgefac, KGFF_E_LIMIT, 1, KGENUM(limit));
}

extern "C" void kgffpg2(kgsmp* ctx) {
  ctx->kgsfpa[1] = reinterpret_cast<void*>(kgffrpst);
  // The process's wait handle goes where other processes look for it: the
  // fourth word of the framework's area inside the record of kgsupg_.
  char* record = static_cast<char*>(kgffownw(ctx));
  if (record == nullptr) return;
  uintptr_t* area = reinterpret_cast<uintptr_t*>(record + kgsfslot(ctx, KGSF_FFOFF)->kgsfvnum);
  area[3] = static_cast<uintptr_t>(kgffpgap(ctx)->kgffpgrw->skgfrwpid);
}

extern "C" kgffvec* kgffgiv(kgsmp* ctx) { return &kgffpgap(ctx)->kgffpgvec; }

extern "C" void kgffsusr(kgsmp* ctx, uint32_t role) {
  // A role beyond the word's bits has no bit to set.
  kgffpgap(ctx)->kgffpgrole = role < 8 * sizeof(uintptr_t) ? static_cast<uintptr_t>(1) << role : 0;
}

extern "C" uint32_t kgffios(kgsmp* ctx) {
  const kgffpga* pga = kgffpgap(ctx);
  return pga->kgffpgrole != 0 && (pga->kgffpgrole & pga->kgffpgrmsk) != 0 ? 1 : 0;
}

extern "C" void kgffgdvnt(kgsmp* ctx, uint32_t kind, char* name, char* type) {
  skgfgdvnt(kgffpgap(ctx)->kgffpgqc, kind, name, type);
}

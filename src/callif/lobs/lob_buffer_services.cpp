// The services of client-side LOB buffering (see lob_buffer_services.h):
// the table the object layer calls through, the session's pool and the
// environment's registration.
#include "callif/lobs/lob_buffer_services.h"

#include "callif/errors/error_handles.h"
#include "callif/handles/handles.h"
#include "callif/heaps/heaps.h"
#include "callif/lobs/lob_internal.h"
#include "callif/lobs/lob_transfer.h"

using namespace kpul;

namespace {

kplobbctx *bctx(void *lctx) { return static_cast<kplobbctx *>(lctx); }
kpdUsr *session(void *lctx) { return bctx(lctx)->svc_kplobbctx->User_kpdSvc; }
kolbus *pool_state(void *lctx) { return static_cast<kolbus *>(session(lctx)->lbs_kpdUsr); }

// The error number a page transfer failed with, as kpulfrd and kpulfwr
// recorded it: the object layer passes it on.
int32_t page_result(kpdErr *err, int32_t r) {
  if (r == KPU_SUCCESS || r == KPU_SUCCESS_WITH_INFO) return 0;
  int32_t number = 0;
  if (r == KPU_ERROR && kpugdr(gh(err), 1, nullptr, &number, nullptr, 0, KPU_HTYPE_ERROR) == 0 && number != 0)
    return number;
  return r == KPU_INVALID_HANDLE ? KPUL_E_LOCATOR : r < 0 ? -r : r;
}

// A page transfer of the buffer layer: an unbuffered one-piece call on the
// locator, marked for its duration as the buffer layer's own (0x20 set,
// 0x10 clear) and restored afterwards.
template <typename Transfer>
int32_t page_io(void *lctx, Transfer transfer) {
  kplobbctx *c = bctx(lctx);
  kollloc *loc = c->loc_kplobbctx;
  const uint8_t flags = loc[6];
  loc[6] = static_cast<uint8_t>((flags & ~KOLL_F3_BUFFERING) | KOLL_F3_TRANSFER);
  const int32_t r = transfer(c);
  loc[6] = flags;
  return page_result(c->err_kplobbctx, r);
}

}  // namespace

extern "C" {

const kolbst kolbsu[2] = {
    {"KPUL", {kpulsfgl, kpulsfgx, kpulsfrd, kpulsfwr, kpulsfalo, kpulsffre, kpulsfgbp, kpulsfgfl, kpulsfusi}},
    {nullptr, {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}},
};

void kpulsfgl(void *lctx, kollloc **loc) { *loc = bctx(lctx)->loc_kplobbctx; }

void kpulsfgx(void *lctx, lxglo **glo, uint16_t *csid, uint8_t *form, uint16_t *width) {
  const kplobbctx *c = bctx(lctx);
  *glo = c->lxg_kplobbctx;
  *csid = c->csid_kplobbctx;
  *form = c->csfrm_kplobbctx;
  *width = c->chmw_kplobbctx;
}

int32_t kpulsfrd(void *lctx, kolboff offset, kolblen *amount, uint8_t *buf, kolblen bufsize, uint16_t csid,
                 uint8_t form) {
  return page_io(lctx, [&](kplobbctx *c) {
    return kpulfrd(c->svc_kplobbctx, c->err_kplobbctx, c->loc_kplobbctx, amount, offset, buf, bufsize, nullptr, nullptr,
                   csid, form);
  });
}

int32_t kpulsfwr(void *lctx, kolboff offset, kolblen *amount, uint8_t *buf, kolblen bufsize, uint16_t csid,
                 uint8_t form) {
  return page_io(lctx, [&](kplobbctx *c) {
    return kpulfwr(c->svc_kplobbctx, c->err_kplobbctx, c->loc_kplobbctx, amount, offset, buf, bufsize, KPUL_ONE_PIECE,
                   nullptr, nullptr, csid, form);
  });
}

void kpulsfalo(void *lctx, size_t size, const char *comment, void **out) {
  *out = kpuhhalo(gh(session(lctx)), size, comment);
}

void kpulsffre(void *lctx, void *p, const char *comment) { kpuhhfre(gh(session(lctx)), p, comment); }

void kpulsfgbp(void *lctx, kolbb **pool) {
  const kolbus *s = pool_state(lctx);
  *pool = s != nullptr ? s->bplkolbus : nullptr;
}

void kpulsfgfl(void *lctx, kolbb **head) {
  const kolbus *s = pool_state(lctx);
  *head = s != nullptr ? s->lrukolbus : nullptr;
}

void kpulsfusi(void *lctx, uint16_t pgsize, uint16_t count, kolbus **state) {
  kplobbctx *c = bctx(lctx);
  kpdUsr *usr = session(lctx);
  auto *bus = static_cast<kolbus *>(usr->lbs_kpdUsr);
  *state = bus;
  if (bus != nullptr && bus->flgkolbus == 1) return;
  if (bus == nullptr) {
    bus = static_cast<kolbus *>(kpuhhalo(gh(usr), sizeof(kolbus), "kpulsfusi: alloc session state"));
    if (bus == nullptr) return;
    usr->lbs_kpdUsr = bus;
    *state = bus;
  }
  // Pages of whole chunks: a chunk size the server cannot give leaves the
  // hint.
  uint32_t chunk = 0;
  const int32_t r = kpulpgsz(c->svc_kplobbctx, c->err_kplobbctx, c->loc_kplobbctx, &chunk);
  const uint16_t page = kolbpsz(r == KPU_SUCCESS || r == KPU_SUCCESS_WITH_INFO ? chunk : 0, pgsize);
  auto *pool = static_cast<kolbb *>(
      kpuhhalo(gh(usr), static_cast<size_t>(count) * sizeof(kolbb), "kpulsfini: Buffer Pool Initialization"));
  auto *head = static_cast<kolbb *>(kpuhhalo(gh(usr), sizeof(kolbb), "kpulsfini: LRU List Initialization"));
  if (pool == nullptr || head == nullptr) {
    // Without memory the session keeps a state that is not set up; the
    // object layer refuses to buffer through it.
    kpuhhfre(gh(usr), pool, "kpulsfust: free buffer pool");
    kpuhhfre(gh(usr), head, "kpulsfust: free LRU list");
    return;
  }
  kolbusi(bus, pool, head, page, count);
}

int32_t kpullbspgi(kpdEnv *env, const kolbst *table) {
  kgsmp *ctx = env->pga_kpdEnv;
  auto *pg = static_cast<kolbpg *>(ctx->kolbpga);
  if (pg != nullptr && pg->flgkolbpg == 1) return 0;
  pg = static_cast<kolbpg *>(kpuhhalp(gh(env), sizeof(kolbpg), "kpullbspgi: client-side KOLB's PGA initialization"));
  if (pg == nullptr) return KPU_E_NOMEM;
  pg->cstkolbpg = table;
  pg->flgkolbpg = 1;
  ctx->kolbpga = pg;
  return 0;
}

void kpullbsust(kpdUsr *usr) {
  auto *bus = static_cast<kolbus *>(usr->lbs_kpdUsr);
  if (bus == nullptr) return;
  if (bus->flgkolbus == 1) {
    for (uint16_t i = 0; i < bus->bmckolbus; i++)
      kpuhhfre(gh(usr), bus->bplkolbus[i].datkolbb, "kpulsfust: free buffer");
    kpuhhfre(gh(usr), bus->bplkolbus, "kpulsfust: free buffer pool");
    kpuhhfre(gh(usr), bus->lrukolbus, "kpulsfust: free LRU list");
  }
  // The state goes with the pool: a session freed and another allocated
  // in its place would otherwise leave it in the environment's heap.
  kpuhhfre(gh(usr), bus, "kpulsfust: free session state");
  usr->lbs_kpdUsr = nullptr;
}

}  // extern "C"

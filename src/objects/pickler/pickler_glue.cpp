// The environment's pickler record and context, and the allocators through
// which the pickler takes memory from the object environment: long-term
// memory is permanent in the session heap and goes with it; short-term
// memory is freeable in the process heap; object and TDS memory belongs
// to a duration of the object heap.
#include <string.h>

#include "objects/datatypes/collections/collection_pickling.h"
#include "objects/heap/object_heap.h"
#include "objects/pickler/pickler_glue.h"
#include "objects/pickler/user_type_callbacks.h"

namespace {

kgsmp* gctx(void* c) { return static_cast<kgsmp*>(c); }

}  // namespace

extern "C" {

void* kopolal(void* c, size_t size) {
  if (c == nullptr) return nullptr;
  kgsmp* ctx = gctx(c);
  return kghalp(ctx, ctx->kgsmup->kgsmug, size, 1, nullptr, "kopolal dvoid");
}

// Long-term memory is permanent: it cannot grow, and it is freed with its
// heap.
void* kopolrl(void* c, void*, size_t) {
  if (c == nullptr) return nullptr;
  kgesin(gctx(c), gctx(c)->kgefac, "kopolrl1", 0);
}

void kopolfr(void*, void*) {}

void* koposal(void* c, size_t size) {
  if (c == nullptr) return nullptr;
  kgsmp* ctx = gctx(c);
  return kghalf(ctx, ctx->kgsmpg, size, 1, nullptr, "koposal dvoid");
}

void* koposrl(void* c, void* block, size_t size) {
  if (c == nullptr) return nullptr;
  kgsmp* ctx = gctx(c);
  return kghgrw(ctx, ctx->kgsmpg, block, KGH_FREEABLE, size, nullptr, "koposrl dvoid");
}

void koposfr(void* c, void* block) {
  if (c == nullptr || block == nullptr) return;
  kgsmp* ctx = gctx(c);
  kghfrf(ctx, ctx->kgsmpg, block, "koposfr dvoid");
}

void* kopoisc(void* c) { return c; }

void* koporsm(void* c, void* old, size_t size) {
  if (c == nullptr) return nullptr;
  const kopodc* dc = static_cast<const kopodc*>(c);
  void* p = old;
  return kohrsc(dc->ctx_kopodc, static_cast<int64_t>(size), &p, dc->dur_kopodc, 1, "kopo object", nullptr,
                nullptr);
}

void* kopoatds(void* c, size_t size) {
  if (c == nullptr) return nullptr;
  const kopodc* dc = static_cast<const kopodc*>(c);
  return kohalc(dc->ctx_kopodc, size, dc->dur_kopodc, 0, "kopo tds", nullptr, nullptr);
}

void kopougi(kgsmp* ctx) {
  kghds* heap = ctx->kgsmup->kgsmug;
  auto* rec = static_cast<kopug*>(kghalp(ctx, heap, sizeof(kopug), 1, nullptr, "kopougi kopug"));
  rec->fcs_kopug = static_cast<kopefcs*>(kghalp(ctx, heap, sizeof(kopefcs), 1, nullptr, "kopougi kopefcs"));
  ctx->kgsmup->kopuga = rec;
}

// The user-type slots (13, 15, 17) and the collection slots (19 to 23)
// hold the user-type and collection callbacks, all over the environment's
// collection context: callers that need another context copy the vector,
// and one that does not still finds a context to run in, never a null one.
void kopoini(kgsmp* ctx) {
  kopug* rec = kopugp(ctx);
  rec->ctx_kopug = kopeini(ctx, kopolal, kopolrl, kopolfr, ctx, koposal, koposrl, koposfr, ctx->kgelxg);
  if (rec->ctx_kopug == nullptr) kgesin(ctx, ctx->kgefac, "kopoini1", 0);
  kopefcs* v = rec->fcs_kopug;
  memset(v, 0, sizeof *v);
  rec->col_kopug = kolctx{};
  rec->col_kopug.gp_kolctx = ctx;
  rec->col_kopug.duration_kolctx = KOHD_DEFAULT;
  v->iscre_kopefcs = kopoisc;
  v->orsz_kopefcs = koporsm;
  v->tdsalc_kopefcs = kopoatds;
  v->fdoctx_kopefcs = ctx;
  v->fdoalc_kopefcs = kopolal;
  v->uptsctx_kopefcs = &rec->col_kopug;
  v->uptsize_kopefcs = kopuuptsize;
  v->uptpctx_kopefcs = &rec->col_kopug;
  v->uptpick_kopefcs = kopupkl;
  v->uptupctx_kopefcs = &rec->col_kopug;
  v->uptupick_kopefcs = kopuupkl;
  v->colctx_kopefcs = &rec->col_kopug;
  v->colsize_kopefcs = kolcpsiz;
  v->colcon_kopefcs = kolcpcon;
  v->colitc_kopefcs = kolcpicon;
  v->colgne_kopefcs = kolcpinxt;
  v->colitd_kopefcs = kolcpidst;
}

kopectx* kopocpc(kgsmp* ctx) {
  kopectx* p = kopeini(ctx, koposal, koposrl, koposfr, ctx, koposal, koposrl, koposfr, ctx->kgelxg);
  if (p == nullptr) kgesin(ctx, ctx->kgefac, "kopocpc1", 0);
  return p;
}

void kopodst(kgsmp*, kopectx* pctx) { kopedst(pctx); }

int32_t kopocpy(kgsmp*) { return 0; }

}  // extern "C"

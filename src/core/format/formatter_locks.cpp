// The formatter's lock in its two builds. The single-thread build (the
// client library's) keeps two flags; the threaded build (the gateway
// programs') serialises the calls on a handle with a mutex and knows a
// nested call on the owning thread by the owner's thread id.
#include "core/format/formatter.h"
#include "core/format/formatter_internal.h"

namespace {

int32_t stinit(lsfoctx *oc) {
  oc->lock_lsfoctx.st = lsflkst{};
  return 0;
}

void stfini(lsfoctx *) {}

int32_t sttake(lsfoctx *oc) {
  lsflkst &l = oc->lock_lsfoctx.st;
  if (l.owner_lsflkst == 1) return 0;  // nested: the outer call holds it
  l.locked_lsflkst = 1;
  l.owner_lsflkst = 1;
  return 1;
}

void stgive(lsfoctx *oc, int32_t taken) {
  if (taken == 0) return;
  oc->lock_lsfoctx.st = lsflkst{};
}

// The caller's own hold also marks the owner, so that formatting calls it
// makes on its thread before releasing nest instead of waiting on it.
int32_t stcal(lsfoctx *oc) {
  oc->lock_lsfoctx.st.locked_lsflkst = 1;
  oc->lock_lsfoctx.st.owner_lsflkst = 1;
  return 0;
}

int32_t stcrl(lsfoctx *oc) {
  oc->lock_lsfoctx.st = lsflkst{};
  return 0;
}

int32_t mtinit(lsfoctx *oc) {
  lsflkmt &l = oc->lock_lsfoctx.mt;
  if (sltsmxi(oc->ts_lsfoctx, &l.mx_lsflkmt) != 0) return -1;
  sltstan(oc->ts_lsfoctx, &l.owner_lsflkmt);
  return 0;
}

void mtfini(lsfoctx *oc) { sltsmxd(oc->ts_lsfoctx, &oc->lock_lsfoctx.mt.mx_lsflkmt); }

int32_t mttake(lsfoctx *oc) {
  lsflkmt &l = oc->lock_lsfoctx.mt;
  sltstidr self{};
  sltstgi(oc->ts_lsfoctx, &self);
  // Only the owner itself can find its own id there.
  if (sltsteq(oc->ts_lsfoctx, &l.owner_lsflkmt, &self) != 0) return 0;
  if (sltsmna(oc->ts_lsfoctx, &l.mx_lsflkmt) != 0) return 0;
  sltstai(oc->ts_lsfoctx, &l.owner_lsflkmt, &self);
  return 1;
}

void mtgive(lsfoctx *oc, int32_t taken) {
  if (taken == 0) return;
  lsflkmt &l = oc->lock_lsfoctx.mt;
  sltstan(oc->ts_lsfoctx, &l.owner_lsflkmt);
  sltsmnr(oc->ts_lsfoctx, &l.mx_lsflkmt);
}

int32_t mtcal(lsfoctx *oc) {
  lsflkmt &l = oc->lock_lsfoctx.mt;
  const int32_t rc = sltsmna(oc->ts_lsfoctx, &l.mx_lsflkmt);
  if (rc == 0) {
    sltstidr self{};
    sltstgi(oc->ts_lsfoctx, &self);
    sltstai(oc->ts_lsfoctx, &l.owner_lsflkmt, &self);
  }
  return rc;
}

int32_t mtcrl(lsfoctx *oc) {
  lsflkmt &l = oc->lock_lsfoctx.mt;
  sltstan(oc->ts_lsfoctx, &l.owner_lsflkmt);
  return sltsmnr(oc->ts_lsfoctx, &l.mx_lsflkmt);
}

}  // namespace

const lsflkops lsflkopsst = {stinit, stfini, sttake, stgive, stcal, stcrl};
const lsflkops lsflkopsmt = {mtinit, mtfini, mttake, mtgive, mtcal, mtcrl};

extern "C" int32_t lsf3cal(lsfctx *h) {
  if (!lsfok(h)) return -1;
  return h->octx_lsfctx->lkops_lsfoctx->cal(h->octx_lsfctx);
}

extern "C" int32_t lsf3crl(lsfctx *h) {
  if (!lsfok(h)) return -1;
  return h->octx_lsfctx->lkops_lsfoctx->crl(h->octx_lsfctx);
}

// Package blocks: one per package name, holding the entry routine once it is
// located, the interface the package built and a reference count.
#include <cstring>

#include "core/registry/packages.h"

namespace {

// Reports a message with text as its one argument; pm must not be null, since its facility is read
// here.
void lpmbtext(lslmc *meta, lpmpcx *pm, uint8_t *errflag, int32_t msgno,
              const char *text) {
  lpmprec(meta, pm->fac_lpmpcx, errflag, msgno, 0, static_cast<int>(lwsfttxp),
          text, 0);
}

}  // namespace

// Length and bytes must both agree, so "ab" does not find a block named "abc".
extern "C" lpmppb *lpmpfindpb(lpmpcx *pm, const char *name, uint32_t nlen) {
  if (pm == nullptr || name == nullptr) return nullptr;
  const lpmll *list = &pm->pkgs_lpmpcx;
  for (lpmlle *e = list->head_lpmll.next_lpmlle;
       e != nullptr && e != &list->tail_lpmll; e = e->next_lpmlle) {
    // The cast holds only while lnk_lpmppb stays the first member of lpmppb.
    auto *pb = reinterpret_cast<lpmppb *>(e);
    if (pb->nlen_lpmppb == nlen &&
        std::memcmp(pb->name_lpmppb, name, nlen) == 0)
      return pb;
  }
  return nullptr;
}

// Makes a block and links it into the package list with a count of 0; lpmlload adds the first
// reference. It does not look for an existing block of the same name. out is written only on
// success.
extern "C" int32_t lpmpapb(lslmc *meta, lpmpcx *pm, lpmppb **out,
                           const char *name, uint32_t nlen, uint8_t *errflag) {
  if (pm == nullptr) return -1;
  if (out == nullptr || name == nullptr) {
    lpmbtext(meta, pm, errflag, LPMERR_NULLARG, "lpmpapb().");
    return -1;
  }
  // A name of 5 bytes takes 6 bytes behind the structure, the last for the NUL. The name goes when
  // the block is freed and must not be freed by itself.
  const size_t size = sizeof(lpmppb) + nlen + 1;
  auto *pb = static_cast<lpmppb *>(
      lpmpmalloc(meta, pm, size, "lpmpapb.c", __LINE__, "lpmpapb()", errflag));
  if (pb == nullptr) return -1;
  std::memset(pb, 0, size);
  pb->name_lpmppb = reinterpret_cast<char *>(pb + 1);
  std::memcpy(pb->name_lpmppb, name, nlen);
  pb->name_lpmppb[nlen] = '\0';
  pb->nlen_lpmppb = nlen;
  pb->flags_lpmppb = LPMPPB_NEW;
  pb->ifc_lpmppb = nullptr;
  pb->refs_lpmppb = 0;
  if (lpmllae(meta, &pm->pkgs_lpmpcx, &pb->lnk_lpmppb, errflag) != 0) {
    lpmbtext(meta, pm, errflag, LPMERR_STEP, "lpmpapb() - lpmllae()");
    if (lpmpfree(pm, pb, errflag) != 0)
      lpmbtext(meta, pm, errflag, LPMERR_RELEASE, "lpmpapb().");
    return -1;
  }
  if (slpmapb(meta, &pb->sys_lpmppb) != 0) {
    lpmbtext(meta, pm, errflag, LPMERR_STEP, "lpmpapb() - slpmapb()");
    // The block is already on the list at this point, so it is unlinked before its memory is
    // released.
    lpmllre(meta, &pm->pkgs_lpmpcx, &pb->lnk_lpmppb, errflag);
    if (lpmpfree(pm, pb, errflag) != 0)
      lpmbtext(meta, pm, errflag, LPMERR_RELEASE, "lpmpapb().");
    return -1;
  }
  *out = pb;
  return 0;
}

// Drops one reference and stores the number left in remaining. With 3 references it stores 2 and
// returns; at 0 the package is stopped, then the block is unlinked and freed. inst only supplies
// the contexts for the stop call and may be null.
extern "C" int32_t lpmpfpb(lslmc *meta, lpmpcx *pm, lpmppb *pb, lpmpins *inst,
                           int32_t *remaining, uint8_t *errflag) {
  if (pm == nullptr) return -1;
  if (pb == nullptr || remaining == nullptr) {
    lpmbtext(meta, pm, errflag, LPMERR_NULLARG, "lpmpfpb().");
    return -1;
  }
  // A block that nobody has counted yet (refs 0) is released at once.
  if (pb->refs_lpmppb > 0) pb->refs_lpmppb--;
  if (pb->refs_lpmppb > 0) {
    *remaining = pb->refs_lpmppb;
    return 0;
  }
  // A package that was located but whose start did not complete gets no stop call.
  const uint32_t started = LPMPPB_LOCATED | LPMPPB_STARTED;
  if ((pb->flags_lpmppb & started) == started && pb->fp_lpmppb != nullptr) {
    const uint32_t before = meta != nullptr ? lwemged(meta->comstk_lslmc) : 0;
    pb->fp_lpmppb(inst != nullptr ? inst->meta_lpmpins : nullptr,
                  inst != nullptr ? inst->primary_lpmpins : nullptr,
                  LPMP_MODE_STOP, 0, nullptr);
    lpmpchex(meta, before, errflag);
  }
  int32_t rc = 0;
  // A failed step is noted in rc and the release carries on, so one error does not keep the
  // remaining steps from running.
  if (lpmllre(meta, &pm->pkgs_lpmpcx, &pb->lnk_lpmppb, errflag) != 0) {
    lpmbtext(meta, pm, errflag, LPMERR_STEP, "lpmpfpb() - lpmllre().");
    rc = -1;
  }
  if (slpmfpb(meta, &pb->sys_lpmppb, errflag) != 0) {
    lpmbtext(meta, pm, errflag, LPMERR_STEP, "lpmpfpb() - slpmfpb().");
    rc = -1;
  }
  // lpmpfree works on a copy, which leaves the caller's flag as it was for lpmbtext.
  uint8_t relflag = *errflag;
  // Both pointers are taken before anything is freed, and the block comes last, so the loop does
  // not read pb after its release.
  void *const blocks[] = {pb->ifc_lpmppb, pb};
  for (void *b : blocks) {
    if (b == nullptr) continue;
    if (lpmpfree(pm, b, &relflag) != 0) {
      lpmbtext(meta, pm, errflag, LPMERR_RELEASE, "lpmpfpb().");
      relflag = 1;
      rc = -1;
    }
  }
  *remaining = 0;
  return rc;
}

extern "C" int32_t slpmapb(lslmc *meta, slpmppb *sys) {
  lpmpcx *pm = lpmpgpm(meta);
  if (pm == nullptr || sys == nullptr) return -1;
  sys->list_slpmppb = &pm->sys_lpmpcx.list_slpmpcx;
  sys->word_slpmppb = nullptr;
  return 0;
}

extern "C" int32_t slpmfpb(lslmc *meta, slpmppb *sys, uint8_t *errflag) {
  if (sys == nullptr) {
    lpmpcx *pm = lpmpgpm(meta);
    if (pm != nullptr) lpmbtext(meta, pm, errflag, LPMERR_NULLARG, "slpmfpb()");
    return -1;
  }
  sys->word_slpmppb = nullptr;
  return 0;
}

// Loading and unloading packages: one package instance per loaded package,
// counted per load; the entry routine starts the package on its first load
// and stops it when the last reference goes. Also the two operations a
// package's start uses to build its primary context and its interface.
#include <cstring>

#include "core/registry/packages.h"

namespace {

uint32_t lpmldepth(lslmc *meta) { return lwemged(meta->comstk_lslmc); }

void lpmlname(lslmc *meta, lpmpcx *pm, uint8_t *errflag, int32_t msgno,
              const char *name) {
  lpmprec(meta, pm->fac_lpmpcx, errflag, msgno, 0, static_cast<int>(lwsfttxp),
          name, 0);
}

// Finds the package instance whose block has exactly this name; false when
// the walk failed.
bool lpmlfind(lslmc *meta, lpmpcx *pm, const char *name, uint32_t nlen,
              lpmpins **found, uint8_t *errflag) {
  *found = nullptr;
  lpmlle *e = nullptr;
  for (;;) {
    // e is both the position to go on from and the result: null starts the walk, and null coming
    // back ends it.
    if (lpmllne(meta, &pm->insts_lpmpcx, e, &e, errflag) != 0) return false;
    if (e == nullptr) return true;
    auto *inst = reinterpret_cast<lpmpins *>(e);
    const lpmppb *pb = inst->pb_lpmpins;
    // The process's own instance and those of programs are skipped. The package flag is set only
    // once the entry routine is known, so a new instance whose package was not located does not
    // match either.
    if ((inst->flags_lpmpins & LPMPINS_PACKAGE) != 0 && pb != nullptr &&
        pb->nlen_lpmppb == nlen &&
        std::memcmp(pb->name_lpmppb, name, nlen) == 0) {
      *found = inst;
      return true;
    }
  }
}

// The load itself; the caller discards the error group when needed.
lslpd *lpmlload(lslmc *meta, lpmpcx *pm, const char *name, uint8_t *errflag) {
  const auto nlen = static_cast<uint32_t>(std::strlen(name));
  pm->insts_lpmpcx.busy_lpmll = 1;
  pm->pkgs_lpmpcx.busy_lpmll = 1;
  lpmpins *inst = nullptr;
  if (!lpmlfind(meta, pm, name, nlen, &inst, errflag)) {
    lpmprec(meta, pm->fac_lpmpcx, errflag, LPMERR_INTERNAL, LPMIC_LOADWALK,
            static_cast<int>(lwsfttxp), "Invalid list structure pointer", 0);
    pm->insts_lpmpcx.busy_lpmll = 0;
    pm->pkgs_lpmpcx.busy_lpmll = 0;
    return nullptr;
  }
  if (inst == nullptr) {
    // The instance list stays busy across lpmpali, the package list does not.
    pm->pkgs_lpmpcx.busy_lpmll = 0;
    lpmppb *made = nullptr;
    if (lpmpali(meta, pm, &inst, &made, name, nlen, errflag, 0) != 0) {
      lpmprec(meta, pm->fac_lpmpcx, errflag, LPMERR_LOADINST, 0, 0);
      pm->insts_lpmpcx.busy_lpmll = 0;
      return nullptr;
    }
  }
  lpmppb *pb = inst->pb_lpmpins;
  // Both counts rise before the package is located, so that lpmpfin on the failure paths below has
  // this load's reference to give back.
  inst->refs_lpmpins++;
  pb->refs_lpmppb++;

  // The entry routine is looked up once per block; later loads of the name use the stored address.
  if ((pb->flags_lpmppb & LPMPPB_LOCATED) == 0) {
    lpmpentry fp = nullptr;
    if (slpmloc(meta, &pb->sys_lpmppb, pb->name_lpmppb, pb->nlen_lpmppb,
                &fp) != 0) {
      lpmlname(meta, pm, errflag, LPMERR_LOADNOPKG, name);
      // Both lists are let go before lpmpfin takes the instance down.
      pm->insts_lpmpcx.busy_lpmll = 0;
      pm->pkgs_lpmpcx.busy_lpmll = 0;
      lpmpfin(meta, pm, inst, errflag);
      return nullptr;
    }
    pb->fp_lpmppb = fp;
    pb->flags_lpmppb |= LPMPPB_LOCATED;
    pb->flags_lpmppb &= ~LPMPPB_STARTED;
  }
  inst->flags_lpmpins |= LPMPINS_PACKAGE;
  pm->insts_lpmpcx.busy_lpmll = 0;
  pm->pkgs_lpmpcx.busy_lpmll = 0;
  // Marks the instance as starting; each way out from here resets it.
  inst->init_lpmpins = 1;
  // From the second successful load on, the entry routine is not called: the caller gets the same
  // descriptor and only the counts have grown.
  if ((pb->flags_lpmppb & LPMPPB_READY) != 0) {
    inst->init_lpmpins = 0;
    return pb->ifc_lpmppb;
  }

  const uint32_t before = lpmldepth(meta);
  // During this call the package is expected to create its primary context with lpmpmkpri and its
  // interface with lpmparrfuncs, both through the meta context passed here. That is why both are
  // checked again afterwards, and why neither list is marked busy while package code runs.
  const int32_t rc = pb->fp_lpmppb(inst->meta_lpmpins, inst->primary_lpmpins,
                                   LPMP_MODE_START, 0, nullptr);
  lpmpchex(meta, before, errflag);
  // LPMPPB_READY stays unset, so the next load of this name finds the instance and calls the entry
  // routine again.
  if (rc != 0) {
    // The instance stays registered with this load's reference.
    inst->init_lpmpins = 0;
    return nullptr;
  }
  if (inst->primary_lpmpins != nullptr) {
    // Set even when the interface turns out to be missing, so that the release through lpmpfpb
    // sends the package its stop call.
    pb->flags_lpmppb |= LPMPPB_STARTED;
    if (pb->ifc_lpmppb != nullptr) {
      pb->flags_lpmppb |= LPMPPB_READY;
      inst->init_lpmpins = 0;
      return pb->ifc_lpmppb;
    }
    lpmlname(meta, pm, errflag, LPMERR_LOADNOIFC, name);
  } else {
    lpmlname(meta, pm, errflag, LPMERR_LOADNOPRI, name);
  }
  inst->init_lpmpins = 0;
  lpmpfin(meta, pm, inst, errflag);
  return nullptr;
}

}  // namespace

// Returns null on failure. The depth of the error stack is taken first and handed to lpmpce at the
// end, on success and failure alike.
extern "C" lslpd *lpmploadpkg(lslmc *meta, const char *name) {
  lpmpcx *pm = lpmpgpm(meta);
  if (pm == nullptr) return nullptr;
  uint8_t errflag = 0;
  const uint32_t before = lpmldepth(meta);
  lslpd *ifc = nullptr;
  if (name == nullptr)
    lpmlname(meta, pm, &errflag, LPMERR_NULLARG, "lpmploadpkg().");
  else
    ifc = lpmlload(meta, pm, name, &errflag);
  lpmpce(meta, before);
  return ifc;
}

// Gives back one reference rather than forcing the package out: after two loads, the first delete
// leaves it running.
extern "C" int32_t lpmpdelete(lslmc *meta, const char *name) {
  lpmpcx *pm = lpmpgpm(meta);
  if (pm == nullptr) return -1;
  uint8_t errflag = 0;
  const uint32_t before = lpmldepth(meta);
  int32_t rc = -1;
  if (name == nullptr) {
    lpmlname(meta, pm, &errflag, LPMERR_NULLARG, "lpmpdelete().");
  } else {
    pm->insts_lpmpcx.busy_lpmll = 1;
    lpmpins *inst = nullptr;
    const bool walked =
        lpmlfind(meta, pm, name, static_cast<uint32_t>(std::strlen(name)),
                 &inst, &errflag);
    // Released before lpmpfin, which gets the instance with the list no longer busy.
    pm->insts_lpmpcx.busy_lpmll = 0;
    if (!walked) {
      lpmprec(meta, pm->fac_lpmpcx, &errflag, LPMERR_INTERNAL, LPMIC_DELWALK,
              static_cast<int>(lwsfttxp), "Invalid list structure pointer", 0);
    } else if (inst == nullptr) {
      lpmlname(meta, pm, &errflag, LPMERR_DELNOPKG, name);
    } else if (lpmpfin(meta, pm, inst, &errflag) != 0) {
      lpmprec(meta, pm->fac_lpmpcx, &errflag, LPMERR_CALLFIN, 0, 0);
    } else {
      rc = 0;
    }
  }
  lpmpce(meta, before);
  return rc;
}

// Creates the zeroed primary context of the instance that meta belongs to. An instance gets only
// one: a second call returns null, not the existing context.
extern "C" void *lpmpmkpri(lslmc *meta, size_t size) {
  lpmpins *inst = lpmpgins(meta);
  lpmpcx *pm = lpmpgpm(meta);
  if (inst == nullptr || pm == nullptr || inst->primary_lpmpins != nullptr)
    return nullptr;
  uint8_t errflag = 0;
  const uint32_t before = lpmldepth(meta);
  void *p = lpmpmalloc(meta, pm, size, "lpmpmkpri.c", __LINE__,
                       "lpmmkpri(): Out of Memory.", &errflag);
  if (p != nullptr) {
    std::memset(p, 0, size);
    inst->primary_lpmpins = p;
  }
  lpmpce(meta, before);
  return p;
}

// Builds the interface of the instance's package. A second call returns the descriptor already
// there and ignores value, count and routines. A count of 0 is accepted, even with null routines.
extern "C" lslpd *lpmparrfuncs(lslmc *meta, void *value, uint32_t count,
                               const lslpdfn *routines) {
  lpmpins *inst = lpmpgins(meta);
  lpmpcx *pm = lpmpgpm(meta);
  if (inst == nullptr || pm == nullptr) return nullptr;
  uint8_t errflag = 0;
  const uint32_t before = lpmldepth(meta);
  lpmppb *pb = inst->pb_lpmpins;
  lslpd *ifc = nullptr;
  if (pb == nullptr || count > LSLPD_MAXFUNCS ||
      (count > 0 && routines == nullptr)) {
    // Only a package instance has a block to hold an interface.
    lpmlname(meta, pm, &errflag, LPMERR_NULLARG, "lpmparrfuncs().");
  } else if (pb->ifc_lpmppb != nullptr) {
    ifc = pb->ifc_lpmppb;
  } else {
    // The allocation has room for exactly count entries: with 3 routines, entry 3 and beyond lie
    // outside it although the type declares 100.
    ifc = static_cast<lslpd *>(lpmpmalloc(
        meta, pm, lslpdsize(count), "lpmparrfuncs.c", __LINE__,
        "lpmarrfuncs(): Out of Memory.", &errflag));
    if (ifc != nullptr) {
      ifc->ctx_lslpd = value;
      ifc->cnt_lslpd = count;
      for (uint32_t i = 0; i < count; i++)
        ifc->hdr_lslpd.funcs_lslpdh[i] = routines[i];
      // The block now owns the descriptor; lpmlload finds it here after the start, and lpmpfpb
      // frees it together with the block.
      pb->ifc_lpmppb = ifc;
    }
  }
  lpmpce(meta, before);
  return ifc;
}

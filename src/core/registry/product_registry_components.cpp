// Component contexts (a process-wide table of named values), exit handlers
// and the two operations of the table that do nothing.
#include <cstring>

#include "core/registry/product_registry.h"

namespace {

const char kWalkFailed[] = "Invalid list structure pointer";
const char kLinkFailed[] = "Invalid list structure or list elelment pointer";

// Finds the entry of that name; false when the walk failed.
bool lpmcfind(lslmc *meta, lpmpcx *pm, const char *name, uint32_t nlen,
              lpmpcce **found, uint8_t *errflag) {
  *found = nullptr;
  // A null element starts the walk at the first entry; each step then replaces e with its
  // successor.
  lpmlle *e = nullptr;
  for (;;) {
    if (lpmllne(meta, &pm->comps_lpmpcx, e, &e, errflag) != 0) return false;
    // Reaching the end is still a success: true with a null *found means that the name is not
    // stored.
    if (e == nullptr) return true;
    // The cast holds because the links are the first field of the entry.
    auto *ce = reinterpret_cast<lpmpcce *>(e);
    // Lengths are compared first, so "ab" does not match a stored "abc" and memcmp stays within
    // the name.
    if (ce->nlen_lpmpcce == nlen &&
        std::memcmp(ce->name_lpmpcce, name, nlen) == 0) {
      *found = ce;
      return true;
    }
  }
}

void lpmcname(lslmc *meta, lpmpcx *pm, uint8_t *errflag, int32_t msgno,
              const char *name) {
  lpmprec(meta, pm->fac_lpmpcx, errflag, msgno, 0, static_cast<int>(lwsfttxp),
          name, 0);
}

void lpmctoolong(lslmc *meta, lpmpcx *pm, uint8_t *errflag, int32_t msgno,
                 const char *name) {
  // The limit needs a variable of its own because numeric error arguments are passed by address;
  // the final 0 ends the argument list.
  uint32_t most = LPM_COMPNAMEMAX;
  lpmprec(meta, pm->fac_lpmpcx, errflag, msgno, 0, static_cast<int>(lwsfttxp),
          name, static_cast<int>(lwsftub4), &most, 0);
}

void lpmcinternal(lslmc *meta, lpmpcx *pm, uint8_t *errflag, int32_t code,
                  const char *text) {
  lpmprec(meta, pm->fac_lpmpcx, errflag, LPMERR_INTERNAL, code,
          static_cast<int>(lwsfttxp), text, 0);
}

// Stores, replaces or removes the entry; the list is busy meanwhile.
int32_t lpmcsave(lslmc *meta, lpmpcx *pm, const char *name, uint32_t nlen,
                 void *value, int32_t replace, uint8_t *errflag) {
  lpmpcce *found = nullptr;
  if (!lpmcfind(meta, pm, name, nlen, &found, errflag)) {
    lpmcinternal(meta, pm, errflag, LPMIC_SAVEWALK, kWalkFailed);
    return -1;
  }
  // A null value asks for removal, and removing a name that is not stored succeeds.
  if (value == nullptr) {
    if (found == nullptr) return 0;
    // Unlinking comes before the release; if it fails, the entry is kept, as the list may still
    // point to it.
    if (lpmllre(meta, &pm->comps_lpmpcx, &found->lnk_lpmpcce, errflag) != 0) {
      lpmcinternal(meta, pm, errflag, LPMIC_REMOVE, kLinkFailed);
      return -1;
    }
    return lpmpfree(pm, found, errflag);
  }
  if (found != nullptr) {
    // Without replace, an existing value is left untouched and the call fails.
    if (found->value_lpmpcce != nullptr && replace == 0) {
      lpmcname(meta, pm, errflag, LPMERR_COMPSAVED, name);
      return -1;
    }
    // Only the pointer changes; the previous value is not released here.
    found->value_lpmpcce = value;
    return 0;
  }
  auto *ce = static_cast<lpmpcce *>(
      lpmpmalloc(meta, pm, sizeof(lpmpcce), "lpmpsavecompctx.c", __LINE__,
                 "lpmsavecompctx(): Out of Memory.", errflag));
  // No error is recorded here because lpmpmalloc has already done so.
  if (ce == nullptr) return -1;
  std::memset(ce, 0, sizeof(lpmpcce));
  ce->value_lpmpcce = value;
  ce->nlen_lpmpcce = nlen;
  std::memcpy(ce->name_lpmpcce, name, nlen);
  // The longest name, 16 bytes, puts its NUL at index 16, the last byte of the array.
  ce->name_lpmpcce[nlen] = '\0';
  if (lpmllae(meta, &pm->comps_lpmpcx, &ce->lnk_lpmpcce, errflag) != 0) {
    lpmcinternal(meta, pm, errflag, LPMIC_INSERT, kLinkFailed);
    // The entry did not get onto the list, so this is the last chance to release it.
    lpmpfree(pm, ce, errflag);
    return -1;
  }
  return 0;
}

}  // namespace

// Stores the value pointer itself, not a copy of what it points to, so the caller must keep that
// alive while the name is stored. Returns 0 on success and -1 on failure.
extern "C" int32_t lpmpsavecompctx(lslmc *meta, const char *name, void *value,
                                   int32_t replace) {
  lpmpcx *pm = lpmpgpm(meta);
  if (pm == nullptr) return -1;
  uint8_t errflag = 0;
  const uint32_t before = lwemged(meta->comstk_lslmc);
  int32_t rc = -1;
  if (name == nullptr) {
    lpmcname(meta, pm, &errflag, LPMERR_NULLARG, "lpmpsavecompctx().");
  } else {
    const size_t nlen = std::strlen(name);
    // A name of 16 characters passes and one of 17 is refused, before the list is touched. This
    // check is what bounds the copy in lpmcsave.
    if (nlen > LPM_COMPNAMEMAX) {
      lpmctoolong(meta, pm, &errflag, LPMERR_COMPSAVELONG, name);
    } else {
      pm->comps_lpmpcx.busy_lpmll = 1;
      rc = lpmcsave(meta, pm, name, static_cast<uint32_t>(nlen), value,
                    replace, &errflag);
      // Every path of lpmcsave returns to this point, so the flag is also cleared after a failure.
      pm->comps_lpmpcx.busy_lpmll = 0;
    }
  }
  lpmpce(meta, before);
  return rc;
}

// Null stands for an unknown name as well as for any failure; only the recorded error tells them
// apart. The entry stays on the list and the caller gets the stored pointer.
extern "C" void *lpmpgetcompctx(lslmc *meta, const char *name) {
  lpmpcx *pm = lpmpgpm(meta);
  if (pm == nullptr) return nullptr;
  uint8_t errflag = 0;
  const uint32_t before = lwemged(meta->comstk_lslmc);
  void *value = nullptr;
  if (name == nullptr) {
    lpmcname(meta, pm, &errflag, LPMERR_NULLARG, "lpmpgetcompctx().");
  } else {
    const size_t nlen = std::strlen(name);
    if (nlen > LPM_COMPNAMEMAX) {
      lpmctoolong(meta, pm, &errflag, LPMERR_COMPGETLONG, name);
    } else {
      pm->comps_lpmpcx.busy_lpmll = 1;
      lpmpcce *found = nullptr;
      if (!lpmcfind(meta, pm, name, static_cast<uint32_t>(nlen), &found,
                    &errflag))
        lpmcinternal(meta, pm, &errflag, LPMIC_GETWALK, kWalkFailed);
      else if (found == nullptr || found->value_lpmpcce == nullptr)
        lpmcname(meta, pm, &errflag, LPMERR_COMPUNKNOWN, name);
      else
        value = found->value_lpmpcce;
      pm->comps_lpmpcx.busy_lpmll = 0;
    }
  }
  lpmpce(meta, before);
  return value;
}

// Appends a handler and its argument under the same index. Ten fit, at indexes 0 to 9; the
// eleventh gets -1, and no error is recorded for any refusal. A null argument is accepted, and
// registering a routine twice takes two places.
extern "C" int32_t lpmpatterm(lslmc *meta, lpmpatfn routine, void *arg) {
  lpmpcx *pm = lpmpgpm(meta);
  if (pm == nullptr || routine == nullptr ||
      pm->nexit_lpmpcx >= LPM_MAXEXIT)
    return -1;
  pm->exitfn_lpmpcx[pm->nexit_lpmpcx] = routine;
  pm->exitarg_lpmpcx[pm->nexit_lpmpcx] = arg;
  pm->nexit_lpmpcx++;
  return 0;
}

extern "C" void lpmpstoremeta(void) {}

extern "C" void lpmpdone(void) {}

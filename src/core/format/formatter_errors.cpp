// How the formatter records its failures on the process's shared error
// stack: one marked entry of facility "LSF" per failing call when the
// handle records errors, nothing left behind when it does not.
#include <cstdarg>
#include <cstring>

#include "core/format/formatter.h"
#include "core/format/formatter_internal.h"

namespace {

// Most values an argument list holds, reported with its overflow.
constexpr uint32_t kListMax = LWSFD_MAXELEM;

}  // namespace

// The variable part goes on untouched as type and value pairs, so each caller must end it with a 0
// where the next type would stand. The mark is set only when the push returned 0; a failed push
// marks nothing.
void lsforec(lsfctx *h, int32_t number, int32_t subcode, ...) {
  if (!lsfok(h) || h->octx_lsfctx->recerr_lsfoctx == 0) return;
  lsfoctx *oc = h->octx_lsfctx;
  lwemictx *stk = lsfstk(oc);
  va_list ap;
  va_start(ap, subcode);
  const int32_t rc = lwemrev(stk, oc->fac_lsfoctx, number, nullptr, subcode, LWEMSVRCD, ap);
  va_end(ap);
  if (rc == 0) lwemmrk(stk);
}

// Counterpart of lsforec: it acts only for handles that do not record. The depth must be read
// before the operation starts. With 3 at the start and 5 now, lwemdtm runs; with 3 and 3 the stack
// stays untouched.
void lsfocdtm(lsfctx *h, uint32_t depth) {
  if (!lsfok(h) || h->octx_lsfctx->recerr_lsfoctx != 0) return;
  lwemictx *stk = lsfstk(h->octx_lsfctx);
  if (lwemged(stk) > depth) lwemdtm(stk);
}

// The output pointer is cleared before the checks, so a caller that gets lwsftunk from a
// non-recording handle finds null there and not an old value.
lwsfty lsfognp(lsfctx *h, uint32_t n, uint32_t k, void **valp) {
  if (valp != nullptr) *valp = nullptr;
  if (!lsfok(h) || h->octx_lsfctx->recerr_lsfoctx == 0) return lwsftunk;
  return lwemgnp(lsfstk(h->octx_lsfctx), n, k, valp);
}

// Pushes a formatter entry on top of the LMM one and leaves the marking to the caller. An entry of
// another facility, or an unreadable one, adds nothing.
void lsfolmmchk(lslmc *meta, const char *fn, uint32_t, lwemfa *fac) {
  lwemictx *stk = meta != nullptr ? meta->comstk_lslmc : nullptr;
  if (stk == nullptr || fac == nullptr) return;
  char facname[8] = {};
  const int32_t number = lwemgec(stk, 1);
  if (number < 0 || lwemgef(stk, 1, facname, sizeof facname) <= 0 ||
      std::strcmp(facname, "LMM") != 0)
    return;
  const int v = number;
  if (number == 3) {
    void *val = nullptr;
    // Stays empty unless parameter 2 is text; the stack hands out the address of the text pointer,
    // hence the extra dereference.
    const char *second = "";
    if (lwemgnp(stk, 1, 2, &val) == lwsfttxp && val != nullptr)
      second = *static_cast<const char *const *>(val);
    const int32_t ia = lwemgia(stk, 1);
    // A failed or absent lookup is reported as 0, so -1 becomes 0 while 17 stays 17.
    const int internal = ia > 0 ? ia : 0;
    lwemrec(stk, fac, LSFERR_INTERNAL, nullptr, LSFIXALLOC, LWEMSVRCD,
            static_cast<int>(lwsfttxp), fn, static_cast<int>(lwsfttxp), "LMM Internal Error:",
            static_cast<int>(lwsfttxp), second, static_cast<int>(lwsftiva), internal, 0);
  } else if (number == 33 || number == 34) {
    lwemrec(stk, fac, LSFERR_INTERNAL, nullptr, LSFIXALLOC, LWEMSVRCD,
            static_cast<int>(lwsfttxp), fn, static_cast<int>(lwsfttxp),
            "LSF passed in invalid parameters", static_cast<int>(lwsfttxp),
            "See LMM recorded exception code: ", static_cast<int>(lwsftiva), v, 0);
  } else {
    // Other LMM numbers become a plain allocation error that carries the number: LMM 27 gives
    // entry 1 with parameter 27.
    lwemrec(stk, fac, LSFXALLOC, nullptr, 0, LWEMSVRCD, static_cast<int>(lwsfttxp),
            "See LMM recorded exception code: ", static_cast<int>(lwsftiva), v, 0);
  }
}

void lsfohwf(lsfctx *h, int32_t listerr, int32_t arg, bool has_arg) {
  const int t = static_cast<int>(lwsfttxp);
  const int iv = static_cast<int>(lwsftiva);
  switch (listerr) {
    case LWSFDE_NOMEM:
      lsforec(h, LSFXALLOC, 0, t, "", iv, 0, 0);
      break;
    case LWSFDE_INDEX0:
      lsforec(h, LSFXARGINDEX, 0, iv, arg, 0);
      break;
    case LWSFDE_INSEND:
      lsforec(h, LSFXBADEND, 0, 0);
      break;
    case LWSFDE_FULL:
      lsforec(h, LSFXDSCOFLOW, 0, iv, static_cast<int>(kListMax), 0);
      break;
    case LWSFDE_NOEND:
      // Recorded as internal error 500 with sub-code 304, whereas LWSFDE_FULL above uses the
      // ordinary number 8; both report the same limit.
      lsforec(h, LSFERR_INTERNAL, LSFIXDSCOFLOW, t, "LSF Internal Error.", t,
              "Descriptor Overflow", t, "Maximum descriptor size is: ", iv,
              static_cast<int>(kListMax), 0);
      break;
    case 6:
      lsforec(h, LSFXMIARG, 0, 0);
      break;
    case LWSFDE_NEGLEN:
      lsforec(h, LSFXNSIZE, 0, 0);
      break;
    case LWSFDE_NOLIST:
      lsforec(h, LSFXNULLDSC, 0, 0);
      break;
    case LWSFDE_BADPOS:
      if (has_arg) {
        lsforec(h, LSFXPOS, 0, iv, arg, 0);
      } else {
        lsforec(h, LSFXPOS, 0, 0);
      }
      break;
    case LWSFDE_BADTYPE:
      lsforec(h, LSFXUTYPE, 0, 0);
      break;
    default:  // LWSFDE_RANGE and LWSFDE_NONE record nothing
      break;
  }
}

// Callers must test the failed flag, not the value, since the value is returned in either case. A
// range error sets the flag too, although lsfohwf records nothing for it.
int32_t lsf3dval(lsfctx *h, const lwsfdent *ents, uint32_t argno, bool *failed) {
  int32_t err = LWSFDE_NONE;
  const int32_t v = lwsfdval(ents, argno, &err);
  *failed = err != LWSFDE_NONE;
  if (*failed) lsfohwf(h, err, static_cast<int32_t>(argno), true);
  return v;
}

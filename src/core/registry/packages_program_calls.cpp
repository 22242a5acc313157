// Program calls: a program of the product table runs in-process on an
// instance of its own, with an argument vector whose first entry is its
// name; it may leave early with lpmpexitprog, which resumes the call through
// the jump buffer kept in the instance.
//
// No object with a destructor lives in a frame that lpmpexitprog's long jump
// can skip (lpmcjump and everything it calls).
#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include "core/registry/packages.h"

namespace {

// Callers take this count before an operation, so that lpmpchex and lpmpce can tell the
// operation's own entries from older ones.
uint32_t lpmcdepth(lslmc *meta) { return lwemged(meta->comstk_lslmc); }

void lpmcinternal(lslmc *meta, lpmpcx *pm, uint8_t *errflag, int32_t code,
                  const char *text) {
  lpmprec(meta, pm->fac_lpmpcx, errflag, LPMERR_INTERNAL, code,
          static_cast<int>(lwsfttxp), text, 0);
}

// Runs the entry routine under the jump buffer; the result of the program
// or its exit value.
int32_t lpmcjump(lslmc *meta, lpmpcx *pm, lpmpins *inst, lpmppb *pb,
                 int32_t mode, int32_t argc, uint8_t *errflag) {
  // Set before setjmp and not changed afterwards, so it still holds its value when the long jump
  // comes back here.
  const uint32_t before = lpmcdepth(meta);
  // Volatile because it is written after setjmp; a plain local changed there would be
  // indeterminate after the long jump.
  volatile int32_t result = -1;
  if (setjmp(inst->jb_lpmpins) == 0) {
    // Set only once the jump buffer is filled, since lpmpexitprog takes this flag as leave to
    // jump.
    inst->flags_lpmpins |= LPMPINS_INCALL;
    result = pb->fp_lpmppb(inst->meta_lpmpins, inst->primary_lpmpins, mode,
                           argc, inst->argv_lpmpins);
    lpmpchex(meta, before, errflag);
    lpmcse *popped = nullptr;
    // A normal return still has the element pushed by lpmcrun on the stack. The other branch must
    // not pop, or it would take an outer call's element.
    if (lpmcspo(meta, &pm->cstk_lpmpcx, &popped, 1, errflag) != 0) {
      lpmcinternal(meta, pm, errflag, LPMIC_CSPOP,
                   "Invalid call stack structure pointer.");
      result = -1;
    } else {
      lpmpfree(pm, popped, errflag);
    }
  } else {
    // Resumed by lpmpexitprog, which popped and released the element.
    lpmpchex(meta, before, errflag);
    result = inst->exitval_lpmpins;
  }
  return result;
}

// Creates the instance, finds the entry routine, builds the argument vector, pushes a call-stack
// element and runs the program. Each failure after creation still passes the instance to lpmpfin.
int32_t lpmcrun(lslmc *meta, lpmpcx *pm, const char *name, int32_t mode,
                int32_t count, char **args, uint8_t *errflag) {
  const auto nlen = static_cast<uint32_t>(std::strlen(name));
  lpmpins *inst = nullptr;
  lpmppb *pb = nullptr;
  // Busy covers only the creation and is cleared before the program runs, so a nested call does
  // not find it set by this one.
  pm->insts_lpmpcx.busy_lpmll = 1;
  const int32_t made = lpmpali(meta, pm, &inst, &pb, name, nlen, errflag, 0);
  pm->insts_lpmpcx.busy_lpmll = 0;
  if (made != 0) {
    lpmprec(meta, pm->fac_lpmpcx, errflag, LPMERR_CALLINST, 0, 0);
    return -1;
  }
  pb->refs_lpmppb++;
  // A block already marked as located keeps its entry routine, and the table search is skipped.
  if ((pb->flags_lpmppb & LPMPPB_LOCATED) == 0) {
    lpmpentry fp = nullptr;
    if (slpmloc(meta, &pb->sys_lpmppb, pb->name_lpmppb, pb->nlen_lpmppb,
                &fp) != 0) {
      lpmprec(meta, pm->fac_lpmpcx, errflag, LPMERR_CALLNOPROG, 0,
              static_cast<int>(lwsfttxp), name, 0);
      lpmpfin(meta, pm, inst, errflag);
      return -1;
    }
    pb->fp_lpmppb = fp;
    pb->flags_lpmppb |= LPMPPB_LOCATED;
  }
  // The same instance goes into the call-stack element below; lpmpexitprog compares the two.
  inst->caller_lpmpins = lpmpgins(meta);

  // With count 2 the vector has three entries: the name, args[0] and args[1]. No null pointer ends
  // it, so the program must go by argc.
  const size_t vsize = (static_cast<size_t>(count) + 1) * sizeof(char *);
  auto **argv = static_cast<char **>(
      lpmpmalloc(meta, pm, vsize, "lpmpcall.c", __LINE__,
                 "lpmcall(): Out of Memory.", errflag));
  if (argv == nullptr) {
    lpmpfin(meta, pm, inst, errflag);
    return -1;
  }
  argv[0] = pb->name_lpmppb;
  // Only the pointers are copied; the caller's strings must stay valid until the program ends.
  for (int32_t i = 0; i < count; i++) argv[i + 1] = args[i];
  inst->argv_lpmpins = argv;

  auto *el = static_cast<lpmcse *>(
      lpmpmalloc(meta, pm, sizeof(lpmcse), "lpmpcall.c", __LINE__,
                 "lpmcall(): Out of Memory.", errflag));
  int32_t result = -1;
  if (el != nullptr) {
    std::memset(el, 0, sizeof(lpmcse));
    el->caller_lpmcse = lpmpgins(meta);
    if (lpmcspu(meta, &pm->cstk_lpmpcx, el, errflag) != 0) {
      lpmcinternal(meta, pm, errflag, LPMIC_CSPUSH,
                   "Invalid call stack structure or stack element pointer.");
      // The push failed, so the element is released here and the program does not run; result
      // stays -1.
      lpmpfree(pm, el, errflag);
    } else {
      result = lpmcjump(meta, pm, inst, pb, mode, count + 1, errflag);
    }
  }
  // The frame that called setjmp has returned by now, so a jump to its buffer would be undefined.
  inst->flags_lpmpins &= ~LPMPINS_INCALL;
  inst->flags_lpmpins |= LPMPINS_CALLDONE;
  inst->argv_lpmpins = nullptr;
  lpmpfree(pm, argv, errflag);
  // A failed release turns even a successful program result into -1.
  if (lpmpfin(meta, pm, inst, errflag) != 0) {
    lpmprec(meta, pm->fac_lpmpcx, errflag, LPMERR_CALLFIN, 0, 0);
    result = -1;
  }
  return result;
}

}  // namespace

// Returns the program's result or exit value, or -1 on failure; a program may itself return -1, so
// that value alone does not prove an error. A null args is accepted when count is 0.
extern "C" int32_t lpmpcall(lslmc *meta, const char *name, int32_t mode,
                            int32_t count, char **args) {
  lpmpcx *pm = lpmpgpm(meta);
  if (pm == nullptr) return -1;
  uint8_t errflag = 0;
  const uint32_t before = lpmcdepth(meta);
  int32_t rc = -1;
  if (name == nullptr || count < 0 || (count > 0 && args == nullptr))
    lpmprec(meta, pm->fac_lpmpcx, &errflag, LPMERR_NULLARG, 0,
            static_cast<int>(lwsfttxp), "lpmpcall().", 0);
  else
    rc = lpmcrun(meta, pm, name, mode, count, args, &errflag);
  lpmpce(meta, before);
  return rc;
}

// Does not return: it either jumps back into lpmcjump or ends the process with status 1. The meta
// context must be the running program's own, because the instance to resume is taken from it.
extern "C" void lpmpexitprog(lslmc *meta, int32_t value) {
  lpmpins *inst = lpmpgins(meta);
  lpmpcx *pm = lpmpgpm(meta);
  uint8_t errflag = 0;
  lpmcse *el = nullptr;
  if (pm == nullptr ||
      lpmcspo(meta, &pm->cstk_lpmpcx, &el, 1, &errflag) != 0 ||
      el == nullptr) {
    if (pm != nullptr)
      lpmprec(meta, pm->fac_lpmpcx, &errflag, LPMERR_EXITNOCALL, 0, 0);
    std::exit(1);
  }
  // Read before the element is released on the next line.
  lpmpins *calling = el->caller_lpmcse;
  lpmpfree(pm, el, &errflag);
  // The top element must belong to this instance's call. If P called A and A called B, the top
  // element names A as caller; an exit through A's meta context compares A with P, fails and ends
  // the process.
  if (inst != nullptr && (inst->flags_lpmpins & LPMPINS_INCALL) != 0 &&
      calling == inst->caller_lpmpins) {
    // The value travels in the instance because setjmp cannot return 0 from a jump; an exit value
    // of 0 would be lost.
    inst->exitval_lpmpins = value;
    longjmp(inst->jb_lpmpins, 1);
  }
  lpmprec(meta, pm->fac_lpmpcx, &errflag, LPMERR_EXITFOREIGN, 0, 0);
  std::exit(1);
}

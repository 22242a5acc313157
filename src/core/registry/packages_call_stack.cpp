// The call stack of program calls: a list of the product manager whose
// newest active element (nearest the tail) names the instance that made the
// innermost running call.
#include "core/registry/packages.h"

namespace {

// True, with the message recorded, when either pointer is null. Callers with a single pointer to
// test pass it twice.
bool lpmcsnull(lslmc *meta, const void *a, const void *b, uint8_t *errflag,
               const char *text) {
  if (a != nullptr && b != nullptr) return false;
  lpmpcx *pm = lpmpgpm(meta);
  if (pm != nullptr)
    lpmprec(meta, pm->fac_lpmpcx, errflag, LPMERR_NULLARG, 0,
            static_cast<int>(lwsfttxp), text, 0);
  return true;
}

// The newest active element, or null.
lpmcse *lpmcsnewest(lpmll *stack) {
  // Elements that are linked but not active are passed over.
  for (lpmlle *e = stack->tail_lpmll.prev_lpmlle;
       e != nullptr && e != &stack->head_lpmll; e = e->prev_lpmlle) {
    auto *el = reinterpret_cast<lpmcse *>(e);
    if (el->active_lpmcse == 1) return el;
  }
  return nullptr;
}

// Sets the stack busy for one operation.
class lpmcsbusy {
 public:
  // The flag is not a count: a second guard on the same stack would clear it while the first is
  // still at work. The destructor resets it on every return path.
  explicit lpmcsbusy(lpmll *s) : s_(s) { s_->busy_lpmll = 1; }
  ~lpmcsbusy() { s_->busy_lpmll = 0; }
  lpmcsbusy(const lpmcsbusy &) = delete;
  lpmcsbusy &operator=(const lpmcsbusy &) = delete;

 private:
  lpmll *s_;
};

}  // namespace

extern "C" int32_t lpmcsin(lslmc *meta, lpmll *stack, uint8_t *errflag) {
  if (lpmcsnull(meta, stack, stack, errflag, "lpmcsin().")) return -1;
  return lpmllil(meta, stack, errflag);
}

// Succeeds only when no element is linked, whether active or not.
extern "C" int32_t lpmcste(lslmc *meta, lpmll *stack, uint8_t *errflag) {
  if (lpmcsnull(meta, stack, stack, errflag, "lpmcste().")) return -1;
  lpmcsbusy busy(stack);
  if (stack->head_lpmll.next_lpmlle == &stack->tail_lpmll) return 0;
  // The two nulls serve only to have the message recorded.
  lpmcsnull(meta, nullptr, nullptr, errflag,
            "lpmcste().the stack is not empty");
  return -1;
}

// The element's storage belongs to the caller and has to outlive its time on the stack, as the
// list links the element itself.
extern "C" int32_t lpmcspu(lslmc *meta, lpmll *stack, lpmcse *elem,
                           uint8_t *errflag) {
  if (lpmcsnull(meta, stack, elem, errflag, "lpmcspu().")) return -1;
  lpmcsbusy busy(stack);
  elem->active_lpmcse = 1;
  return lpmllae(meta, stack, &elem->lnk_lpmcse, errflag);
}

// Looks without removing. An empty stack is a normal result here, 2 with a null element, while
// lpmcspo reports it as an error.
extern "C" int32_t lpmcsmem(lslmc *meta, lpmll *stack, lpmcse **out,
                            uint8_t *errflag) {
  if (lpmcsnull(meta, stack, out, errflag, "lpmcsmem().")) return -1;
  lpmcsbusy busy(stack);
  *out = lpmcsnewest(stack);
  return *out != nullptr ? 1 : 2;
}

extern "C" int32_t lpmcspo(lslmc *meta, lpmll *stack, lpmcse **out,
                           int32_t remove, uint8_t *errflag) {
  if (lpmcsnull(meta, stack, out, errflag, "lpmcspo().")) return -1;
  lpmcsbusy busy(stack);
  lpmcse *el = lpmcsnewest(stack);
  if (el == nullptr) {
    lpmpcx *pm = lpmpgpm(meta);
    if (pm != nullptr)
      lpmprec(meta, pm->fac_lpmpcx, errflag, LPMERR_INTERNAL, LPMIC_NOSTACKEL,
              static_cast<int>(lwsfttxp), "Stack element not found.", 0);
    return -1;
  }
  // Any value other than 1 leaves the element on the stack and only returns it.
  if (remove == 1) {
    if (lpmllre(meta, stack, &el->lnk_lpmcse, errflag) != 0) return -1;
    // Cleared only after the unlinking succeeded, so an element that could not be removed is still
    // found as the newest.
    el->active_lpmcse = 0;
  }
  *out = el;
  return 0;
}

// Records of the lightweight error stack, shared by its implementation files
// only: guards, the handle, the stack record, facility records and entries,
// and the walks over a thread's entries.
#ifndef MORVEX_CORE_ERROR_STACK_RECORDS_H
#define MORVEX_CORE_ERROR_STACK_RECORDS_H

#include <stddef.h>
#include <stdint.h>

#include "core/errors/error_stack.h"
#include "nls/boot/nls_context.h"

// Single-threaded guard: held marker, then the flag-word mutex.
struct lwemgd {
  uint32_t held_lwemgd;  // 1 while the current call chain holds the guard
  sltsmx mx_lwemgd;
};

// Threaded guard: held marker, the holder's thread, then a POSIX mutex.
struct lwemgdt {
  uint32_t held_lwemgdt;     // 1 while some thread holds the guard
  uintptr_t owner_lwemgdt;   // the holding thread (0 when free)
  sltsmxt mx_lwemgdt;
};

// A guard of either build; the handle's guard operations say which.
union lwemgdu {
  lwemgd st;
  lwemgdt mt;
};

// Guard operations of one build.
struct lwemgops {
  int32_t (*init)(sltsctx *ctx, lwemgdu *g);   // 0 when ready
  int32_t (*take)(sltsctx *ctx, lwemgdu *g);   // 1 took it, 0 already held
  void (*give)(sltsctx *ctx, lwemgdu *g, int32_t taken);
  void (*fini)(sltsctx *ctx, lwemgdu *g);
  uintptr_t (*self)(sltsctx *ctx);             // owner id of the caller
};

extern const lwemgops lwemgopsst;  // single-threaded build
extern const lwemgops lwemgopsmt;  // threaded build

// Handle.
struct lwempictx {
  sltsctx *ctx_lwempictx;        // thread-services context from sltsini
  lwempstk *stk_lwempictx;       // the stack record
  const lwemgops *gops_lwempictx;  // guard operations of this stack's build
};

// The sentinel pair.
struct lwemsnt {
  lwement *bot_lwemsnt;  // below the oldest entry
  lwement *top_lwemsnt;  // above the newest entry
};

// Stack record.
struct lwempstk {
  lwemsnt *snt_lwempstk;    // entry chain
  uint32_t cnt_lwempstk;    // entries of all threads
  void *lxobj_lwempstk;     // language-data object; null until needed
  lxhnd *hnd_lwempstk;      // language handle; null until needed
  lxglo glo_lwempstk;       // globalization context
  char *lname_lwempstk;     // copy of the language name, or null
  char abbr_lwempstk[4];    // language abbreviation; [0] 0 until known
  lwemgdu grd_lwempstk;     // stack guard
};

// Facility record; the facility name and then the product name follow it in
// the same allocation.
struct lwempfa {
  void *parent_lwempfa;    // caller's pointer, never interpreted here
  char *prod_lwempfa;      // product name (behind the record)
  char *fac_lwempfa;       // facility name (behind the record)
  int32_t interr_lwempfa;  // internal-error message number
  int32_t fatal_lwempfa;   // fatal-error message number
  lwemgdu grd_lwempfa;     // facility guard
};

// Body of a facility message.
struct lwemfmsg {
  int32_t ec_lwemfmsg;      // message number
  lwsfdsc *args_lwemfmsg;   // argument list, owned by the entry
};

// One entry.
struct lwement {
  char *fac_lwement;         // copy of the facility name
  char *prod_lwement;        // copy of the product name
  uint32_t facsz_lwement;    // bytes of the facility name with its NUL
  uint32_t prodsz_lwement;   // bytes of the product name with its NUL
  uint32_t kind_lwement;     // lwemet
  uint32_t sev_lwement;      // lwemsv (kind 2), else 0
  uintptr_t owner_lwement;   // pushing thread
  uint8_t mark_lwement;      // 1 = marked
  uint32_t depth_lwement;    // the owner's entries (current in its newest)
  uint32_t pbase_lwement;    // previous base
  uint32_t base_lwement;     // base
  union {
    slerc se;                // kind 1: copy of the operating-system record
    lwemfmsg fm;             // kind 2
  } body_lwement;
  lwement *newer_lwement;
  lwement *older_lwement;
};

// True when the handle and its stack record exist.
inline bool lwemok(const lwemictx *h) {
  return h != nullptr && h->stk_lwempictx != nullptr;
}

// Holds a guard for one scope, releasing it with what taking it returned.
class lwemhold {
 public:
  lwemhold(lwemictx *h, lwemgdu *g)
      : h_(h), g_(g), taken_(h->gops_lwempictx->take(h->ctx_lwempictx, g)) {}
  ~lwemhold() { h_->gops_lwempictx->give(h_->ctx_lwempictx, g_, taken_); }
  lwemhold(const lwemhold &) = delete;
  lwemhold &operator=(const lwemhold &) = delete;

 private:
  lwemictx *h_;
  lwemgdu *g_;
  int32_t taken_;
};

// Walks over the calling thread's entries.

// The owner's newest entry, or null.
lwement *lwemnewest(lwempstk *stk, uintptr_t owner);
// The next older entry of the owner below e, or null.
lwement *lwemolder(lwempstk *stk, lwement *e, uintptr_t owner);
// The owner's entry at position n when visible; *walked counts the owner's
// entries passed (0 when n is not visible).
lwement *lwemfind(lwempstk *stk, uintptr_t owner, uint32_t n,
                  uint32_t *walked);
// Owner id of the calling thread for this handle.
inline uintptr_t lwemself(lwemictx *h) {
  return h->gops_lwempictx->self(h->ctx_lwempictx);
}

// Releases an entry that is already unlinked: its name copies, its list
// (through env, when given) and the entry itself.
void lwemfreeent(lwemictx *h, lwement *e, lwsfdenv *env);
// Unlinks e from the chain and subtracts it from the count.
void lwemunlink(lwempstk *stk, lwement *e);

// Language state of the stack: releases it at destruction.
void lwemlxrelease(lwemictx *h);
// Refreshes the stack's globalization context from its language-data object.
void lwemlxrefresh(lwemictx *h);

#endif  // MORVEX_CORE_ERROR_STACK_RECORDS_H

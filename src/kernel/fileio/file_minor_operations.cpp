// The small operations on database files: answers that need no layer
// call, the asynchronous capability, the generation question, key checks
// and the open-file list's order.
#include "kernel/fileio/file_framework_internal.h"

// 30 to 33: the file must be registered; the answer is that the operation
// is not supported.
KGFF_OPERATION(kgffop_unsupported) {
  (void)op, (void)r, (void)mode, (void)cb, (void)arg;
  slerc scratch;
  slerc* err = kgfferr(p, 0, &scratch);
  kgffgfib(ctx, hd, kgffpn(p, 1));
  err->slercoer = KGFF_ERR_UNSUPPORTED;
}

// 34: can the open file (kind 1) or the layer do asynchronous transfers?
KGFF_OPERATION(kgffop_asynccap) {
  (void)op, (void)mode, (void)cb, (void)arg;
  if (kgffpn(p, 0) != 1) {
    kgffrset(r, 0, uintptr_t{skgfrqib(2)});
    return;
  }
  slerc err;
  slseti(&err);
  kgffiov* iov = kgffgiov(ctx, hd, kgffpn(p, 1), 1, &err);
  kgffrset(r, 0, uintptr_t{iov != nullptr && iov->kgffiovos->skgfriovasync != 0 ? 1u : 0u});
}

// 35, 37, 39, 41: nothing to do; 35 and 39 need the file registered.
KGFF_OPERATION(kgffop_noop) {
  (void)mode, (void)cb, (void)arg;
  slerc scratch;
  kgfferr(p, 0, &scratch);
  if (op == KGFF_OP_NOOP35 || op == KGFF_OP_NOOP39) kgffgfib(ctx, hd, kgffpn(p, 1));
  kgffrset(r, op == KGFF_OP_NOOP35 ? 1 : 0, uintptr_t{0});
}

// 36: not available.
KGFF_OPERATION(kgffop_notavail) {
  (void)op, (void)r, (void)mode, (void)cb, (void)arg;
  const uint32_t key = kgffpn(p, 1);
  kgffgfib(ctx, hd, key);
  kgesicu(ctx, ctx->kgefac, KGFF_E_NOTAVAIL, 1, KGENUM(key));
}

// 38: has the file been identified again since the generation was acknowledged?
KGFF_OPERATION(kgffop_changed) {
  (void)op, (void)mode, (void)cb, (void)arg;
  slerc scratch;
  kgfferr(p, 0, &scratch);
  const kgfffib* fib = kgffgfib(ctx, hd, kgffpn(p, 1));
  kgffrset(r, 0, uintptr_t{fib->kgfffibgen != fib->kgfffibackg ? 1u : 0u});
}

// 40: every key must be registered.
KGFF_OPERATION(kgffop_checkkeys) {
  (void)op, (void)r, (void)mode, (void)cb, (void)arg;
  slerc scratch;
  kgfferr(p, 0, &scratch);
  const uint32_t* keys = kgffpp<const uint32_t>(p, 1);
  const uintptr_t count = p->kgffprmw[2];
  for (uintptr_t i = 0; i < count && keys != nullptr; i++) kgffgfib(ctx, hd, keys[i]);
}

// 42: keep the open-file list's order.
KGFF_OPERATION(kgffop_keeporder) {
  (void)hd, (void)op, (void)r, (void)mode, (void)cb, (void)arg;
  kgffpgap(ctx)->kgffpgkeep = p->kgffprmw[0] != 0 ? 1 : 0;
}

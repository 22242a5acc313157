// Placeholders for the moving half of the framework: block, vector and
// sequential transfers, the queues and their driving, opening files for a
// handle, and the post routine. Until that half is built, a transfer is an
// operation the framework does not carry (internal error 17578), no file
// can be opened for a handle (asked to open one, the error record says the
// operation is unsupported), and the queues, which nothing can fill, are empty.
//
// Every name here is replaced as a whole by the file that builds it.
#include "kernel/fileio/file_framework_internal.h"

namespace {

[[noreturn]] void not_carried(kgsmp* ctx, uint32_t op) {
  kgesicu(ctx, ctx->kgefac, KGFF_E_OPCODE, 1, KGENUM(op));
}

void unsupported(slerc* err) {
  if (err == nullptr) return;
  *err = slerc{};
  err->slercoer = KGFF_ERR_UNSUPPORTED;
}

}  // namespace

extern "C" void kgffxfer(kgsmp* ctx, kgffhd*, uint32_t op, const kgffprm*, kgffres*, uint32_t, kgffcbk,
                         void*) {
  not_carried(ctx, op);
}

extern "C" void kgffxvec(kgsmp* ctx, kgffhd*, uint32_t op, const kgffprm*, kgffres*, uint32_t, kgffcbk,
                         void*) {
  not_carried(ctx, op);
}

extern "C" void kgffxpiece(kgsmp* ctx, kgffhd*, uint32_t op, const kgffprm*, kgffres*, uint32_t, kgffcbk,
                           void*) {
  not_carried(ctx, op);
}

// Without the open flag the answer is true: no file is open.
extern "C" kgffiov* kgffgiov(kgsmp*, kgffhd*, uint32_t, uint32_t open, slerc* err) {
  if (open != 0) unsupported(err);
  return nullptr;
}

extern "C" void kgffgo(kgsmp* ctx, kgffhd* hd) {
  if (!kgffhdlive(hd)) kgesic1(ctx, ctx->kgefac, KGFF_E_GO, KGENUM(hd));
}

extern "C" void kgffchk(kgsmp* ctx, kgffhd* hd) {
  if (!kgffhdlive(hd)) kgesic1(ctx, ctx->kgefac, KGFF_E_CHK, KGENUM(hd));
}

extern "C" uint32_t kgffwat(kgsmp* ctx, kgffhd* hd, uint32_t) {
  if (!kgffhdlive(hd)) kgesic1(ctx, ctx->kgefac, KGFF_E_WAT, KGENUM(hd));
  return 0;
}

extern "C" void kgffdrain(kgsmp* ctx, kgffhd* hd) {
  if (!kgffhdlive(hd)) kgesic1(ctx, ctx->kgefac, KGFF_E_GO, KGENUM(hd));
}

extern "C" void kgffrpst(slerc* err, kgsmp*, const int32_t*, uint32_t) { unsupported(err); }

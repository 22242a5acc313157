// kgffsubmit and its operation table: every code of the table goes to one
// operation; changes to a shared context's file table are kept to the
// owner's process; operations other than queued transfers complete here,
// and in modes other than 1 the callback then follows.
#include "kernel/fileio/file_framework_internal.h"

namespace {

// Routes an operation code to the function that carries it out. Each row holds that function, the
// error to raise when a process other than the owner tries it on a shared context (0 when the
// operation is open to others), and flags. kgffsubmit finds the row, applies the owner check, runs
// the function and then, unless the row carries this flag, sees to the callback itself. Callers
// can also reach kgffsubmit through the vector that kgffpgi fills in. Rows are found by position,
// so a row added or dropped in the middle shifts the codes after it.
constexpr uint32_t kOwnCb = KGFF_OPE_OWNCB;

// Database files, codes 1 to 43 (row 0 unused).
const kgffope kFileOps[KGFF_OP_FILE_LAST + 1] = {
    {nullptr, 0, 0},
    {kgffop_create, 0, 0},                           // 1
    {kgffop_register, KGFF_E_OWN_REGISTER, 0},       // 2
    {kgffop_release, KGFF_E_OWN_RELEASE, 0},         // 3
    {kgffop_setmode, KGFF_E_OWN_SETMODE, 0},         // 4
    {kgffop_getmode, 0, 0},                          // 5
    {kgffop_open, 0, 0},                             // 6
    {kgffop_close, 0, 0},                            // 7
    {kgffop_forcerw, 0, 0},                          // 8
    {kgffop_blksize, 0, 0},                          // 9
    {kgffop_name, 0, 0},                             // 10
    {kgffop_size, 0, 0},                             // 11
    {kgffop_sync, 0, 0},                             // 12
    {kgffop_delete, 0, 0},                           // 13
    {kgffxfer, 0, kOwnCb},                           // 14 read
    {kgffxfer, 0, kOwnCb},                           // 15 write
    {kgffxvec, 0, kOwnCb},                           // 16 vector read
    {kgffxvec, 0, kOwnCb},                           // 17 vector write
    {kgffop_resize, KGFF_E_OWN_RESIZE, 0},           // 18
    {kgffop_refresh, 0, 0},                          // 19
    {kgffop_unit, 0, 0},                             // 20
    {kgffop_inject, 0, 0},                           // 21
    {kgffop_mirror, 0, 0},                           // 22
    {kgffop_mirror, 0, 0},                           // 23
    {kgffop_mirror, 0, 0},                           // 24
    {kgffop_mirror, 0, 0},                           // 25
    {kgffop_mirror, 0, 0},                           // 26
    {kgffop_scanstart, 0, 0},                        // 27
    {kgffop_scannext, 0, 0},                         // 28
    {kgffop_scanname, 0, 0},                         // 29
    {kgffop_unsupported, 0, 0},                      // 30
    {kgffop_unsupported, 0, 0},                      // 31
    {kgffop_unsupported, 0, 0},                      // 32
    {kgffop_unsupported, 0, 0},                      // 33
    {kgffop_asynccap, 0, 0},                         // 34
    {kgffop_noop, 0, 0},                             // 35
    {kgffop_notavail, 0, 0},                         // 36
    {kgffop_noop, 0, 0},                             // 37
    {kgffop_changed, 0, 0},                          // 38
    {kgffop_noop, 0, 0},                             // 39
    {kgffop_checkkeys, 0, 0},                        // 40
    {kgffop_noop, 0, 0},                             // 41
    {kgffop_keeporder, 0, 0},                        // 42
    {kgffop_mirror, 0, 0},                           // 43
};

// Devices and pieces, codes 101 to 113.
const kgffope kDeviceOps[KGFF_OP_DEV_LAST - KGFF_OP_DEV_FIRST + 1] = {
    {kgffop_devalloc, 0, 0},                         // 101
    {kgffop_devcmd, 0, 0},                           // 102
    {kgffop_devrelease, 0, 0},                       // 103
    {kgffop_pcreate, 0, 0},                          // 104
    {kgffop_pretrieve, 0, 0},                        // 105
    {kgffxpiece, 0, kOwnCb},                         // 106 write piece
    {kgffxpiece, 0, kOwnCb},                         // 107 read piece
    {kgffop_pdelete, 0, 0},                          // 108
    {kgffop_pclose, 0, 0},                           // 109
    {kgffop_devcap, 0, 0},                           // 110
    {kgffop_devinfo, 0, 0},                          // 111
    {kgffop_devparams, 0, 0},                        // 112
    {kgffop_devtype, 0, 0},                          // 113
};

uintptr_t addr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

}  // namespace

// File codes index their table directly, which is why it has an unused row 0; device codes are
// first reduced by KGFF_OP_DEV_FIRST, so 104 gives row 3, kgffop_pcreate. Code 0, the gap from 44
// to 100 and anything above 113 give null, which the caller must check.
const kgffope* kgffopfind(uint32_t op) {
  if (op >= 1 && op <= KGFF_OP_FILE_LAST) return &kFileOps[op];
  if (op >= KGFF_OP_DEV_FIRST && op <= KGFF_OP_DEV_LAST) return &kDeviceOps[op - KGFF_OP_DEV_FIRST];
  return nullptr;
}

extern "C" void kgffsubmit(kgsmp* ctx, kgffhd* hd, uint32_t op, const kgffprm* p, kgffres* r, uint32_t mode,
                           kgffcbk cb, void* arg) {
  // The handle is tested first because its context pointer is read from it.
  if (!kgffhdlive(hd) || !kgffcxlive(hd->kgffhdcx)) kgesicu(ctx, ctx->kgefac, KGFF_E_SUBMIT, 1, KGENUM(addr(hd)));
  const kgffope* row = kgffopfind(op);
  if (row == nullptr) kgesicu(ctx, ctx->kgefac, KGFF_E_OPCODE, 1, KGENUM(op));
  const kgffcx* cx = hd->kgffhdcx;
  // All three conditions must hold to refuse: on a shared context, a resize (18) from a process
  // that is not the owner raises KGFF_E_OWN_RESIZE, while an open (6) passes. On a context that is
  // not shared, the owner is not looked at.
  if (row->kgffopeown != 0 && (cx->kgffcxopt & KGFF_CX_SHARED) != 0 && cx->kgffcxown != kgffownw(ctx)) {
    kgesicu(ctx, ctx->kgefac, row->kgffopeown, 2, KGENUM(op), KGENUM(addr(cx)));
  }
  // Callers that want no parameters or results may pass none: the
  // operations then read zeros and write into a scratch record.
  kgffprm noparams = {};
  // Lives only for this call, so whatever an operation writes here is dropped on return.
  kgffres scratch = {};
  row->kgffopefn(ctx, hd, op, p != nullptr ? p : &noparams, r != nullptr ? r : &scratch, mode, cb, arg);
  // An open (6) submitted with KGFF_MODE_QUEUED and a callback has its callback run here, before
  // kgffsubmit returns; with KGFF_MODE_SYNC it has none. Transfers and piece transfers were handed
  // cb and arg above and answer for the callback themselves, so calling it here too could run it
  // twice.
  if ((row->kgffopeflg & KGFF_OPE_OWNCB) == 0 && mode != KGFF_MODE_SYNC && cb != nullptr) cb(ctx, arg);
}

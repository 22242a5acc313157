// Helpers shared by the formatter's files: its memory, its lock in either
// build, recording on the shared error stack, and the directive record of
// the format engine with its conversion routines.
#ifndef MORVEX_CORE_FORMATTER_INTERNAL_H
#define MORVEX_CORE_FORMATTER_INTERNAL_H

#include <stddef.h>
#include <stdint.h>

#include "core/format/formatter.h"
#include "nls/boot/nls_context.h"
#include "nls/text/string_cursor.h"

// Locking of one build.
struct lsflkops {
  int32_t (*init)(lsfoctx *oc);           // 0 when the lock is ready
  void (*fini)(lsfoctx *oc);
  int32_t (*take)(lsfoctx *oc);           // 1 when this call took it
  void (*give)(lsfoctx *oc, int32_t taken);
  int32_t (*cal)(lsfoctx *oc);            // the caller's own hold
  int32_t (*crl)(lsfoctx *oc);
};
extern const lsflkops lsflkopsst;  // single-thread build
extern const lsflkops lsflkopsmt;  // threaded build

// Holds a handle's lock for one scope when the handle is thread-safe;
// nested holds on the owning thread take nothing.
class lsfhold {
 public:
  explicit lsfhold(lsfoctx *oc)
      : oc_(oc), taken_(oc->tsafe_lsfoctx != 0 ? oc->lkops_lsfoctx->take(oc) : 0) {}
  ~lsfhold() {
    if (taken_ != 0) oc_->lkops_lsfoctx->give(oc_, taken_);
  }
  lsfhold(const lsfhold &) = delete;
  lsfhold &operator=(const lsfhold &) = delete;

 private:
  lsfoctx *oc_;
  int32_t taken_;
};

// The meta context of a handle (the first word of the package's primary
// context) and its shared error stack.
inline lslmc *lsfmeta(const lsfoctx *oc) {
  return static_cast<lslmc *>(oc->creator_lsfoctx[0]);
}
inline lwemictx *lsfstk(const lsfoctx *oc) { return lsfmeta(oc)->comstk_lslmc; }

// True when the handle and its private context exist.
inline bool lsfok(const lsfctx *h) { return h != nullptr && h->octx_lsfctx != nullptr; }

// Memory of the memory manager's top heap: zeroed blocks, or null.
void *lsfalloc(lslmc *meta, size_t size, int32_t line);
void lsffree(lslmc *meta, void *p);

// A fresh globalization call context over the handle's language data.
void lsfnls(lsfoctx *oc, lxglo *glo);
// The environment of argument-list operations.
lwsfdenv lsfenv(lsfoctx *oc, lxglo *glo);

// Records an entry of facility "LSF" (marked) when the handle records
// errors; the arguments are typed pairs ended by 0.
void lsforec(lsfctx *h, int32_t number, int32_t subcode, ...);
// At the end of a public operation: what a non-recording handle's call left
// on the stack goes.
void lsfocdtm(lsfctx *h, uint32_t depth);
// Parameter k of the entry n levels down, when the handle records errors.
lwsfty lsfognp(lsfctx *h, uint32_t n, uint32_t k, void **valp);
// Translates the memory manager's newest entry into the formatter's.
void lsfolmmchk(lslmc *meta, const char *fn, uint32_t added, lwemfa *fac);
// Records the error an argument-list operation reported (arg: the argument
// number or the insert position, when has_arg).
void lsfohwf(lsfctx *h, int32_t listerr, int32_t arg, bool has_arg);
// An argument's integer value for "*": its value as the list gives it; a
// list error is recorded with the argument number.
int32_t lsf3dval(lsfctx *h, const lwsfdent *ents, uint32_t argno,
                 bool *failed);

// Directive record of the format engine. Index, width + 1 and precision + 1
// are bytes: values wrap modulo 256, 0 meaning "not given".
enum : uint16_t {
  LSFF_MINUS = 1, LSFF_PLUS = 2, LSFF_BLANK = 4, LSFF_ZERO = 8,
  LSFF_ALT = 16, LSFF_UPPER = 32
};
struct lsfdir {
  uint16_t flags;
  uint8_t index;
  uint8_t width1;
  uint8_t prec1;
  uint8_t base;
  bool has_width() const { return width1 != 0; }
  bool has_prec() const { return prec1 != 0; }
  uint32_t width() const { return width1 != 0 ? width1 - 1u : 0u; }
  uint32_t prec() const { return prec1 != 0 ? prec1 - 1u : 0u; }
};

// Positions in the conversion letters "()-+ *0#.hl%diuoxcsmfegp".
enum {
  LSFC_OPEN = 0, LSFC_CLOSE = 1, LSFC_MINUS = 2, LSFC_PLUS = 3,
  LSFC_BLANK = 4, LSFC_STAR = 5, LSFC_ZERO = 6, LSFC_HASH = 7, LSFC_DOT = 8,
  LSFC_H = 9, LSFC_L = 10, LSFC_PERCENT = 11, LSFC_D = 12, LSFC_I = 13,
  LSFC_U = 14, LSFC_O = 15, LSFC_X = 16, LSFC_C = 17, LSFC_S = 18,
  LSFC_M = 19, LSFC_F = 20, LSFC_E = 21, LSFC_G = 22, LSFC_P = 23,
  LSFC_COUNT = 24
};
extern const char lsf3pcodes[LSFC_COUNT + 1];

// Where converted text goes: the output cursor, the room left, the
// handle's language and the conversion letters.
struct lsfout {
  lxstp cur;          // writing cursor on the caller's buffer
  int64_t room;       // bytes that may still be written
  const lxhnd *hnd;
  const uint8_t *codes;
  lxglo *glo;
  bool ascii;         // the handle's set is ASCII-based
};

// Conversion routines: 0, -11 for a full buffer, or -13; *written gets the
// bytes they wrote.
// Integers: a 32-bit magnitude with a negative flag (kind 0), or a 64-bit
// value (kind 1 unsigned, 2 signed).
int32_t lsf3pcbg(lsfout *o, uint64_t value, bool negative, int kind,
                 const lsfdir &d, uint32_t *written);
int32_t lsf3pcst(lsfout *o, const uint8_t *text, uint32_t bytelen,
                 uint32_t displen, const lsfdir &d, uint32_t *written);
int32_t lsf3pcme(lsfout *o, const uint8_t *addr, uint32_t len,
                 const lsfdir &d, uint32_t *written);
int32_t lsf3pcon(lsfout *o, double value, const lsfdir &d, uint8_t letter,
                 uint32_t *written);
// Data and function addresses: "0x" and hexadecimal digits of the whole
// address.
int32_t slsfpdvoidp(lsfout *o, uintptr_t addr, lsfdir d, uint32_t *written);
int32_t lsf3pcpad(lsfout *o, uint8_t fill, uint32_t count, uint32_t *written);
// Writes n bytes of ASCII text converted into the handle's set as one part:
// false (nothing written) when it does not fit the room.
bool lsfputpart(lsfout *o, const char *ascii, size_t n, uint32_t *written);

#endif  // MORVEX_CORE_FORMATTER_INTERNAL_H

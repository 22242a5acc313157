// Shared steps of the kernel error area: recording an entry with its packed
// items, the event hook, the guarded dump, the numbers of internal and fatal
// errors, and the item walk.
#ifndef MORVEX_KERNEL_ERROR_AREA_INTERNAL_H
#define MORVEX_KERNEL_ERROR_AREA_INTERNAL_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#include "kernel/context/generic_context.h"

// What an entry's items are made of: a complete message text, or an
// optional code (a number or a name) followed by an argument list.
struct kgeitems {
  const void* msg = nullptr;     // message text (the only item), or null
  size_t msglen = 0;
  int codekind = 0;              // 0 none, KGE_ITEM_DIGITS number, KGE_ITEM_BYTES name
  uintptr_t code = 0;
  const char* name = nullptr;
  int n = 0;                     // arguments in *ap
  va_list* ap = nullptr;         // the argument list, read once
};

// The full-count messages of the dump guard.
extern const char kgedmp_riv[];   // kgeriv, kgesiv, kgefic, kgeasi
extern const char kgedmp_rniv[];  // kgerinv, kgesinv, kgefin, kgeasnmierr
extern const char kgedmp_fec[];   // kgefec
extern const char kgedmp_pop[];   // kgepop

// Records a numbered entry on top of the stack (dropped when the stack is
// full); returns it, or null when dropped.
kgeer* kgeade(kgsmp* ctx, kgefa* fac, int32_t errnum, kgeitems* items);
// Records a numbered entry below the top barrier's errors.
kgeer* kgeabe(kgsmp* ctx, kgefa* fac, int32_t errnum, kgeitems* items);
// Records a kind-1 entry holding a copy of the record.
void kgeaos(kgsmp* ctx, const slerc* rec);

// The event hook: slot 7 asked for errnum while the switch word is set.
void kgehook(kgsmp* ctx, int32_t errnum);
// The dump guard; fullmsg is printed instead of a ninth nested dump.
void kgedmpg(kgsmp* ctx, const char* fullmsg);
// The fatal path: errnum (when not 0) and the fatal number are recorded,
// the dump guard runs, frames close up to the one that stops fatal errors
// and the fatal number is signalled there.
__attribute__((noreturn)) void kgefatal(kgsmp* ctx, kgefa* fac, int32_t errnum, const char* fullmsg);

// Numbers of internal and fatal errors: the facility's, else the vector's.
int32_t kgeintn(kgsmp* ctx, const kgefa* fac);
int32_t kgeftln(kgsmp* ctx, const kgefa* fac);

// Formatted output through slot 0.
#define kgewrf(ctx, ...) (kgsfslot((ctx), KGSF_WRF)->kgsfvwrf((ctx), __VA_ARGS__))

// Defines a member of a fixed-count family: name(ctx, fac, first, ...)
// hands its `count` arguments to body(ctx, fac, first, count, &list).
#define KGE_FIXED(name, body, count)                                     \
  extern "C" void name(kgsmp* ctx, kgefa* fac, int32_t first, ...) { \
    va_list ap;                                                          \
    va_start(ap, first);                                                 \
    body(ctx, fac, first, count, &ap);                                   \
    va_end(ap);                                                          \
  }
// The members with one to seven, or one to eight, arguments.
#define KGE_FAMILY7(prefix, body)                                                          \
  KGE_FIXED(prefix##1, body, 1) KGE_FIXED(prefix##2, body, 2) KGE_FIXED(prefix##3, body, 3) \
  KGE_FIXED(prefix##4, body, 4) KGE_FIXED(prefix##5, body, 5) KGE_FIXED(prefix##6, body, 6) \
  KGE_FIXED(prefix##7, body, 7)
#define KGE_FAMILY8(prefix, body) KGE_FAMILY7(prefix, body) KGE_FIXED(prefix##8, body, 8)

// One item of an entry.
struct kgeitem {
  int kind;                      // KGE_ITEM_DIGITS or KGE_ITEM_BYTES
  uint32_t len;
  const uint8_t* bytes;
};
// The i-th item (1-based) of a numbered entry; false when it has none.
bool kgeitemat(const kgeer* e, int32_t i, kgeitem* out);

// The error number an entry reports (a kind-1 entry: the record's code).
int32_t kgeernum(const kgeer* e);

#endif  // MORVEX_KERNEL_ERROR_AREA_INTERNAL_H

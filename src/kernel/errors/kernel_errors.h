// The kernel error area: how every kernel service and the object layers
// above it report failures.
//
// An error is recorded as an entry on a stack of at most KGEPG_MAXERR
// entries held in the generic context, with its arguments packed as items
// into a fixed argument buffer; it is then either left there (record) or
// signalled by a long jump to the innermost error frame that a caller
// opened around a protected block. A handler that does further work opens a
// barrier first, so that errors raised while it cleans up stay apart from
// the error it handles; it ends with kgerse (pass the error on) or kgeres
// (the error is handled).
//
// Recording never allocates and never fails: a full stack drops the error
// (a signalling operation still signals), a full buffer cuts or drops the
// items. Signalling with no frame open ends the process through the service
// vector's fatal exit.
//
// Argument lists. Every variadic operation takes, after its fixed
// arguments, a count n (in the name of the fixed-count members, or passed
// before the list) and n arguments. Each argument is a kind word (int) and
// then either one number (kind 0) or a length and a pointer to that many
// bytes (any other kind; text, not zero-terminated). Numbers and lengths
// are read at full machine width, so addresses pass whole: write arguments
// with KGENUM and KGETXT, which give each word its width.
//
// Item format in the argument buffer: 1 byte kind (1 = decimal digits of an
// unsigned number, 2 = raw bytes), 4 bytes length (host order, unaligned),
// then the bytes. Numbers are stored as their shortest digits ("0" for zero).
//
// Protected blocks follow this protocol inline (the set-jump must run in
// the protecting function's own frame):
//
//   kgefr fr;
//   if (slgset(&fr.kgefrjbf) == 0) {
//     kgefrpsh(ctx, &fr);            // open
//     ...                            // the protected block
//     kgefrpop(ctx, &fr);            // close (17099 when out of order)
//   } else {
//     kgeba ba;                      // the frame is already closed
//     kgebapsh(ctx, &ba);
//     ...                            // clean up
//     kgebapop(ctx, &ba);
//     kgerse(ctx);                   // or kgeres(ctx)
//   }
//
// Locals changed inside the block and read in the handler must be
// volatile, and no object with a destructor may live in a frame that a
// signal can skip.
#ifndef MORVEX_KERNEL_ERRORS_H
#define MORVEX_KERNEL_ERRORS_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#include "core/os/os_services.h"
#include "core/os/jump_buffer.h"
#include "nls/handles/language_handles.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct kgsmp kgsmp;
struct lmshd;

// Capacities the stack and the buffer keep.
#define KGEPG_MAXERR 32      // entries on the stack
#define KGEPG_PARSZ 2048     // bytes of the argument buffer
#define KGE_ITEM_HDR 5       // kind byte and 4-byte length in front of an item
#define KGE_NAME_MAX 16      // bytes kept of an internal error's name
#define KGE_SCRATCH 256      // most bytes packed for an entry inserted below
#define KGE_MAXDUMP 8        // nested dump calls allowed

// Entry kinds (kgeertyp).
#define KGEER_OSERR 1        // copy of an operating-system error record
#define KGEER_NUMBERED 2     // numbered error with items

// Entry flags (kgeerfl_).
#define KGEER_MESSAGE 0x01   // the single item is a complete message text
#define KGEER_PROTECTED 0x02 // kgeres refuses to reset over it

// Item kinds in the buffer.
#define KGE_ITEM_DIGITS 1
#define KGE_ITEM_BYTES 2

// Argument kinds in argument lists and in what kgegep reports.
#define KGE_ARG_NUMBER 0
#define KGE_ARG_TEXT 1

// Frame flags (kgefrflg).
#define KGEFR_STOPFATAL 0x01 // a fatal error stops unwinding here
#define KGEFR_POSTED 0x02    // set by kgespo, read by kgefrp

// Levels of kgeasi.
#define KGEASI_FATAL 1
#define KGEASI_SIGNAL 2
#define KGEASI_RECORD 3
#define KGEASI_EVENT 4

// Error numbers of the area itself and of operating-system reports.
enum {
  KGE_E_NOTHING = 17090,    // kgerse with an empty stack
  KGE_E_LEVEL = 17091,      // kgeasi level outside 1 to 4
  KGE_E_PROTECTED = 17092,  // kgeres over a protected entry
  KGE_E_FRAME = 17099,      // error frames closed out of order
  KGE_E_OSSTATUS = 27300,   // operation and system error number
  KGE_E_OSMESSAGE = 27301,  // the system's message text
  KGE_E_OSLOCATION = 27302, // where it failed
  KGE_E_OSINFO = 27303,     // additional information
};

// Most characters kept of the operating-system message and number texts.
#define KGE_OSMSG_MAX 79
#define KGE_OSNUM_MAX 9

// Argument-list words, each at its full width.
#define KGENUM(v) KGE_ARG_NUMBER, (uintptr_t)(v)
#define KGETXT(p, n) KGE_ARG_TEXT, (size_t)(n), (const void*)(p)

// A registered facility. One permanent chunk holds, in this order, the
// record, its language handle, its message handle, its message cache and
// both names.
typedef struct kgefa {
  lx_langid kgefalid;          // language handle of the facility's messages
  struct lmshd* kgefamhd;      // its open message handle
  int32_t kgefaint;            // number of its internal errors
  int32_t kgefaftl;            // number of its fatal errors
  struct kgefa* kgefalef;      // left subtree
  struct kgefa* kgefarig;      // right subtree
  uint8_t kgefapad[8];         // reserved
  char* kgefanam;              // facility name in upper case (message prefix)
  char* kgefalan;              // language text it was registered with
} kgefa;

// Fields of a numbered entry.
typedef struct kgeern {
  int32_t kgeerer_;            // error number
  uint8_t* kgeerpa_;           // first byte of the entry's items
  int32_t kgeercn_;            // number of items
  int32_t kgeerle_;            // total bytes of the items
  uint8_t kgeerfl_;            // KGEER_MESSAGE, KGEER_PROTECTED
} kgeern;

// One error entry.
typedef struct kgeer {
  kgefa* kgeerfac;             // facility that owns the error, or null
  int8_t kgeertyp;             // KGEER_OSERR or KGEER_NUMBERED
  union {
    slerc kgeerse_;            // kind 1: copy of the operating-system record
    kgeern kgeerer_;           // kind 2
  } kgeeruni;
} kgeer;

// An error frame; lives in the stack frame of the function that opened it.
typedef struct kgefr {
  struct kgefr* kgefrprv;      // enclosing frame
  kgefa* kgefrfac;             // facility of the error that jumped here
  slgbuf kgefrjbf;             // the jump buffer
  uint8_t kgefrflg;            // KGEFR_*
} kgefr;

// A barrier; lives in the stack frame of the handler that opened it.
typedef struct kgeba {
  struct kgeba* kgebaprv;      // enclosing barrier
  int32_t kgebater;            // error count when it was opened
  int32_t kgebatfd;            // frame depth when it was opened
  uint8_t* kgebabpa;           // argument-buffer position when it was opened
} kgeba;

// The error area, one per generic context.
typedef struct kgepg {
  kgefr* kgepgtfr;                    // innermost frame, null when none
  kgeba* kgepgtba;                    // innermost barrier, null when none
  kgeer kgepgerr[KGEPG_MAXERR];       // the stack, oldest at index 0
  int32_t kgepgter;                   // entries in use
  uint8_t kgepgpar[KGEPG_PARSZ];      // argument buffer
  uint8_t* kgepgbpa;                  // first free byte of the buffer
  uint8_t* kgepgepa;                  // one past the buffer's last byte
  int32_t kgepgtfd;                   // frames open
  kgefa* kgepgfac;                    // root of the facility tree
  int32_t kgepgdmc;                   // nested-dump counter
} kgepg;

// Initialisation and facilities.
kgsmp* kgefpi(kgsmp* ctx);
kgefa* kgefaa(kgsmp* ctx, const char* product, const char* facility, uint32_t arg,
              const void* spare, const char* language, const char* openarg,
              uint32_t cachebytes, int32_t internal, int32_t fatal);
void kgefaf(kgsmp* ctx);

// Record: entry kind 2 with the arguments; event hook; return.
void kgerec0(kgsmp* ctx, kgefa* fac, int32_t errnum);
void kgerec1(kgsmp* ctx, kgefa* fac, int32_t errnum, ...);
void kgerec2(kgsmp* ctx, kgefa* fac, int32_t errnum, ...);
void kgerec3(kgsmp* ctx, kgefa* fac, int32_t errnum, ...);
void kgerec4(kgsmp* ctx, kgefa* fac, int32_t errnum, ...);
void kgerec5(kgsmp* ctx, kgefa* fac, int32_t errnum, ...);
void kgerec6(kgsmp* ctx, kgefa* fac, int32_t errnum, ...);
void kgerec7(kgsmp* ctx, kgefa* fac, int32_t errnum, ...);
void kgerec8(kgsmp* ctx, kgefa* fac, int32_t errnum, ...);
void kgerev(kgsmp* ctx, kgefa* fac, int32_t errnum, int n, va_list ap);
void kgerem(kgsmp* ctx, kgefa* fac, int32_t errnum, const void* text, size_t len);

// Record below the top barrier's errors.
void kgerbc0(kgsmp* ctx, kgefa* fac, int32_t errnum);
void kgerbc1(kgsmp* ctx, kgefa* fac, int32_t errnum, ...);
void kgerbc2(kgsmp* ctx, kgefa* fac, int32_t errnum, ...);
void kgerbc3(kgsmp* ctx, kgefa* fac, int32_t errnum, ...);
void kgerbc4(kgsmp* ctx, kgefa* fac, int32_t errnum, ...);
void kgerbc5(kgsmp* ctx, kgefa* fac, int32_t errnum, ...);
void kgerbc6(kgsmp* ctx, kgefa* fac, int32_t errnum, ...);
void kgerbc7(kgsmp* ctx, kgefa* fac, int32_t errnum, ...);
void kgerbc8(kgsmp* ctx, kgefa* fac, int32_t errnum, ...);
void kgerbv(kgsmp* ctx, kgefa* fac, int32_t errnum, int n, va_list ap);
void kgerbm(kgsmp* ctx, kgefa* fac, int32_t errnum, const void* text, size_t len);

// Record and signal.
__attribute__((noreturn)) void kgesec0(kgsmp* ctx, kgefa* fac, int32_t errnum);
__attribute__((noreturn)) void kgesec1(kgsmp* ctx, kgefa* fac, int32_t errnum, ...);
__attribute__((noreturn)) void kgesec2(kgsmp* ctx, kgefa* fac, int32_t errnum, ...);
__attribute__((noreturn)) void kgesec3(kgsmp* ctx, kgefa* fac, int32_t errnum, ...);
__attribute__((noreturn)) void kgesec4(kgsmp* ctx, kgefa* fac, int32_t errnum, ...);
__attribute__((noreturn)) void kgesec5(kgsmp* ctx, kgefa* fac, int32_t errnum, ...);
__attribute__((noreturn)) void kgesec6(kgsmp* ctx, kgefa* fac, int32_t errnum, ...);
__attribute__((noreturn)) void kgesec7(kgsmp* ctx, kgefa* fac, int32_t errnum, ...);
__attribute__((noreturn)) void kgesec8(kgsmp* ctx, kgefa* fac, int32_t errnum, ...);
__attribute__((noreturn)) void kgesev(kgsmp* ctx, kgefa* fac, int32_t errnum, int n, va_list ap);
__attribute__((noreturn)) void kgesem(kgsmp* ctx, kgefa* fac, int32_t errnum, const void* text,
                                      size_t len);

// Record an internal error (number from the facility or the service
// vector, the code as first item); event hook; dump; return.
void kgeric0(kgsmp* ctx, kgefa* fac, int32_t code);
void kgeric1(kgsmp* ctx, kgefa* fac, int32_t code, ...);
void kgeric2(kgsmp* ctx, kgefa* fac, int32_t code, ...);
void kgeric3(kgsmp* ctx, kgefa* fac, int32_t code, ...);
void kgeric4(kgsmp* ctx, kgefa* fac, int32_t code, ...);
void kgeric5(kgsmp* ctx, kgefa* fac, int32_t code, ...);
void kgeric6(kgsmp* ctx, kgefa* fac, int32_t code, ...);
void kgeric7(kgsmp* ctx, kgefa* fac, int32_t code, ...);
void kgeriv(kgsmp* ctx, kgefa* fac, int32_t code, int n, va_list ap);
void kgerin(kgsmp* ctx, kgefa* fac, const char* name, int n, ...);
void kgerinv(kgsmp* ctx, kgefa* fac, const char* name, int n, va_list ap);

// Record and signal an internal error. The signalling internal families
// first ask the event numbered code + 30000: a level of 999 makes them
// return at once with nothing recorded.
void kgesic0(kgsmp* ctx, kgefa* fac, int32_t code);
void kgesic1(kgsmp* ctx, kgefa* fac, int32_t code, ...);
void kgesic2(kgsmp* ctx, kgefa* fac, int32_t code, ...);
void kgesic3(kgsmp* ctx, kgefa* fac, int32_t code, ...);
void kgesic4(kgsmp* ctx, kgefa* fac, int32_t code, ...);
void kgesic5(kgsmp* ctx, kgefa* fac, int32_t code, ...);
void kgesic6(kgsmp* ctx, kgefa* fac, int32_t code, ...);
void kgesic7(kgsmp* ctx, kgefa* fac, int32_t code, ...);
void kgesiv(kgsmp* ctx, kgefa* fac, int32_t code, int n, va_list ap);
__attribute__((noreturn)) void kgesin(kgsmp* ctx, kgefa* fac, const char* name, int n, ...);
__attribute__((noreturn)) void kgeasnmierr(kgsmp* ctx, kgefa* fac, const char* name, int n, ...);
__attribute__((noreturn)) void kgesinw(kgsmp* ctx, const char* name, int n, ...);
__attribute__((noreturn)) void kgesinv(kgsmp* ctx, kgefa* fac, const char* name, int n,
                                       va_list ap);
// Signals an internal error with a numeric code for callers that cannot go
// on after the fault: like kgesiv, but an event that silences the error
// only keeps it off the stack; the unwind still happens.
__attribute__((noreturn)) void kgesicu(kgsmp* ctx, kgefa* fac, int32_t code, int n, ...);

// Fatal path: record, dump, unwind to the frame that stops fatal errors
// and signal the facility's fatal number there.
__attribute__((noreturn)) void kgefic(kgsmp* ctx, kgefa* fac, int32_t code);
__attribute__((noreturn)) void kgefin(kgsmp* ctx, kgefa* fac, const char* name);
__attribute__((noreturn)) void kgefec(kgsmp* ctx, kgefa* fac, int32_t errnum);

// Assertion by level (KGEASI_*).
void kgeasi(kgsmp* ctx, kgefa* fac, int32_t code, int32_t level, int n, ...);

// Operating-system error records.
void kgersc(kgsmp* ctx, const slerc* rec);
int32_t kgecrs(kgsmp* ctx, kgefa* fac, const slerc* rec);
void kgecss(kgsmp* ctx, kgefa* fac, const slerc* rec);
void kgerecoserr(kgsmp* ctx, kgefa* fac, const slos* rec);

// Reading the stack: k = 1 is the newest entry of the region.
int32_t kgegec(kgsmp* ctx, int32_t k);
kgefa* kgegef(kgsmp* ctx, int32_t k);
int32_t kgegen(kgsmp* ctx, int32_t k);
int kgegep(kgsmp* ctx, int32_t k, int32_t i, int* kind, uintptr_t* value, const uint8_t** text);
int32_t kgegbc(kgsmp* ctx);
kgefa* kgegbf(kgsmp* ctx);
int32_t kgegbn(kgsmp* ctx);
int kgegbp(kgsmp* ctx, int32_t i, int* kind, uintptr_t* value, const uint8_t** text);

// Maintaining the stack.
void kgedec(kgsmp* ctx, int32_t k);
void kgedbc(kgsmp* ctx);
void kgeres(kgsmp* ctx);
void kgermsg(kgsmp* ctx);
void kgeces(kgsmp* ctx);
__attribute__((noreturn)) void kgerse(kgsmp* ctx);

// Frames and barriers.
void kgefrpsh(kgsmp* ctx, kgefr* fr);
void kgefrpop(kgsmp* ctx, kgefr* fr);
void kgebapsh(kgsmp* ctx, kgeba* ba);
void kgebapop(kgsmp* ctx, kgeba* ba);
int kgefrp(kgsmp* ctx);
void kgespo(kgsmp* ctx);
int kgebav(kgsmp* ctx, const kgeba* ba);

// Message texts of stacked errors.

// Most items substituted into one message.
#define KGE_MSG_ITEMS 8
// Bytes of the area a message's header and text are built in.
#define KGE_MSG_AREA 512

// Substitutes n items into a message format; with size 0 nothing is
// written and the whole length is returned.
size_t kgespf(kgsmp* ctx, lx_langid lang, char* buf, size_t size, const char* format, int n,
              const uint8_t* const* items, const size_t* lens);
// The header and message-file text of one entry (an operating-system or
// self-contained entry: its whole text) into buf; *lang receives the
// language handle its items go with, built in *area when needed.
size_t kgegfm(kgsmp* ctx, const kgeer* entry, char* buf, size_t size, lx_langid* lang,
              lxhnd* area);
// The messages of the stack, newest first (only the newest when all is
// 0), each ending in a newline; zero-terminated; returns the bytes before
// the zero.
size_t kgebem(kgsmp* ctx, int all, char* buf, size_t size);
// Writes all messages to the user's output and to the trace; to the trace only.
void kgedes(kgsmp* ctx);
void kgedsa(kgsmp* ctx);
// The text of an error straight into buf, zero-terminated within size,
// without touching the stack: an external error (errnum), or an internal
// one (errnum 0: the facility's internal number with code as first item).
size_t kgefem(kgsmp* ctx, char* buf, size_t size, kgefa* fac, int32_t errnum, int32_t code, int n,
              va_list* args);
size_t kgemev(kgsmp* ctx, char* buf, size_t size, kgefa* fac, int32_t errnum, int n, va_list ap);
size_t kgemiv(kgsmp* ctx, char* buf, size_t size, kgefa* fac, int32_t code, int n, va_list ap);
size_t kgemem0(kgsmp* ctx, char* buf, size_t size, kgefa* fac, int32_t errnum);
size_t kgemem1(kgsmp* ctx, char* buf, size_t size, kgefa* fac, int32_t errnum, ...);
size_t kgemem2(kgsmp* ctx, char* buf, size_t size, kgefa* fac, int32_t errnum, ...);
size_t kgemem3(kgsmp* ctx, char* buf, size_t size, kgefa* fac, int32_t errnum, ...);
size_t kgemem4(kgsmp* ctx, char* buf, size_t size, kgefa* fac, int32_t errnum, ...);
size_t kgemem5(kgsmp* ctx, char* buf, size_t size, kgefa* fac, int32_t errnum, ...);
size_t kgemem6(kgsmp* ctx, char* buf, size_t size, kgefa* fac, int32_t errnum, ...);
size_t kgemem7(kgsmp* ctx, char* buf, size_t size, kgefa* fac, int32_t errnum, ...);
size_t kgemem8(kgsmp* ctx, char* buf, size_t size, kgefa* fac, int32_t errnum, ...);
size_t kgemim0(kgsmp* ctx, char* buf, size_t size, kgefa* fac, int32_t code);
size_t kgemim1(kgsmp* ctx, char* buf, size_t size, kgefa* fac, int32_t code, ...);
size_t kgemim2(kgsmp* ctx, char* buf, size_t size, kgefa* fac, int32_t code, ...);
size_t kgemim3(kgsmp* ctx, char* buf, size_t size, kgefa* fac, int32_t code, ...);
size_t kgemim4(kgsmp* ctx, char* buf, size_t size, kgefa* fac, int32_t code, ...);
size_t kgemim5(kgsmp* ctx, char* buf, size_t size, kgefa* fac, int32_t code, ...);
size_t kgemim6(kgsmp* ctx, char* buf, size_t size, kgefa* fac, int32_t code, ...);
size_t kgemim7(kgsmp* ctx, char* buf, size_t size, kgefa* fac, int32_t code, ...);

// The unwind every signalling operation ends with: closes the handler
// barriers of the current depth and jumps to the innermost frame with
// errnum; with no frame open it reports and ends the process.
__attribute__((noreturn)) void kgepop(kgsmp* ctx, kgefa* fac, int32_t errnum);

#ifdef __cplusplus
}

// Runs fn under an error frame: 0, or the number of the error it raised,
// left on the stack for the caller to handle (it raises it again or resets
// it). fn and its caller's frame hold nothing with a destructor.
template <typename F>
int32_t kgeframed(kgsmp* ctx, F fn) {
  kgefr fr;
  if (slgset(&fr.kgefrjbf) == 0) {
    kgefrpsh(ctx, &fr);
    fn();
    kgefrpop(ctx, &fr);
    return 0;
  }
  return kgegec(ctx, 1);
}
#endif

#endif  // MORVEX_KERNEL_ERRORS_H

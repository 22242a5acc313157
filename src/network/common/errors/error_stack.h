// The network error stack: up to eight entries, each a facility and an
// error number with its text parameters, and a chain of handler frames that
// a raising call jumps to. Every network layer records its failures here;
// the handler reads the stack, and rendering turns it into message texts.
//
// Guarded region (the frame lives in the caller's own storage, and nothing
// with a destructor may live between the frame and a raise):
//
//   nlerfc fr;
//   if (slgset(&fr.nlerfcofr) == 0) {
//     fr.nlerfcprv = cx->nlercxtfr; cx->nlercxtfr = &fr;
//     ... guarded code ...
//     cx->nlercxtfr = fr.nlerfcprv;
//   } else {
//     ... nlergmfi(cx, 1), nlergoc(cx, 1) ...
//   }
//
// A raise unlinks the top frame itself. With no frame linked a raise
// prints the stack to the default stream and returns to its caller.
//
// Parameters of the recording calls follow their count: a number is the
// pair (0, unsigned int value), a text the triple (1, unsigned int length,
// const char* pointer). Numbers are stored as their unsigned decimal digits.
#ifndef MORVEX_NETWORK_COMMON_ERROR_STACK_H
#define MORVEX_NETWORK_COMMON_ERROR_STACK_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#include "core/os/jump_buffer.h"
#include "core/os/os_services.h"
#include "network/common/errors/error_record.h"

#ifdef __cplusplus
extern "C" {
#endif

#define NLERCX_MAXENT 8     // entries held; later ones are dropped
#define NLERCX_SSSIZE 512   // bytes of parameter string space
#define NLERINF_MAXARG 7    // parameters a query or a rendering uses

// Codes of facility 1 used by the stack itself.
enum {
  NLER_INTERNAL = 51,       // internal error: code, facility, caller's parameters
  NLER_FATAL = 52,          // fatal: control goes to the outermost frame
  NLER_IC_BADACTION = 301,  // internal code: unknown action to nlerasi
  NLER_IC_EMPTYRAISE = 302, // internal code: raise again with an empty stack
  NLER_NOCONTEXT = 700,     // missing error-stack context or log stream
  NLER_NOMEMORY = 701,      // the stack cannot be allocated
};

// Entry kinds (nlerceflag).
enum {
  NLER_KIND_RECORD = 2,  // recorded without raising
  NLER_KIND_RAISE = 4,   // recorded by a raising call
};

// Parameter markers in the variadic lists.
enum { NLER_PNUM = 0, NLER_PTEXT = 1 };

typedef struct nlerce {
  int32_t nlercemfi;   // facility number
  int32_t nlerceoer;   // error number; 0 marks an operating-system entry
  int32_t nlerceflag;  // kind
  slerc nlerceose;     // operating-system entries: copy of the record
  int32_t nlercenpr;   // number of stored text parameters
  int32_t nlercepsz;   // their total size in bytes
  int32_t nlercepof;   // offset of the first in the string space
} nlerce;

typedef struct nlerfc {
  struct nlerfc *nlerfcprv;  // the frame that was on top before this one
  slgbuf nlerfcofr;          // the jump point
} nlerfc;

typedef struct nlerba {
  int32_t nlerbacsd;  // entry count a guarded region may note
  int32_t nlerbaspl;  // string level a guarded region may note
} nlerba;

struct nlemcx;
struct nldsh;
struct nlstdgd;

// One-shot renderer of operating-system entries: characters written.
typedef int32_t (*nlererrtostr)(slerc *rec, char *buf, size_t size,
                                int32_t indent);

typedef struct nlercx {
  struct nlemcx *nlercxmcx;       // message context used for rendering
  struct nldsh *nlercxsh;         // default stream for dumping the stack
  nlerfc *nlercxtfr;              // top handler frame, NULL when none
  nlererrtostr errtostr_nlercx;   // optional renderer, cleared after one use
  nlerba nlercxbar;
  int32_t nlercxcd;               // number of entries (0..8)
  int32_t nlercxsl;               // bytes used in the string space
  nlerce nlercxcs[NLERCX_MAXENT]; // entries, oldest first
  uint8_t nlercxss[NLERCX_SSSIZE];// parameters: 2-byte length + bytes each
} nlercx;

typedef struct nlerinf {
  int32_t oer_nlerinf;
  int32_t emfi_nlerinf;
  slerc *serc_nlerinf;                    // operating-system entries only
  int32_t narg_nlerinf;
  const char *args_nlerinf[NLERINF_MAXARG];  // into the string space
  uint32_t argl_nlerinf[NLERINF_MAXARG];
} nlerinf;

// Creation (700 for a NULL out pointer, 701 without memory; both pushed on
// pe with facility 1) and destruction (700 for NULL).
int32_t nlerinit(nlepe *pe, nlercx **cx, struct nlemcx *mcx, struct nldsh *sh);
int32_t nlerdestroy(nlepe *pe, nlercx **cx);

// Recording without raising.
void nlerrec(nlercx *cx, int32_t facility, int32_t error, int32_t count, ...);
void nlerrsc(nlercx *cx, int32_t facility, const slerc *rec);
int32_t nlercrs(nlercx *cx, int32_t facility, const slerc *rec);
void nlerric(nlercx *cx, int32_t facility, int32_t code, int32_t count, ...);
void nlerlpe(nlercx *cx, const nlepe *pe);

// Recording and raising (they return only when no frame is linked).
void nlersec(nlercx *cx, int32_t facility, int32_t error, int32_t count, ...);
void nlercss(nlercx *cx, int32_t facility, const slerc *rec);
void nlersic(nlercx *cx, int32_t facility, int32_t code, int32_t count, ...);
void nlersip(nlercx *cx, int32_t facility, int32_t code, int32_t count,
             va_list args);
void nlerrse(nlercx *cx);
void nlerpop(nlercx *cx, int32_t ignored, int32_t value);
void nlerasi(nlercx *cx, int32_t facility, int32_t code, int32_t action,
             int32_t count, ...);
void nlerfec(nlercx *cx, int32_t facility, int32_t error);
void nlerfic(nlercx *cx, int32_t facility, int32_t code);

// Queries; n counts from the top entry (1 = top).
int32_t nlergmfi(const nlercx *cx, int32_t n);
int32_t nlergoc(const nlercx *cx, int32_t n);
int32_t nlergmco(nlercx *cx, int32_t n, nlerinf *inf);

// Rendering: the top entry (all = 0) or every entry from the top down into
// buf (0, or 700 for a NULL stack); the whole stack printed to stream, or
// to the default stream when stream is NULL.
int32_t nlerbem(nlercx *cx, int32_t all, char *buf, size_t size, size_t *length);
void nlerpestk(nlercx *cx, struct nldsh *stream);
void nlerdmp(nlercx *cx, int32_t ignored);

// Flags of nlershow.
enum {
  NLERSHOW_NOPREFIX = 0x1,  // no "CODE-NNNNN: " before the text
  NLERSHOW_ENDLINE = 0x2,   // a newline unless the text ends with one
  NLERSHOW_NEWLINE = 0x4,   // a newline in any case
  NLERSHOW_DATE = 0x8,      // the date text and ": " first
};
// The indent that sends nlershow's text to the error record's buffer
// instead of the log stream.
#define NLERSHOW_TOREC 100

// Shows one message of the global context's message context: its text,
// used as a printf format over the arguments, goes to the global context's
// log stream (or, with indent NLERSHOW_TOREC, into the process error
// record's nlepe_buf, bounded like every write there). A failure is raised
// on the global context's error stack; the call returns 0, or the failure's
// number when no handler frame took it.
int32_t nlershow(struct nlstdgd *gd, int32_t facility, int32_t indent,
                 uint32_t flags, int32_t number, ...);

// Text helpers.
int32_t nlersprintf(char *buf, size_t size, const char *text, int32_t count,
                    const char *const *params, const uint32_t *lengths);
int32_t snlergem(const slerc *rec, char *buf, size_t size, int32_t indent);
void nlersetsf(nlercx *cx, nlererrtostr renderer);
void snlergoei(const slerc *rec, nlercx *cx, int32_t facility,
               void (*recorder)(nlercx *, int32_t, int32_t, int32_t, ...));

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_COMMON_ERROR_STACK_H

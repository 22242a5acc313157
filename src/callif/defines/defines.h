// Define handles: where the values of one select-list column of a statement
// go, how a define fills the column record the two-task layer receives
// into, and the client-side conversions that turn a column's server type
// into the define's type when the two-task layer does not convert it.
//
// A statement keeps its define handles in one list sorted by position. The
// conversions write into the statement's intermediate buffer; date errors
// of the date services unwind to the conversion context's jump buffer and
// become the routine's result.
#ifndef MORVEX_CALLIF_DEFINES_DEFINES_H
#define MORVEX_CALLIF_DEFINES_DEFINES_H

#include <setjmp.h>
#include <stddef.h>
#include <stdint.h>

#include "callif/handles/handle_records.h"
#include "datatypes/dates/date_type.h"
#include "twotask/host/host_context.h"

#ifdef __cplusplus
extern "C" {
#endif

// Errors of the defines and conversions.
enum {
  KPUD_E_POSITION = 1007,   // define position beyond the select list
  KPUD_E_NOCONV = 932,      // no client conversion between the two types
  KPUD_E_OBJTYPE = 24307,   // object define of a type that is no object type
  KPUD_E_NOTDO = 24360,     // object define of type 108 or 109 without a type descriptor
  KPUD_E_HEX = 1465,        // a character that is not a hexadecimal digit
  KPUD_E_EMPTYDATE = 24331, // empty text converted to a date
  KPUD_E_NUMBER = 1722,     // text not wholly a number
  KPUD_E_SETTINGS = 22064,  // language settings text that does not parse
};

// Define flags (Flags_kpdGH of a define handle).
#define KPUD_F_IND 0x2u          // the caller gave an indicator array
#define KPUD_F_DYNAMIC 0x8u      // values come through the callback, in pieces
#define KPUD_F_OBJCTX 0x400u     // the object define context is prepared
#define KPUD_F_RCODE 0x4000u     // the caller gave a return-code array
#define KPUD_F_BLANKPAD 0x8000u  // character define without length array: blank-padded
#define KPUD_F_PIECECOPY 0x20000u  // a dynamic define's piecewise copy has started

// Mode bit of kpudfn and kpudefn: a dynamic define.
#define KPUD_MODE_DYNAMIC 0x2u

// Bytes of a value received into a settings record.
#define KPUD_SETTINGS_SIZE 172u
// Room of the number text field.
#define KPUD_NUMTEXT_MAX 256u

// The conversion context of a statement: the session whose language
// settings apply, the server's reference date, the date context and the
// jump buffer date errors return to.
typedef struct kpdct {
  kpdUsr *kpdctusr;
  ldxg kpdctrdt;
  ldxx kpdctdcx;
  jmp_buf kpdctslg;
} kpdct;

// One client conversion: source, its length, destination, its size, the
// produced length, the context. 0 or an error number.
typedef int32_t (*kpudcfn)(const uint8_t *src, uint32_t srclen, uint8_t *dst, uint32_t dstsz,
                           uint32_t *outlen, kpdct *ctx);

// One slot of the conversion table.
typedef struct kpudcent {
  kpudcfn kpudcfp;
  uint16_t kpudcfrom;
  uint16_t kpudcto;
} kpudcent;

#define KPUDCTAB_SLOTS 10
#define KPUDCTAB_USED 8
extern const kpudcent kpudctab[KPUDCTAB_SLOTS];

// The routine that converts a column of type coltype into a define's
// receive type dfntype: 0 with *fn null when none is needed, 0 with the
// routine, or 932.
int32_t kpudcgcf(uint16_t coltype, uint16_t dfntype, kpudcfn *fn);
// Prepares the conversion context for the session: its language handle
// and a date context whose errors return here. 0 or the date error.
int32_t kpudcini(void *ignored, kpdUsr *usrhp, kpdct *ctx);
// The date services' error callback: back to the context's jump buffer.
void kpudcdec(ldxx *dctx, int32_t code);

int32_t kpudcc2n(const uint8_t *src, uint32_t srclen, uint8_t *dst, uint32_t dstsz,
                 uint32_t *outlen, kpdct *ctx);
int32_t kpudcc2d(const uint8_t *src, uint32_t srclen, uint8_t *dst, uint32_t dstsz,
                 uint32_t *outlen, kpdct *ctx);
int32_t kpudcc2b(const uint8_t *src, uint32_t srclen, uint8_t *dst, uint32_t dstsz,
                 uint32_t *outlen, kpdct *ctx);
int32_t kpudcc2s(const uint8_t *src, uint32_t srclen, uint8_t *dst, uint32_t dstsz,
                 uint32_t *outlen, kpdct *ctx);
int32_t kpudcn2c(const uint8_t *src, uint32_t srclen, uint8_t *dst, uint32_t dstsz,
                 uint32_t *outlen, kpdct *ctx);
int32_t kpudcd2c(const uint8_t *src, uint32_t srclen, uint8_t *dst, uint32_t dstsz,
                 uint32_t *outlen, kpdct *ctx);
int32_t kpudcr2c(const uint8_t *src, uint32_t srclen, uint8_t *dst, uint32_t dstsz,
                 uint32_t *outlen, kpdct *ctx);
int32_t kpudci2c(const uint8_t *src, uint32_t srclen, uint8_t *dst, uint32_t dstsz,
                 uint32_t *outlen, kpdct *ctx);

// Defines by position: reuses the statement's define handle of that
// position or allocates one. 0, -1 (error handle), -2 (bad handle).
int32_t kpudfn(kpdStm *stmhp, kpdDfn **dfnpp, kpdErr *errhp, uint32_t pos, void *valuep, int32_t value_sz,
               uint16_t dty, void *indp, void *rlenp, void *rcodep, uint32_t mode);
// Fills a define handle for a position of the statement.
int32_t kpudefn(kpdStm *stmhp, kpdDfn *dfnhp, kpdErr *errhp, uint32_t pos, void *valuep, int32_t value_sz,
                uint16_t dty, void *indp, void *rlenp, void *rcodep, uint32_t mode);
// Object define: type descriptor, object pointers and sizes, indicator
// pointers and sizes (type 108 only).
int32_t kpudndt(kpdDfn *dfnhp, kpdErr *errhp, void *tdo, void **pgvpp, uint32_t *pvszsp, void **indpp,
                uint32_t *indszp);
// Dynamic define: the callback that supplies buffers piece by piece.
int32_t kpuddf(kpdDfn *dfnhp, kpdErr *errhp, void *octxp, void *ocbfp);
// Array of structures: the skips between elements.
int32_t kpudarr(kpdDfn *dfnhp, kpdErr *errhp, uint32_t pvskip, uint32_t indskip, uint32_t rlskip,
                uint32_t rcskip);
// The size of what a value of a descriptor type (row id 104, LOB and
// file locators 112 to 115, result set 116) takes; `given` for any other
// type.
int32_t kpudDescriptorSize(uint16_t dty, int32_t given);
// Re-attaches every define of the statement to its column record before an
// execute or fetch. 0.
int32_t kpudKpuucToDefine(kpdStm *stmhp, hstdef *hst);
// Fills a column record from a define.
int32_t kpudsdk_setDfnKpuuc(kpuuc *col, uint32_t pos, void *valuep, int32_t len, uint16_t dty, void *indp,
                            void *rlenp, void *rcodep, int32_t pvskip, int32_t indskip, int32_t rlskip,
                            int32_t rcskip, uint16_t csid, uint8_t csfrm);
// Fills a column record from a define handle: its memory, skips and
// character set, received as type dty with len bytes a value.
int32_t kpudsdk_fromDefine(kpuuc *col, const kpdDfn *dfnhp, int32_t len, uint16_t dty);
// Fills in a character define's form (1 when none) and character set (the
// environment's of that form when none).
void kpudckcsinfo(kpdDfn *dfnhp);
// Grows the statement's receive buffer to len bytes, always replacing it,
// and its intermediate buffer to twice that but at least 172 bytes. 0 or
// 1019.
int32_t kpuertb_reallocTempBuf(kpdStm *stmhp, uint32_t len);
// Marks the connection for per-column character conversion (flag 1).
void kpuexfpx(hstdef *hst, uint32_t flag);

#ifdef __cplusplus
}

#endif

#endif  // MORVEX_CALLIF_DEFINES_DEFINES_H

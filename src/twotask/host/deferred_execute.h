// The deferred execute and the describe cache: kpuexe sends what a cursor
// context has gathered (its deferred parse, changed bind and define
// descriptions, the execute or fetch asked for) as all-in-one calls (code
// 71); kpuddb fills the host's describe cache 32 select-list items at a
// time, with the parse (code 62) or after it (code 43); kpudsc answers one
// item's describe from that cache.
//
// The state these need across a resumed non-blocking call lives in two
// blocks the host extension gets at their first use: the execute state and
// the describe buffers. Both go with the extension.
#ifndef MORVEX_TWOTASK_HOST_DEFERRED_EXECUTE_H
#define MORVEX_TWOTASK_HOST_DEFERRED_EXECUTE_H

#include <stdint.h>

#include "twotask/column/execute_callback.h"
#include "twotask/deferred/deferred_cursors.h"
#include "twotask/host/host_context.h"

#ifdef __cplusplus
extern "C" {
#endif

// Items and name bytes of one describe batch.
#define KPU_DESCRIBE_ITEMS 32u
#define KPU_DESCRIBE_NAMES 960u

// In-options of an all-in-one call: nine kept, seven sent.
#define KPU_INOPTS 9u
#define KPU_INOPTS_SENT 7

// Memory the caller's binds and defines name, offered to a call: five
// tokens per entry (value, indicator, length, return code, element count).
#define KPU_TOKENS_PER_ENTRY 5u

// The execute state of the host.
typedef struct hnbexe {
  kputx hstnbcrc;                  // the execute callback's context
  uint32_t hstnbsave;              // running row total of the execute
  uint32_t hstnbinopt[KPU_INOPTS]; // in-options of the call
  uint32_t hstnblang;              // the language flag a parse sends
  ucatok *hstnbtok;                // memory registered for the call in progress
  uint32_t hstnbtokc;              // tokens in use
  uint32_t hstnbtokn;              // room of the table, in tokens
  kpuuc *hstnblbe;                 // long-bind mode: the entry to send next
  int32_t hstnblbn;                // and its running number
  // A long column's piece: its descriptions, returned length, offset in
  // units, the size of the access image and the call's two tokens.
  oacdef hstnblgoac;
  uacdef hstnblguac;
  uint16_t hstnblgl;
  int32_t hstnblgo;
  uint32_t hstnblgsz;
  ucatok hstnblgtk[2];
  // The access list the piece's reply brings (the descriptor sent, back
  // from the server), which its row is received through.
  uint8_t hstnblgac[UAC_SIZE];
} hnbexe;

// The describe buffers of the host, and the names of the cached items in
// the client's character set.
typedef struct hnbdec {
  uint16_t hstnbtit;               // items of the select list
  uint16_t hstnbnit;               // items returned
  char hstnbnmb[KPU_DESCRIBE_NAMES];  // their names as they came
  uint16_t hstnbnml;               // bytes of names returned
  // Converted names: a name may grow by the conversion ratio, and none is
  // longer than the room a describe reports for one.
  char kpudxnm[4 * KPU_DESCRIBE_NAMES];
  // The indicator every bind of the describe-procedure block shares (0).
  int16_t hstnbdpi;
} hnbdec;

// Errors.
enum {
  KPU_E_CLOSED = 1003,      // the context is closed
  KPU_E_POSITION = 1007,    // position 0 or beyond the select list
  KPU_E_FETCH_EXACT = 2028, // exact fetch below protocol level 4
  KPU_E_LANGUAGE = 24375,   // a language flag of 0 at level 4 or more
  KPU_E_OLDLANG = 1011,     // a language flag above 1 below level 4
};

// The host's execute state and describe buffers, made at first use (null
// when the memory cannot be had, with 1019 stored), and their release with
// the extension (with the work area of the distributed-transaction calls).
hnbexe *kpuxst(hstdef *hst);
hnbdec *kpudbf(hstdef *hst);
void kpuxfr(hstdef *hst);

// Registers the memory of the context's binds and defines for the next call
// (rows: iterations or rows the call may touch) and writes their tokens into
// the entries' descriptor images; 0 or 1019.
int32_t kpuxtk(hstdef *hst, kpucx *cx, uint32_t rows);

// Registers one bind or define entry's memory at tokens base + 1 to
// base + KPU_TOKENS_PER_ENTRY of tab, with room for rows rows, and writes
// those tokens into the entry's descriptor image.
void kpuxof(ucatok *tab, uint32_t base, kpuuc *e, uint32_t rows);

// Hands one round trip of an execute its tokens: registered once, when the
// call starts (a resumed call keeps the tokens of its start), for the
// execute's iterations (at least one); 0 or 1019.
int32_t kpuxtkc(hstdef *hst, kpucx *cx, hnbexe *x, ucadef *uca);

// Offers the memory of the context's binds and defines again in the middle
// of a call whose records changed under it (a describe made the column
// records, the defines turned to their prefetch arrays): the call and the
// connection take the new tokens at once. 0 or 1019.
int32_t kpuxtkr(hstdef *hst, kpucx *cx, ucadef *uca);

int32_t kpuexe(hstdef *hst, int32_t cursor, kpucx *cx);
int32_t kpuddb(hstdef *hst, kpucx *cx, kpudx *cache, uint32_t first, uint32_t count);
int32_t kpudsc(hstdef *hst, kpucx *cx, int32_t cursor, int32_t position, uint16_t *dbsize,
               uint8_t *type, char *name, uint16_t *namel, uint16_t *dispsize, uint8_t *precision,
               uint8_t *scale, uint8_t *nullok, uint32_t count);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_TWOTASK_HOST_DEFERRED_EXECUTE_H

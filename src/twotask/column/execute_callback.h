// The execute and fetch callback of statements: after the call record of an
// execute or fetch has gone out, ttckpu appends the descriptors of the
// statement's defines and binds to the same outgoing message and switches
// the driver to sending the bind rows of every iteration; when row data
// arrives it points the driver at the row receiver.
#ifndef MORVEX_TWOTASK_COLUMN_EXECUTE_CALLBACK_H
#define MORVEX_TWOTASK_COLUMN_EXECUTE_CALLBACK_H

#include <stdint.h>

#include "twotask/column/cursor_context.h"
#include "twotask/host/host_context.h"

#ifdef __cplusplus
extern "C" {
#endif

// The callback's context (16 bytes on the 32-bit layout; its size follows
// from its fields here).
typedef struct kputx {
  ucadef *kputxuca;   // the call
  kpucx *kputxctx;    // the statement's cursor context
  uint32_t kputxnit;  // number of iterations
  uint32_t kputxitn;  // the next iteration
} kputx;

// Bits of kpucxflg the callback reads.
enum {
  KPUCX_BINDS = 0x08u,      // the bind descriptors go with the call
  KPUCX_DEFINES = 0x10u,    // the define descriptors go with the call
  KPUCX_VALUES = 0x20u,     // the bind values follow the call
  KPUCX_ONE_ROW = 0x40u,    // one iteration only
  KPUCX_ASKED = 0x400u,     // values only when the server asks, unless a statement at level 5
};

// Bit of kpucxlfl: no bind has a value to send.
#define KPUCX_L_NOVALUES 0x10u

// kpucxtyp of a call that only executes.
#define KPUCX_T_EXECUTE 1

// Errors of the callback.
enum {
  KPU_ERR_TWOLONG = 1026,  // a second bind with a long value in one statement
};

// The send-and-row callback (ucacallp) of a statement's call: (connection,
// kputx). 0 or an error; an error of the transport leaves its progress for
// the next run.
int32_t ttckpu(hstdef *hst, void *context);

// The placeholder descriptor sent for a define position without a define
// and for a bind without a description: type 1, the length not converted.
extern const oacdef ttckpuph;

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_TWOTASK_COLUMN_EXECUTE_CALLBACK_H

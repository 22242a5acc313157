// The function codes of the calls of the two-task protocol and the
// descriptor-driven marshaller that puts a call's argument record and the
// data its pointers name on the wire (and, as the server form, reads them
// and runs the call).
#ifndef MORVEX_TWOTASK_MARSHAL_FUNCTION_CODES_H
#define MORVEX_TWOTASK_MARSHAL_FUNCTION_CODES_H

#include <stdint.h>

#include "twotask/host/host_context.h"

#ifdef __cplusplus
extern "C" {
#endif

// One entry of the function code table.
typedef struct picdef {
  uint8_t pictyp;   // the function code itself; an entry that differs from its index is unused
  uint8_t picdty;   // element type of the argument record, 0 for a call without one
  uint16_t picopt;  // PIC_* option word
} picdef;

enum {
  PIC_BEFORE_CONNECT = 0x02,  // may start on a connection not yet connected (also 0x40)
  PIC_STALE_OK = 0x20,        // its status is accepted even when it looks stale
  PIC_BEFORE_CONNECT2 = 0x40,
};

#define TTC_NPIC 123   // function codes 0 to 122

// The most room the server form gives one parameter block: a count or
// length field that asks more is refused with TTC_ERR_BOUND before
// anything is allocated, so a peer cannot make the server allocate what
// it likes.
#define TTC_CALL_ROOM_MAX (16u << 20)

extern const picdef ttcpic[TTC_NPIC];

// The entry of a function code, or null when the code is out of range or unused.
const picdef *ttcpicget(uint32_t code);

// Errors of the marshaller.
enum {
  TTC_ERR_CURSOR = 1001,   // a cursor field below 1 (below 0 with null-ok)
  TTC_ERR_NULLARG = 1009,  // a required pointer is null, or a bounded number below 1
  TTC_ERR_CODE = 1010,     // a function code outside 1 to 122
  TTC_ERR_DESC = 1022,     // an unused code, or a descriptor that does not match its type
  TTC_ERR_BOUND = 1025,    // a bounded number above its bound
};

// Executes a call on the server side: (its function code entry, the record's
// field count, the record, the cursor number of the record); 0 or an error.
typedef int32_t (*ttcdispf)(const picdef *entry, uint32_t nfields, void *record, int32_t cursor,
                            void *ctx);

// Marshals a call. send 1 (client): checks the record, fills the parameter
// blocks (count in *nblocks) and sends the record and the data going with
// the call. send 0 (server): reads the record and its data into record
// (room for any argument record), runs dispatch with dctx and, unless
// flags has 0x01, sends the output parameters as message 8. 0 or an error;
// an argument error also names the 1-based field in oerpar.
int32_t ttcpip(hstdef *hst, uint32_t code, void *record, int send, pibdef *blocks,
               uint32_t *nblocks, ttcdispf dispatch, uint32_t flags, void *dctx);

// Whether a bind's value travels with its call: one described as bound by
// value (flag 0x08) whose wire length is not above the connection's long
// limit (2000 bytes, 4000 from protocol level 5). A longer one is not
// sent with the call; the server asks for it with the rows of the execute.
int ttcinlinebind(hstdef *hst, const oacdef *oac);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_TWOTASK_MARSHAL_FUNCTION_CODES_H

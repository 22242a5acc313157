// The two-task driver: carries one call of the user program interface to
// the server and takes in everything the server sends back for it.
//
// ttcdrv is a resumable state machine. The round trip fills the per-call
// record (ucadef) and hands ttcdrv to the transport's wait entry, which runs
// it until it reports the call finished. Whenever the transport cannot go on
// the driver returns with its state kept in the per-call record and in the
// frames of the state stack, and the next run continues exactly there.
#ifndef MORVEX_TWOTASK_DRIVER_TWO_TASK_DRIVER_H
#define MORVEX_TWOTASK_DRIVER_TWO_TASK_DRIVER_H

#include <stdint.h>

#include "twotask/host/host_context.h"

#ifdef __cplusplus
extern "C" {
#endif

// Message types.
enum {
  TTC_MSG_PRO = 1,     // protocol negotiation
  TTC_MSG_DTY = 2,     // data-type negotiation
  TTC_MSG_FUN = 3,     // function call
  TTC_MSG_OER = 4,     // status: the call ends
  TTC_MSG_AUA = 5,     // data for an address
  TTC_MSG_RXH = 6,     // row transfer request
  TTC_MSG_RXD = 7,     // row data
  TTC_MSG_RPA = 8,     // return parameters
  TTC_MSG_EOC = 9,     // end of call
  TTC_MSG_IOV = 11,    // bind I/O vector
  TTC_MSG_LNG = 12,    // request for one long bind value
  TTC_MSG_CB1 = 13,    // call-specific messages
  TTC_MSG_CB2 = 14,
  TTC_MSG_WRN = 15,    // warning
  TTC_MSG_DCB = 16,    // describe block
  TTC_MSG_PFN = 17,    // piggy-back call
  TTC_MSG_NOREC = 18,  // refused: no recovery
  TTC_MSG_ECHO = 19,   // echo request and answer
};

// Driver states that the cursor-context steps move to.
enum {
  TTCDRV_S_CALLBACK = 3,     // the call record went out: the send-and-row callback runs
  TTCDRV_S_RECEIVE = 4,      // read the next message type
  TTCDRV_S_ROWS_TYPE = 11,   // send type byte 7, then the rows (ttcacs)
  TTCDRV_S_BIND_IOV = 22,    // message 11: the row header
  TTCDRV_S_BIND_IOV_BYTES = 23,  // message 11: the vector bytes
  TTCDRV_S_LONG_BIND = 24,   // message 12: the row header
  TTCDRV_S_LONG_TYPE = 25,   // message 12: type byte 7
  TTCDRV_S_LONG_SEND = 26,   // message 12: the long bind's value
  TTCDRV_S_ROW_RECV = 13,    // receive the row of message 7 into the columns
  TTCDRV_S_ROW_CALLBACK = 28,  // message 7 arrived: the send-and-row callback runs first
};

// Option of a run: it may not block.
#define TTCDRV_NOBLOCK 0x04

// One run of the driver over the per-call record `context`. 0: the call is
// finished, or stopped with its error in oerrcd of the status (3123, 3129
// and 3130 are resumable: run again); 1: the run ended on 3107 or 3109 and
// must be repeated at once.
int ttcdrv(void *context, int opts);

// Points the defines of a statement at its prefetch arrays.
int32_t ttcSwitchToPref(struct kpucx *ctx);

// The cursor-context steps of the driver: a row received for a cursor
// context (message 7), the bind I/O vector (message 11) and the long bind
// request (message 12). 0 or an error.
int32_t ttcdrv_cursor_row(ucadef *uca);
int32_t ttcdrv_bind_vector(ucadef *uca);
int32_t ttcdrv_long_bind(ucadef *uca);

// Errors of the driver.
enum {
  TTC_ERR_INTERRUPTED = 1013,  // the peer's break interrupted the call
  TTC_ERR_NOCOLCTX = 1028,     // message 12 without a column context
  TTC_ERR_NOLONG = 1029,       // message 12 and the cursor context has no long bind
  TTC_ERR_NORECOVER = 28582,   // message 18
  TTC_ERR_NOPREFETCH = 24330,  // a statement without prefetch rows
};

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_TWOTASK_DRIVER_TWO_TASK_DRIVER_H

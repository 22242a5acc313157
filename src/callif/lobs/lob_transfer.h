// Reading from and writing to a LOB through its locator.
//
// Without buffering a read or write is one round trip of function code 96
// whose data travel in pieces after the call (message 14): the caller
// either gives a callback that takes or gives every piece, or polls,
// calling the same entry again for each further piece while it returns
// KPUL_NEED_DATA. With buffering enabled on the locator the call is served
// from the session's page buffers (one piece only).
//
// Amounts count characters for a CLOB or NCLOB in a character set of fixed
// width, bytes otherwise.
#ifndef MORVEX_CALLIF_LOBS_LOB_TRANSFER_H
#define MORVEX_CALLIF_LOBS_LOB_TRANSFER_H

#include <stdint.h>

#include "callif/lobs/lob_calls.h"
#include "nls/boot/nls_context.h"
#include "twotask/host/host_context.h"

#ifdef __cplusplus
extern "C" {
#endif

// The result that asks for the next piece of a polled transfer.
#define KPUL_NEED_DATA 99
// What a read or write callback returns to go on.
#define KPUL_CONTINUE (-24200)

// Piece indicators.
enum {
  KPUL_ONE_PIECE = 0,
  KPUL_FIRST_PIECE = 1,
  KPUL_NEXT_PIECE = 2,
  KPUL_LAST_PIECE = 3,
};

// Errors of the transfers.
enum {
  KPUL_E_WCALLBACK = 24803,  // the write callback did not return KPUL_CONTINUE
  KPUL_E_BUSY = 24804,       // another read or write is in progress on the connection
  KPUL_E_FORM = 24806,       // the character-set form differs from the locator's
  KPUL_E_BUFCALL = 24808,    // a buffered call with a callback, amount 0, a short buffer or pieces
  KPUL_E_MORE = 24810,       // more data than the amount promised
  KPUL_E_LESS = 24811,       // less data than the amount promised
};

// The context of a buffered call, which the object layer hands back to
// every buffering service.
typedef struct kplobbctx {
  kollloc *loc_kplobbctx;
  kpdSvc *svc_kplobbctx;
  kpdEnv *env_kplobbctx;
  kpdErr *err_kplobbctx;
  lxglo *lxg_kplobbctx;     // globalization area, or null
  uint16_t csid_kplobbctx;  // character set of the caller's data
  uint8_t csfrm_kplobbctx;
  uint16_t chmw_kplobbctx;  // most bytes of one character: 1 unless computed
} kplobbctx;

// The wire piece code of each piece indicator: 0 one piece, -1 first, -2
// next, -3 last.
extern const int32_t kpu2ttcpce[4];

int32_t kpulfrd(kpdSvc *svchp, kpdErr *errhp, kollloc *loc, uint32_t *amtp, uint32_t offset, void *bufp, uint32_t bufl,
                void *ctxp, kplobrcbf cbfp, uint16_t csid, uint8_t csfrm);
int32_t kpulfwr(kpdSvc *svchp, kpdErr *errhp, kollloc *loc, uint32_t *amtp, uint32_t offset, void *bufp, uint32_t bufl,
                uint8_t piece, void *ctxp, kplobwcbf cbfp, uint16_t csid, uint8_t csfrm);

// The two-task callbacks of a transfer: the receive callback for the
// reply's message 14 (the state is the kplobctx), and the send callback
// that follows the call record. 0, 3129 or 3130 (the next piece is
// wanted), a transport's resumable result, or an error number.
int32_t kpulbcr(hstdef *hst, ucadef *uca, void *state);
int32_t kpulbcs(hstdef *hst, void *state);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_CALLIF_LOBS_LOB_TRANSFER_H

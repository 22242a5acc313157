// The cursor cache of the handle interface: the server cursors that
// statements hold, kept per session for reuse, the close and cancel lists
// of cursors given up, and the piggy-back table whose routines send those
// lists (and the session switch and a carried transaction start) ahead of
// the next call.
//
// A cursor context lives in bucket (cursor number mod 7) of its session
// while its statement may reuse it, moves to the session's close list when
// given up, is announced with the next suitable call and freed after it.
// Two contexts are the same entry when they have the same server, session
// and cursor number. The routines run under the locks of the calling
// service context and statement; the lists are not locked separately.
#ifndef MORVEX_CALLIF_CURSORS_CURSOR_CACHE_H
#define MORVEX_CALLIF_CURSORS_CURSOR_CACHE_H

#include <stdint.h>

#include "callif/handles/handle_records.h"

#ifdef __cplusplus
extern "C" {
#endif

// Flags of a cursor context.
enum {
  KPUC_INUSE = 0,      // in use or cached
  KPUC_TOCLOSE = 1,    // in the close list
  KPUC_ANNOUNCED = 2,  // announced for closing with the call in progress
};

// One cached server cursor, from the environment's heap.
typedef struct kpdcctx {
  struct kpdcctx *next_kpdcctx;
  int32_t cno_kpdcctx;         // server cursor number
  uint8_t flg_kpdcctx;         // KPUC_*
  kpdSrv *srvh_kpdcctx;
  kpdUsr *auth_kpdcctx;
  kpdStm *stmh_kpdcctx;
} kpdcctx;

// A node of a session's cancel list.
typedef struct kpdcclst {
  kpdcctx *cctx_kpdcclst;
  struct kpdcclst *next_kpdcclst;
} kpdcclst;

// Function codes of calls that carry no cursor lists.
// (59 version, 69 and 84 session, 81 and 82 logon, 88 to 90.)
int kpucnolists(uint32_t fcode);

// Cache operations.
int32_t kpuccc(kpdSrv *srv, kpdUsr *usr, kpdStm *stm, int32_t cno, uint8_t flag, kpdcctx **out);
int32_t kpucic(kpdcctx *cctx, void *ignored, kpdUsr *usr);
void kpuculnc(kpdcctx *cctx);
void kpucfc(kpdcctx *cctx);
int32_t kpuc_svnwcsr(kpdSrv *srv, kpdUsr *usr, kpdStm *stm);
int32_t kpuc_chkcsr(kpdSrv *srv, kpdUsr *usr, kpdStm *stm, int32_t *reusable);
void kpucivscc(kpdcctx *cctx);
int32_t kpuccan(kpdcctx *cctx);
// The close list of the session of the connection's service context: its
// cursor numbers into *array (from the environment's heap; null and 0 when
// empty or without memory), each context marked announced; and emptying
// it, every context freed and unlinked from its statement.
uint32_t kpucgcl(hstdef *hst, uint32_t **array, int32_t flag);
void kpucfcl(hstdef *hst);
uint32_t kpucgcanl(kpdUsr *usr, uint32_t **array);
void kpucfcanl(kpdUsr *usr, uint32_t *array);
int32_t kpucfac(kpdUsr *usr);
void kpucia(kpdUsr *usr);

// Lets go of a statement's server cursor when the statement is freed: on
// a protocol-4 connection closes it on the server, else moves it to its
// session's close list. Called under the statement's locks. 0 or an error.
int32_t kpustmcrel(kpdStm *stm);

// The piggy-back table every attached connection carries.
extern const ttcpft kpupft[];
int32_t kpupses(hstdef *hst, uint32_t fcode, pisdef *pis, int32_t phase);
int32_t kpuptxn(hstdef *hst, uint32_t fcode, pisdef *pis, int32_t phase);
int32_t kpupcana(hstdef *hst, uint32_t fcode, pisdef *pis, int32_t phase);
int32_t kpupcca(hstdef *hst, uint32_t fcode, pisdef *pis, int32_t phase);

// The data-carrying round trip through a service context: the callbacks
// and their contexts of upirtrc; *warning receives the warning number the
// call brought, else 0.
int32_t kpurcsc(kpdSvc *svchp, uint32_t fcode, void *record, ucadef *uca, uint8_t *uac, ucacallf callp,
                void *callc, struct kpucx *cctx, uint8_t ctyp, ucacal2f cal2p, void *cal2c, int32_t *warning);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_CALLIF_CURSORS_CURSOR_CACHE_H
